#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/accounts.h"
#include "support/error.h"
#include "support/file_system.h"

// Files that hold a secret — the configuration with its token, a token file,
// a client's private key — must be root's alone. One judge says what keeps a
// file from that; the configuration file is then put right, the others are
// refused.
namespace vodarurer::config {

struct PrivacyFaults {
  // Owned by another user. Judged only when the process runs as root: any
  // other user could not change it, and reads only what is its own anyway.
  bool owner = false;
  // Its group or others may read, write or run it.
  bool mode = false;
  explicit operator bool() const { return owner || mode; }
};

PrivacyFaults privacyFaults(const support::FileInfo& info);

// Why another user could put another file at the path: a folder above it
// that such a user owns, or that group or others may write ("folder /home/
// admin is owned by uid 1000", "folder /srv/x has mode 0777"); root's
// sticky folders (/tmp) are fine, as others cannot replace root's files in
// them. The folders are judged as the path names them and as its links
// lead. Nothing when only root can.
//
// A DNS server's own account, when given, counts as root does: folders it
// owns, and folders its own group may write (Debian's /var/cache/bind is
// root:bind 0775), are the server's, not others'.
std::optional<std::string> foldersOpenToOthers(const std::string& path, const support::FileSystem& files,
                                               const support::Account* server = nullptr);

// The same for a folder itself and every folder above it: who else could
// put a file in it. A sticky folder open to others (/tmp) lets them add
// files of their own, so that only the folders above it may be one.
std::optional<std::string> folderOpenToOthers(const std::string& folder, const support::FileSystem& files,
                                              const support::Account* server = nullptr);

// Whether the path of a secret file may be a symbolic link.
enum class LinkRule {
  followed,  // the file it leads to is judged and read
  // A link is refused, as for the configuration file: its content would be
  // sent on as it is (a token), so whoever could place a link would choose
  // which of root's files goes out.
  refused,
};

// The content of a file that holds a secret, read from the very file judged.
// A file that is not regular or not root's alone, or in a folder others
// could put another file in, is refused, naming the setting that names it,
// and so is a link when the rule says so:
//   refusing client_key "/etc/vodarurer/client-key.pem": mode 0644 lets group or others at it — chmod 600 it
Result<std::string> readPrivateFile(const std::string& path, std::string_view setting,
                                    const support::FileSystem& files = support::systemFileSystem(),
                                    LinkRule links = LinkRule::followed);

}  // namespace vodarurer::config
