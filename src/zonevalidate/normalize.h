#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace vodarurer::zonevalidate {

// Validates a zone name and returns its canonical form: lower case, without
// the trailing dot. Only names that are safe between the quotes of a BIND
// zone statement and in a file name pass.
Result<std::string> Normalize(std::string_view zone);
// Whether the name is valid and in canonical form already, as listings and
// controllers mostly give names: then Normalize() gives it back as it is.
bool IsCanonical(std::string_view zone);
// The same, the canonical form appended to `out` (left as it was when the
// name fails): no allocation of its own, for names by the million.
Status AppendNormalized(std::string_view zone, std::string& out);

// Whether a name as a configuration or a server's listing writes it (a
// quoted one without its quotes, escapes kept) names the zone given in
// canonical form, compared as named compares names: label by label in wire
// form, without regard to ASCII letter case, one trailing dot making no
// difference. "\." is a dot inside a label ("x\.test" is one label, not
// x.test) and "\097" the byte 97 ("\097.test" is a.test). The one answer
// to "is this the same zone?" for lookups and removals alike.
bool sameZone(std::string_view written, std::string_view canonical);

}  // namespace vodarurer::zonevalidate
