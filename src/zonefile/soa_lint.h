#pragma once

#include <vector>

#include "zonefile/soa_types.h"

namespace vodarurer::zonefile {

// Judges the timers that are present against the usual advice (RFC 1912,
// RFC 2308): dangers first, then warnings. A rule that compares fields
// applies only when all of them are present; the serial is never judged.
std::vector<SOAFinding> LintSOA(const SOAValues& values);

}  // namespace vodarurer::zonefile
