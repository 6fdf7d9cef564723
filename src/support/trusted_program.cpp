/*
 * Judges a program file by its lstat status alone: the first fault rootsProgramFault finds becomes
 * the reason in checkRootsProgram's refusal.
 */
#include "support/trusted_program.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::support {

std::optional<std::string> rootsProgramFault(const FileInfo& info) {
  if (info.kind != FileInfo::Kind::regular) return "path is not a regular file";
  const FileAttributes& a = info.attributes;
  // Either bit is enough: 0775 keeps 020 under this mask and is refused, 0755 keeps nothing.
  if (a.mode & (S_IWGRP | S_IWOTH)) return fmt::format("file is group/world-writable (mode {})", octal(a.mode & 0777, 4));
  if (a.uid != 0) return fmt::format("owner uid is {} (expected 0)", a.uid);
  return std::nullopt;
}

Status checkRootsProgram(const std::string& path, const FileSystem& files) {
  auto info = files.lstat(path);
  if (!info) return failWrap("unable to inspect " + quote(path), info.error());
  // Tested first, since rootsProgramFault would report a link only as not a regular file.
  if (info->kind == FileInfo::Kind::symlink) return fail("refusing to execute " + quote(path) + ": path is a symlink");
  if (auto fault = rootsProgramFault(*info)) return fail("refusing to execute " + quote(path) + ": " + *fault);
  return {};
}

}  // namespace vodarurer::support
