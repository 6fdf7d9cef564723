#pragma once

#include <string>
#include <string_view>

// The token goes no further than the request's header. A controller may
// quote what it was sent in a refusal or a reply's message, and the program
// logs those: every form the token may come back in is replaced by
// "[token]" first.
namespace vodarurer::controller {

inline constexpr std::string_view kTokenInstead = "[token]";

// The text with every occurrence of the token replaced, whatever form each
// of its characters takes: as written, JSON-escaped ("\/" for "/", as PHP
// writes it, "\"", "\\", or "\u002f" in either case) or percent-encoded
// ("%2F" or "%2f", "+" for a blank), the forms mixed as an encoder mixes
// them. An empty token changes nothing.
std::string withoutToken(std::string_view text, std::string_view token);

}  // namespace vodarurer::controller
