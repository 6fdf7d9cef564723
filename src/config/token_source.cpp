#include "config/token_source.h"

#include <cstdlib>

#include <fmt/format.h>

#include "config/private_file.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::config {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The token of a file: the one word of its one line. It goes into a
// header, and anything else would be sent along as part of it: an editor's
// byte-order mark or carriage return is named, so that the controller's
// "TOKEN is invalid" does not leave the administrator guessing.
Result<std::string> tokenIn(const std::string& path, std::string_view setting, const support::FileSystem& files) {
  auto content = readPrivateFile(path, setting, files, LinkRule::refused);
  if (!content) return content;
  const std::string named = fmt::format("{} {}", setting, support::quote(path));
  if (content->starts_with(kByteOrderMark)) {
    return fail(named + " starts with a byte-order mark — save it as plain text without one");
  }
  if (content->find('\r') != std::string::npos) {
    return fail(named + " holds a carriage return (a Windows line end) — save it with a plain line end");
  }
  std::string token = support::trimmed(*content);
  if (token.empty()) return fail(named + " holds no token");
  for (char c : token) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) {
      return fail(named + " holds more than the token (a blank or control character inside it)");
    }
  }
  return token;
}

}  // namespace

Result<TokenChoice> chooseToken(const Config& cfg, const std::string& credentialsDirectory,
                                const support::FileSystem& files) {
  if (!credentialsDirectory.empty()) {
    const std::string credential = support::joinPath(credentialsDirectory, kTokenCredential);
    if (files.exists(credential)) {
      auto token = tokenIn(credential, "credential", files);
      if (!token) return std::unexpected(token.error());
      return TokenChoice{*token, "systemd credential " + credential};
    }
  }
  if (!cfg.TokenFile.empty()) {
    auto token = tokenIn(cfg.TokenFile, "token_file", files);
    if (!token) return std::unexpected(token.error());
    return TokenChoice{*token, "token_file " + cfg.TokenFile};
  }
  if (!support::trimmed(cfg.Token).empty()) return TokenChoice{cfg.Token, "the configuration file"};
  return TokenChoice{};
}

Result<TokenChoice> chooseToken(const Config& cfg, const support::System& system) {
  const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
  return chooseToken(cfg, dir ? dir : "", system.files);
}

}  // namespace vodarurer::config
