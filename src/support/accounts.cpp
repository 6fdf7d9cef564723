#include "support/accounts.h"

#include <algorithm>
#include <limits>

#include "support/integer_text.h"
#include "support/lines.h"

namespace vodarurer::support {

namespace {

// The colon-separated fields of one line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t colon = line.find(':', start);
    out.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

// An id as the files write it: decimal, within the 32 bits of uid_t.
std::optional<std::uint32_t> idOf(std::string_view text) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  auto n = parseDecimal(text);
  if (!n || *n < 0 || *n >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::uint32_t(*n);
}

// The lines of the file, up to the first over-long one.
template <class Each>
void eachLine(std::string_view text, Each each) {
  LineScanner lines(text, kMaxLine64KiB);
  while (auto line = lines.next()) {
    if (!line->empty() && line->front() != '#') each(fieldsOf(*line));
  }
}

bool memberOf(std::string_view members, std::string_view name) {
  for (std::size_t start = 0; start <= members.size();) {
    const std::size_t comma = std::min(members.find(',', start), members.size());
    if (members.substr(start, comma - start) == name) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

std::optional<Account> findAccount(std::string_view passwdText, std::string_view groupText, std::string_view name) {
  std::optional<Account> found;
  eachLine(passwdText, [&](const std::vector<std::string_view>& f) {
    if (found || f.size() < 4 || f[0] != name) return;
    auto uid = idOf(f[2]), gid = idOf(f[3]);
    if (uid && gid) found = Account{.name = std::string(name), .uid = *uid, .gid = *gid, .groups = {gid_t(*gid)}};
  });
  if (!found) return std::nullopt;
  eachLine(groupText, [&](const std::vector<std::string_view>& f) {
    if (f.size() < 4 || !memberOf(f[3], name)) return;
    auto gid = idOf(f[2]);
    if (gid && std::find(found->groups.begin(), found->groups.end(), gid_t(*gid)) == found->groups.end()) {
      found->groups.push_back(*gid);
    }
  });
  return found;
}

std::optional<Account> lookupAccount(const std::vector<std::string>& names, const FileSystem& files) {
  auto passwd = files.readText(kPasswdFile);
  if (!passwd) return std::nullopt;
  // Without the group file the account still has its primary group.
  const std::string groups = files.readText(kGroupFile).value_or("");
  for (const auto& name : names) {
    if (auto account = findAccount(*passwd, groups, name)) return account;
  }
  return std::nullopt;
}

}  // namespace vodarurer::support

namespace vodarurer::support {

std::optional<std::string> accountNameIn(std::string_view passwdText, uid_t uid) {
  std::optional<std::string> found;
  eachLine(passwdText, [&](const std::vector<std::string_view>& f) {
    if (found || f.size() < 4 || f[0].empty()) return;
    if (auto id = idOf(f[2]); id && *id == uid) found = std::string(f[0]);
  });
  return found;
}

std::optional<std::string> accountNameOf(uid_t uid, const FileSystem& files) {
  auto passwd = files.readText(kPasswdFile);
  if (!passwd) return std::nullopt;
  return accountNameIn(*passwd, uid);
}

}  // namespace vodarurer::support
