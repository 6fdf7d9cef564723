#include "config/private_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::config {

namespace {

// A secret file is small; anything larger is not one.
constexpr std::size_t kMaxSecretBytes = 1 << 20;

// Every way the file could not be had reads "read <setting> "<path>": <reason>".
Error readError(const std::string& named, const Error& cause) {
  if (int code = cause.sysErrno()) return Error::fromErrno("read " + named, code);
  return Error::wrap("read " + named, cause);
}

}  // namespace

PrivacyFaults privacyFaults(const support::FileInfo& info) {
  return {::geteuid() == 0 && info.attributes.uid != 0, (info.attributes.mode & 077) != 0};
}

namespace {

// Why another user could put a file in the folder of this status; with
// `sticky` a folder whose sticky bit keeps others from replacing what is
// there passes.
std::optional<std::string> folderFault(const std::string& dir, const support::FileAttributes& a,
                                       const support::Account* server, bool sticky) {
  const bool ownersOwn = a.uid == 0 || a.uid == ::geteuid() || (server && a.uid == server->uid);
  if (!ownersOwn) return fmt::format("folder {} is owned by uid {}", dir, a.uid);
  const bool groupOthers = (a.mode & S_IWGRP) && !(server && a.gid == server->gid);
  if ((groupOthers || (a.mode & S_IWOTH)) && !(sticky && (a.mode & S_ISVTX))) {
    return fmt::format("folder {} has mode {}", dir, support::octal(a.mode & 07777, 4));
  }
  return std::nullopt;
}

// The folder and those above it, as named and as its links lead; the
// folder itself passes a sticky bit only when `itsOwnSticky`.
std::optional<std::string> chainOpenToOthers(const std::string& folder, const support::FileSystem& files,
                                             const support::Account* server, bool itsOwnSticky) {
  for (const std::string& named : {folder, files.resolve(folder)}) {
    for (std::string dir = named;; dir = support::dirName(dir)) {
      if (auto info = files.stat(dir)) {
        if (auto fault = folderFault(dir, info->attributes, server, itsOwnSticky || dir != named)) return fault;
      }
      if (dir == "/") break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> foldersOpenToOthers(const std::string& path, const support::FileSystem& files,
                                               const support::Account* server) {
  auto absolute = support::absolutePath(path);
  if (!absolute) return std::nullopt;
  for (const std::string& named : {*absolute, files.resolve(*absolute)}) {
    if (auto fault = chainOpenToOthers(support::dirName(named), files, server, true)) return fault;
  }
  return std::nullopt;
}

std::optional<std::string> folderOpenToOthers(const std::string& folder, const support::FileSystem& files,
                                              const support::Account* server) {
  auto absolute = support::absolutePath(folder);
  if (!absolute) return std::nullopt;
  return chainOpenToOthers(*absolute, files, server, false);
}

Result<std::string> readPrivateFile(const std::string& path, std::string_view setting, const support::FileSystem& files,
                                    LinkRule links) {
  const std::string named = fmt::format("{} {}", setting, support::quote(path));
  std::optional<support::FileInfo> atPath;
  if (links == LinkRule::refused) {
    auto info = files.lstat(path);
    if (!info) return fail(readError(named, info.error()));
    if (info->kind == support::FileInfo::Kind::symlink) {
      return fail(fmt::format("refusing {}: a symbolic link — name the file itself", named));
    }
    atPath = *info;
  }
  // Judged on the open file, so that what is read is what was judged.
  support::CheckedRead read = files.readRegular(path, kMaxSecretBytes);
  if (!read.info) return fail(readError(named, read.info.error()));
  const support::FileInfo& info = *read.info;
  // A link put in the file's place between the look and the open leads to
  // another file.
  if (atPath && (atPath->identity.device != info.identity.device || atPath->identity.inode != info.identity.inode)) {
    return fail(fmt::format("refusing {}: it was replaced while it was read", named));
  }
  if (info.kind != support::FileInfo::Kind::regular) return fail(fmt::format("refusing {}: not a regular file", named));
  const PrivacyFaults faults = privacyFaults(info);
  if (faults.owner) {
    return fail(fmt::format("refusing {}: owned by uid {}, not root — chown root it", named, info.attributes.uid));
  }
  if (faults.mode) {
    return fail(fmt::format("refusing {}: mode {} lets group or others at it — chmod 600 it", named,
                            support::octal(info.attributes.mode & 0777, 4)));
  }
  if (auto open = foldersOpenToOthers(path, files)) {
    return fail(fmt::format("refusing {}: {} — another user could put another file there", named, *open));
  }
  if (!read.text) {
    return fail(fmt::format("refusing {}: {} bytes is too large for a secret", named, info.identity.size));
  }
  if (!*read.text) return fail(readError(named, read.text->error()));
  return std::move(**read.text);
}

}  // namespace vodarurer::config
