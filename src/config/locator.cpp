/*
 * Chooses one configuration file, checks and hardens it, then loads it. LoadDefault builds a
 * Places on the system's files and hands it to loadDefaultIn, which runs resolvePathIn,
 * ensureStrictPerms and Load in that order and stops at the first error. The path
 * ensureStrictPerms returns is the one loaded, since it may differ from the one found. Places
 * carries the file system, the executable lookup and the etc directory through these steps.
 */
#include "config/locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "config/private_file.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::config {

namespace {

constexpr const char* kAgentFile = "vodarurer.conf";
constexpr const char* kNodeFile = "zezevaza.conf";
constexpr const char* kEnvVars[] = {"VODARURER_CONFIG", "ZEZEVAZA_CONFIG", "MOOR_CONFIG"};

// The executable's path with its links resolved when that works.
Result<std::string> resolvedExecutable(const Places& places) {
  auto exe = places.executable();
  if (!exe) return exe;
  return places.files->resolve(*exe);
}

// Never used, never taken over: a file another user owns or may write, or
// one in a folder another user could put another file in, may be theirs,
// and its settings (rndc_path, say) would run as root. A mode that only
// lets others read is put right to exactly 0600, as administrators have
// long relied on.
Status refuseOthersFiles(const support::FileSystem& files, const std::string& target, const support::FileInfo& info) {
  const std::string named = support::quote(target);
  // The owner fault is set only when the process runs as root, so another user's process passes
  // this test whoever owns the file. The mode fault is not looked at: 0644 goes on to makePrivate,
  // while 0664 fails just below.
  if (privacyFaults(info).owner) {
    return fail(fmt::format("refusing config path {}: owned by uid {}, not root — a file another user owns is never "
                            "used as root's configuration",
                            named, info.attributes.uid));
  }
  if (info.attributes.mode & (S_IWGRP | S_IWOTH)) {
    return fail(fmt::format("refusing config path {}: mode {} lets group or others write it", named,
                            support::octal(info.attributes.mode & 0777, 4)));
  }
  if (auto open = foldersOpenToOthers(target, files)) {
    return fail(fmt::format("refusing config path {}: {} — another user could put another file there", named, *open));
  }
  return {};
}

Status makePrivate(const support::FileSystem& files, const std::string& target, const support::FileInfo& info) {
  const unsigned perms = info.attributes.mode & 0777;
  // Only the nine permission bits are compared. A file at 0600 gets neither a chmod nor a log
  // line, while 0400 is changed to 0600 just as 0644 is.
  if (perms == 0600) return {};
  if (auto changed = files.changeAttributes(target, {.mode = 0600}); !changed) {
    return failWrap(fmt::format("chmod {} to 0600", target), changed.error());
  }
  logging::print("[config] fixed permissions on {}: {} -> 0600", support::logText(target), support::octal(perms));
  return {};
}

Result<std::string> readSelfExe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return failErrno("readlink /proc/self/exe", errno);
  // readlink writes no terminating null, so the count it returned sets the string's length.
  return std::string(buf, std::size_t(n));
}

}  // namespace

Places::Places() : executable(readSelfExe) {}

// A flag path or variable that names no existing file is no error; the search goes on. From the
// executable's folder onwards, both file names are tried in one place before the next.
Result<std::string> resolvePathIn(const std::string& flagPath, const Places& places) {
  auto exists = [&files = *places.files](const std::string& path) { return files.exists(path); };
  if (exists(flagPath)) return flagPath;
  for (const char* var : kEnvVars) {
    const char* v = std::getenv(var);
    if (v && exists(v)) return std::string(v);
  }
  // Failure here is tolerated: the executable's folder is skipped and kAgentFile stays first.
  auto exe = resolvedExecutable(places);
  std::vector<std::string> names{kAgentFile, kNodeFile};
  // Only the base name counts, in any letter case: /opt/node/agent keeps the order,
  // /opt/bin/My-Node puts kNodeFile first in the three loops below.
  if (exe && support::toLowerUnicode(support::baseName(*exe)).find("node") != std::string::npos) {
    std::swap(names[0], names[1]);
  }
  if (exe) {
    std::string dir = support::dirName(*exe);
    for (const auto& name : names) {
      if (std::string p = support::joinPath(dir, name); exists(p)) return p;
    }
  }
  for (const auto& name : names) {
    // The bare name is returned, so the result is relative to the working directory.
    if (exists(name)) return name;
  }
  for (const auto& name : names) {
    if (std::string p = support::joinPath(places.etcDir, name); exists(p)) return p;
  }
  return fail("no configuration file found (use -c, MOOR{AGENT,NODE,_}CONFIG, next to the binary, CWD, or OS default)");
}

