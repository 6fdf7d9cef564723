/*
 * Sets up in one constructor the certificates, the token and the running controller, then builds
 * clients around the authority file made for it.
 */
#include "testutil/mock_fixture.h"

#include <stdexcept>

namespace vodarurer::testutil {

MockServer::MockServer(mock::MockOptions options, std::vector<std::string> names) {
  auto pki = names.empty() ? mock::generateTestPKI(dir_.path()) : mock::generateTestPKI(dir_.path(), names);
  if (!pki) throw std::runtime_error(pki.error().message());
  pki_ = *pki;
  options.certFile = pki_.certFile;
  options.keyFile = pki_.keyFile;
  // Only an empty token is replaced, so a test can set its own.
  if (options.token.empty()) options.token = kToken;
  mock_ = std::make_unique<mock::MockController>(options);
  if (auto st = mock_->start(); !st) throw std::runtime_error(st.error().message());
}

std::shared_ptr<netx::HTTPClient> MockServer::client(netx::ClientSettings settings) const {
  settings.caFile = pki_.caFile;
  return netx::NewHTTPClient(std::move(settings));
}

}  // namespace vodarurer::testutil
