#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dns/bind/named_places.h"
#include "support/checked_run.h"
#include "support/error.h"
#include "support/runner.h"

// BIND's own configuration checker, named-checkconf: the one way the
// program asks it, for the slave edit, the audit and zone management alike.
namespace vodarurer::dns::bind {

inline constexpr const char* kCheckconf = "named-checkconf";
inline constexpr const char* kCheckzone = "named-checkzone";

// BIND's checkers load what the configuration names (a `plugin` line runs
// its code) from files the server's user may be able to write, so they run
// with no more rights than named has when it reads those files: as the
// running named's own user, group and groups (as root with no capability
// left when named runs as root), else as BIND's usual account (Debian's
// "bind", Red Hat's "named"); with no new privileges, and, for a server in
// a root of its own, only the right to enter it.
support::RunAs checkerRights(const NamedPlaces& named = {});

// How long the checker may run before it is stopped.
inline constexpr std::chrono::milliseconds kCheckDeadline{20000};

// The checker's own wording: "named-checkconf timed out after 20s",
// "named-checkconf rejected the configuration: exit status 1: <its words>".
support::RunWording checkerWording(std::chrono::milliseconds deadline);

// The checker's verdict on the configuration at the path (its built-in
// default file when the path is blank): nothing wrong, or why not in the
// wording given. No verdict at all when the checker is not installed;
// `missing` then says why.
struct CheckconfVerdict {
  std::optional<Status> verdict;
  std::optional<Error> missing;
};
// It reads as `named` does: for a named in a root of its own, the path
// inside it.
CheckconfVerdict runNamedCheckconf(const support::ProcessRunner& runner, const std::string& confPath,
                                   std::chrono::milliseconds deadline, const support::RunWording& wording,
                                   const NamedPlaces& named = {});

// Passes when the checker accepts the configuration or is not installed:
// an edit is not held back on a host without BIND's tools.
Status checkNamedConf(const support::ProcessRunner& runner, const std::string& confPath, const NamedPlaces& named = {});

// Passes only when the checker is installed and accepts the configuration.
Status checkNamedConfStrictly(const support::ProcessRunner& runner, const std::string& confPath,
                              const NamedPlaces& named = {});

}  // namespace vodarurer::dns::bind
