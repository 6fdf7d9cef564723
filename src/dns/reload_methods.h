#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/runner.h"

namespace vodarurer::dns {

// One way of making a server take up its configuration: a program and its
// arguments.
using ReloadMethod = std::vector<std::string>;

struct ReloadAttempts {
  bool succeeded = false;
  bool anyRan = false;  // some method's program is installed
};

// Runs the methods in order, skipping those whose program is not installed,
// under the deadline each, until one ends well and `notTakenUp` (when given)
// has nothing to object. Every attempt is logged under the tag:
//   <tag> [rndc reconfig] succeeded            (and "<tag> output: ..." when it said something)
//   <tag> [rndc reconfig] failed: <why> (output: <what it said>)
//   <tag> all reload methods failed; manual reload may be required
ReloadAttempts tryReloadMethods(const support::ProcessRunner& runner, std::string_view tag,
                                const std::vector<ReloadMethod>& methods, std::chrono::milliseconds deadline,
                                const std::function<std::optional<std::string>()>& notTakenUp = {});

}  // namespace vodarurer::dns
