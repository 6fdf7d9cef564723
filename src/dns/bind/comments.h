#pragma once

#include <string>
#include <string_view>

// Comment removal for BIND configuration text. Quoted strings are not
// recognised: a "//" or "#" inside quotes cuts the line like any other.
namespace vodarurer::dns::bind {

// Removes block comments (across lines; an unterminated "/*" stays), drops
// lines that are only a "//" or "#" comment, and cuts every other line at
// its first "//" and then at its first "#". Each kept line ends with a line
// feed. A line over 1 MiB ends the work: what was produced so far is
// returned and the problem logged.
std::string stripBindComments(std::string_view text);

// Cuts a line at its first "//", then at its first "#"; block comments are
// not recognised.
std::string_view stripLineComments(std::string_view line);

}  // namespace vodarurer::dns::bind