// Letters for kind and special bits come first and may add up; the dash appears only when there
// are none. A regular file of mode 04755 gives urwxr-xr-x, a character device of mode 0660 gives
// Dcrw-rw----.
std::string modeString(const support::FileInfo& info) {
  using Kind = support::FileInfo::Kind;
  const mode_t mode = info.attributes.mode;
  std::string out;
  if (info.kind == Kind::directory) out += 'd';
  if (info.kind == Kind::symlink) out += 'L';
  if (info.kind == Kind::blockDevice || info.kind == Kind::charDevice) out += 'D';
  if (info.kind == Kind::fifo) out += 'p';
  if (info.kind == Kind::socket) out += 'S';
  if (mode & S_ISUID) out += 'u';
  if (mode & S_ISGID) out += 'g';
  if (info.kind == Kind::charDevice) out += 'c';
  if (mode & S_ISVTX) out += 't';
  if (out.empty()) out.push_back('-');
  const char* rwx = "rwxrwxrwx";
  // The mask starts at the owner's read bit, 0400, and moves right to 0001, others' execute: 0640
  // gives rw-r-----.
  for (int i = 0; i < 9; i++) out += (mode & (0400u >> i)) ? rwx[i] : '-';
  return out;
}

// A path outside the bases is a successful result with allowed false; an error means that the
// path, the working directory or the executable could not be worked out.
Result<PathVerdict> isAllowedConfigPath(const std::string& path, const Places& places) {
  auto abs = support::absolutePath(path);
  if (!abs) return failWrap(fmt::format("resolve absolute config path {}", support::quote(path)), abs.error());
  char cwdBuf[4096];
  if (!::getcwd(cwdBuf, sizeof cwdBuf)) {
    return failWrap("resolve current working directory", Error::fromErrno("getwd", errno));
  }
  auto exe = places.executable();
  if (!exe) return failWrap("resolve executable path", exe.error());
  const std::string exePath = places.files->resolve(*exe);

  for (const std::string& base : {places.etcDir, std::string(cwdBuf), support::dirName(exePath)}) {
    auto absBase = support::absolutePath(base);
    if (!absBase) continue;
    // The added slash keeps /etcetera/a.conf from matching /etc. Root needs its own test, because
    // adding a slash to it gives //, which /srv/a.conf does not start with.
    if (*abs == *absBase || *absBase == "/" || abs->starts_with(*absBase + "/")) return PathVerdict{true, ""};
  }
  return PathVerdict{false, fmt::format("path is outside allowed directories ({})", *abs)};
}

Result<std::string> ensureStrictPerms(const std::string& path, bool allowUnsafe, const Places& places) {
  const support::FileSystem& files = *places.files;
  std::string target = path;
  // lstat describes a link itself instead of its target, so the symlink test can see it.
  auto info = files.lstat(path);
  if (!info) return failWrap(fmt::format("lstat config {}", support::quote(path)), info.error());
  if (info->kind == support::FileInfo::Kind::symlink) {
    if (!allowUnsafe) {
      return fail(fmt::format(
          "refusing symlink config path {} for safety (use --allow-unsafe-config-path to override)",
          support::quote(path)));
    }
    // The override admits a link by hardening and reading what it points to:
    // the checks below then see the real file, and the read cannot be
    // redirected by swapping the link afterwards. The machine resolves it:
    // its error says why a link cannot be followed, where the file system's
    // resolve would only hand the path back.
    auto resolved = support::resolveSymlinks(path);
    if (!resolved) return failWrap(fmt::format("resolve symlink config path {}", support::quote(path)), resolved.error());
    target = *resolved;
    logging::print("[config] following symlink {} -> {} (--allow-unsafe-config-path)", support::logText(path),
                   support::logText(target));
    // The first status was the link's own; kind, owner and mode must now be the target's.
    info = files.lstat(target);
    if (!info) return failWrap(fmt::format("lstat config {}", support::quote(target)), info.error());
  }
  if (info->kind != support::FileInfo::Kind::regular) {
    return fail(fmt::format("refusing non-regular config path {} (mode={})", support::quote(target), modeString(*info)));
  }
  // The override lifts only the link and directory refusals; the owner, write and folder tests and
  // the chmod still apply.
  if (!allowUnsafe) {
    auto verdict = isAllowedConfigPath(target, places);
    if (!verdict) return std::unexpected(verdict.error());
    if (!verdict->allowed) {
      return fail(fmt::format(
          "refusing config path {}: {} (allowed base directories: /etc, executable dir, current working directory; use "
          "--allow-unsafe-config-path to override)",
          support::quote(target), verdict->reason));
    }
  }
  // Runs before makePrivate so that a refused file keeps its mode, and a write bit for others is
  // refused, not quietly cleared.
  if (auto trusted = refuseOthersFiles(files, target, *info); !trusted) return std::unexpected(trusted.error());
  if (auto hardened = makePrivate(files, target, *info); !hardened) return std::unexpected(hardened.error());
  return target;
}

Result<Loaded> loadDefaultIn(const std::string& flagPath, bool allowUnsafe, const Places& places,
                             const LoadProbes& probes) {
  auto path = resolvePathIn(flagPath, places);
  if (!path) return std::unexpected(path.error());
  auto target = ensureStrictPerms(*path, allowUnsafe, places);
  if (!target) return std::unexpected(target.error());
  auto cfg = Load(*target, probes, *places.files);
  if (!cfg) return std::unexpected(cfg.error());
  return Loaded{*target, *cfg};
}

Result<Loaded> LoadDefault(const std::string& flagPath, bool allowUnsafe, const LoadProbes& probes,
                           const support::System& system) {
  Places places;
  places.files = &system.files;
  return loadDefaultIn(flagPath, allowUnsafe, places, probes);
}

}  // namespace vodarurer::config
