#pragma once

#include <string>
#include <vector>

#include "support/watch_list.h"

namespace vodarurer::testutil {

// Each watched folder as one line, "path: name+ other- | pattern": a name
// read marked "+", one looked for and missing "-", then its patterns.
std::vector<std::string> watchLayout(const support::WatchList& list);

}  // namespace vodarurer::testutil
