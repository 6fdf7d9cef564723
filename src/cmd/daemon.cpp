#include "cmd/daemon.h"

namespace vodarurer::cmd {

int runDaemon(const config::Config&, const BuildInfo&, std::unique_ptr<logging::LogFile>) {
  logging::fatal("startup: the sync agent is not part of this build");
}

}  // namespace vodarurer::cmd
