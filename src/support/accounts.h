#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

// The machine's accounts as its own files list them, read without the name
// service switch: looking up a user as root must never load a module that
// someone configured for it, and gives the same answer in every process.
namespace vodarurer::support {

inline constexpr const char* kPasswdFile = "/etc/passwd";
inline constexpr const char* kGroupFile = "/etc/group";

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;              // its primary group
  std::vector<gid_t> groups;  // every group it is in, the primary one first

  bool operator==(const Account&) const = default;
};

// The account in the files' text ("name:password:uid:gid:..." lines, and
// "name:password:gid:member,member,..." lines for its other groups);
// nothing when no well-formed line names it.
std::optional<Account> findAccount(std::string_view passwdText, std::string_view groupText, std::string_view name);

// The first of the names that the machine's account files list; nothing
// when none is listed or the files cannot be read.
std::optional<Account> lookupAccount(const std::vector<std::string>& names,
                                     const FileSystem& files = systemFileSystem());

// The name of the first well-formed entry with this user id in the
// password file's text; nothing when none has it.
std::optional<std::string> accountNameIn(std::string_view passwdText, uid_t uid);
// The same in the machine's password file; nothing when it cannot be read.
std::optional<std::string> accountNameOf(uid_t uid, const FileSystem& files = systemFileSystem());

}  // namespace vodarurer::support
