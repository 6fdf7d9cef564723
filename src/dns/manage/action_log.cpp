#include "dns/manage/action_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dns/manage/guarded_files.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::dns::manage {

void ActionLog::logAction(const std::string& action, const std::string& details) const {
  const std::string line =
      fmt::format("{} action={} {}\n", support::formatUTC(now_(), "%Y-%m-%dT%H:%M:%SZ"), action, details);
  auto path = locations_.actionLogPath();
  if (!path) {
    logging::print("[dns-manage] action log path rejected: {}", path.error().message());
    return;
  }
  if (auto made = support::makeDirs(support::dirName(*path), 0755); !made) {
    logging::print("[dns-manage] mkdir action log dir failed: {}", made.error().message());
    return;
  }
  if (auto ok = validateWriteDestination(*path); !ok) {
    logging::print("[dns-manage] action log destination rejected: {}", ok.error().message());
    return;
  }
  // O_NOFOLLOW closes the gap between the check above and the open.
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    logging::print("[dns-manage] open action log failed: {}", Error::fromErrno("open " + *path, errno).message());
    return;
  }
  // One write per line, so that lines of concurrent commands never mix; a
  // failed write is not worth failing the command for.
  [[maybe_unused]] ssize_t ignored = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void ActionLog::logRejectedZoneRequest(const std::string& requestAction, const std::string& rawZone,
                                       const std::string& reason, const Error& err) const {
  logging::print("[dns-manage] rejected zone request action={} reason={} zone={} err={}", requestAction, reason,
                 support::quote(rawZone), err.message());
  logAction("reject-zone-request", fmt::format("action={} reason={} raw_zone={} err={}", requestAction, reason,
                                               support::quote(rawZone), support::quote(err.message())));
}

}  // namespace vodarurer::dns::manage
