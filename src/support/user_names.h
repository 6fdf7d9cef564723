#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Users by number, read from the password file itself. The program makes no
// NSS look-up: its release build is one static executable, in which glibc
// would load the name service modules of whatever glibc the machine has.
namespace vodarurer::support {

inline constexpr const char* kPasswdPath = "/etc/passwd";

// The name of the first entry with this user id; nothing when none has it
// or the file cannot be read.
std::optional<std::string> userNameOf(uid_t uid, const std::string& passwdPath = kPasswdPath);

// The same over the file's text ("name:password:uid:gid:..." lines).
std::optional<std::string> userNameIn(std::string_view passwd, uid_t uid);

}  // namespace vodarurer::support
