#include "status/status.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "fileutil/atomic_write.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::status {

std::string rfc3339Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  long offset = tm.tm_gmtoff;
  if (offset == 0) return std::string(stamp) + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", stamp, sign, offset / 3600, (offset % 3600) / 60);
}

void Writer::warnOnce(const std::string& message) {
  if (!warned_.exchange(true)) logging::write(message);
}

void Writer::write(const std::string& name, nlohmann::json members) {
  if (!members.is_object()) members = nlohmann::json::object();
  members["updated_at"] = rfc3339Now();
  members["pid"] = ::getpid();
  std::string text;
  try {
    text = members.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return;  // not encodable (invalid UTF-8 in a member): nothing to write
  }
  if (auto st = support::makeDirs(dir_, 0755); !st) {
    warnOnce(fmt::format("[status] cannot create {}: {} — status file disabled", support::logText(dir_),
                         support::logText(st.error().message())));
    return;
  }
  std::string path = support::joinPath(dir_, name + "-status.json");
  if (auto st = fileutil::AtomicWriteWith(path, text, 0644, false, 0, 0); !st) {
    warnOnce(fmt::format("[status] cannot write {}: {} — status file disabled", support::logText(path),
                         support::logText(st.error().message())));
  }
}

void Write(const std::string& name, const nlohmann::json& members) {
  static Writer writer(kStatusDir);
  writer.write(name, members);
}

}  // namespace vodarurer::status
