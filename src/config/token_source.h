#pragma once

#include <string>

#include "config/config.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::config {

// The name of the systemd credential that holds the token
// (LoadCredential=token:/etc/vodarurer/token).
inline constexpr const char* kTokenCredential = "token";

struct TokenChoice {
  std::string token;   // empty when no source holds one
  std::string source;  // where it came from, for -v and the log; never the token itself
};

// The token and where it came from: the systemd credential when
// credentialsDirectory (the service's $CREDENTIALS_DIRECTORY) holds one,
// else token_file, else the token of the configuration file. A file must
// hold only the token on its one line (blanks around it are dropped; a
// byte-order mark or a carriage return is refused), be root's alone, and be
// no symbolic link.
Result<TokenChoice> chooseToken(const Config& cfg, const std::string& credentialsDirectory,
                                const support::FileSystem& files = support::systemFileSystem());

// chooseToken with the process's $CREDENTIALS_DIRECTORY, on the system's files.
Result<TokenChoice> chooseToken(const Config& cfg, const support::System& system);

}  // namespace vodarurer::config
