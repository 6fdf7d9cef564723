#include "support/trusted_program.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::support {

Status checkRootsProgram(const std::string& path, const FileSystem& files) {
  using Kind = FileInfo::Kind;
  auto info = files.lstat(path);
  if (!info) return failWrap("unable to inspect " + quote(path), info.error());
  if (info->kind == Kind::symlink) return fail("refusing to execute " + quote(path) + ": path is a symlink");
  if (info->kind != Kind::regular) return fail("refusing to execute " + quote(path) + ": path is not a regular file");
  const FileAttributes& a = info->attributes;
  if (a.mode & (S_IWGRP | S_IWOTH)) {
    return fail(fmt::format("refusing to execute {}: file is group/world-writable (mode {})", quote(path),
                            octal(a.mode & 0777, 4)));
  }
  if (a.uid != 0) return fail(fmt::format("refusing to execute {}: owner uid is {} (expected 0)", quote(path), a.uid));
  return {};
}

}  // namespace vodarurer::support
