#include "status/status.h"

#include <unistd.h>

#include <fmt/format.h>

#include "logging/logging.h"
#include "status/rfc3339.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::status {

std::string statusFilePath(const std::string& dir, const std::string& name) {
  return support::joinPath(dir, name + "-status.json");
}

void Writer::warnOnce(const std::string& message) {
  // exchange returns the old value, so when several threads fail together exactly one of them sees
  // false and logs.
  if (!warned_.exchange(true)) logging::write(message);
}

void Writer::write(const std::string& name, nlohmann::json members) {
  if (!members.is_object()) members = nlohmann::json::object();
  members["updated_at"] = rfc3339(system_.wallClock.now());
  members["pid"] = ::getpid();
  std::string text;
  try {
    text = members.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return;  // not encodable (invalid UTF-8 in a member): nothing to write
  }
  if (auto st = system_.files.makeDirs(dir_, 0755); !st) {
    warnOnce(fmt::format("[status] cannot create {}: {} — status file disabled", support::logText(dir_),
                         support::logText(st.error().message())));
    return;
  }
  const std::string path = statusFilePath(dir_, name);
  if (auto st = system_.files.replace(path, text, {.mode = 0644}); !st) {
    warnOnce(fmt::format("[status] cannot write {}: {} — status file disabled", support::logText(path),
                         support::logText(st.error().message())));
  }
}

}  // namespace vodarurer::status
