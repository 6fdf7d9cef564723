/*
 * Turns the configuration into TLS options, stopping at the first error. Key pins are parsed
 * first, then the certificate and key settings are checked for being set together, and only then
 * does clientIdentity() read the two files.
 */
#include "controller/tls_options.h"

#include <fmt/format.h>

#include "config/private_file.h"
#include "netx/key_pins.h"
#include "support/textfmt.h"

namespace vodarurer::controller {

namespace {

Result<netx::ClientIdentity> clientIdentity(const config::Config& cfg, const support::FileSystem& files) {
  auto certificate = files.readText(cfg.ClientCert);
  if (!certificate) return failWrap("client_cert " + support::quote(cfg.ClientCert), certificate.error());
  auto key = config::readPrivateFile(cfg.ClientKey, "client_key", files);
  if (!key) return std::unexpected(key.error());
  netx::ClientIdentity identity{std::move(*certificate), std::move(*key)};
  // Each file can be readable and the two still not match, so the pair is checked once both are
  // loaded, and the error names both paths.
  if (auto st = netx::checkClientIdentity(identity); !st) {
    return failWrap(fmt::format("client_cert {} with client_key {}", support::quote(cfg.ClientCert),
                                support::quote(cfg.ClientKey)),
                    st.error());
  }
  return identity;
}

}  // namespace

Result<netx::TLSOptions> tlsOptionsFor(const config::Config& cfg, const support::FileSystem& files) {
  netx::TLSOptions tls;
  tls.insecure = cfg.AllowInsecureCert;
  auto pins = netx::pinList(cfg.ControllerPins);
  if (!pins) return failWrap("controller_pin_sha256", pins.error());
  tls.pinnedKeys = *pins;
  if (cfg.ClientCert.empty() != cfg.ClientKey.empty()) {
    return fail("client_cert and client_key go together: set both, or neither");
  }
  // Both settings are set or both empty by now, so testing one is enough; with neither,
  // tls.identity keeps its default.
  if (!cfg.ClientCert.empty()) {
    auto identity = clientIdentity(cfg, files);
    if (!identity) return std::unexpected(identity.error());
    tls.identity = std::move(*identity);
  }
  return tls;
}

}  // namespace vodarurer::controller
