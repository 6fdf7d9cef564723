#include "cmd/dnscli.h"

namespace vodarurer::cmd {

// Zone management is not part of this build yet: every command answers with
// the command tree's usage error.
Status runDNSCLI(const std::vector<std::string>&, const config::Config&) {
  return fail("usage: mooragent dns <zones|check|rndc> ...");
}

}  // namespace vodarurer::cmd
