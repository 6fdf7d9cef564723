#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace vodarurer::zonevalidate {

// Validates a zone name and returns its canonical form: lower case, without
// the trailing dot. Only names that are safe between the quotes of a BIND
// zone statement and in a file name pass.
Result<std::string> Normalize(std::string_view zone);

}  // namespace vodarurer::zonevalidate
