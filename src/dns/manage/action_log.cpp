#include "dns/manage/action_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::dns::manage {

void ActionLog::logAction(const std::string& action, const std::string& details) const {
  // Details carry paths from the environment and texts from the tools: one
  // entry stays one line whatever they hold.
  const std::string line = fmt::format("{} action={} {}\n", support::formatUTC(clock_->now(), "%Y-%m-%dT%H:%M:%SZ"),
                                       action, support::logText(details));
  auto path = locations_.actionLogPath();
  if (!path) {
    logging::print("[dns-manage] action log path rejected: {}", support::logText(path.error().message()));
    return;
  }
  if (auto made = files_->makeDirs(support::dirName(*path), 0755); !made) {
    logging::print("[dns-manage] mkdir action log dir failed: {}", support::logText(made.error().message()));
    return;
  }
  // Never through a link, and only into a regular file: O_NOFOLLOW refuses
  // the one, the status of what was opened the other (O_NONBLOCK keeps a
  // FIFO from holding the open).
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
  const int openErrno = errno;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (fd >= 0 || openErrno == EISDIR) {
      logging::print("[dns-manage] action log destination rejected: refusing write to non-regular destination: {}",
                     support::logText(*path));
    } else if (openErrno == ELOOP) {
      logging::print("[dns-manage] action log destination rejected: refusing write to symlink destination: {}",
                     support::logText(*path));
    } else {
      logging::print("[dns-manage] open action log failed: {}",
                     support::logText(Error::fromErrno("open " + *path, openErrno).message()));
    }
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
                 support::logQuoted(rawZone), support::logText(err.message()));
  logAction("reject-zone-request", fmt::format("action={} reason={} raw_zone={} err={}", requestAction, reason,
                                               support::logQuoted(rawZone), support::logQuoted(err.message())));
}

}  // namespace vodarurer::dns::manage
