#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vodarurer::controller {

// Form fields in ascending byte order of their names.
using Form = std::map<std::string, std::string>;

// The HTML form encoding: "name=value" pairs joined by "&", letters,
// digits and "-_.~" kept, a blank as "+", every other byte as %XX (so
// "zone[1]" travels as "zone%5B1%5D").
std::string encodeForm(const Form& form);

}  // namespace vodarurer::controller
