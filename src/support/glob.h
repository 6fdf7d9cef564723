#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vodarurer::support {

// Shell file-name pattern matching within one path element: '*' matches any
// run of characters other than '/', '?' one such character, '[...]' a class
// ('^' or '!' negates, ranges with '-'), a backslash escapes the next
// character. A leading dot is matched like any other character.
// A malformed pattern (an unterminated class, a trailing backslash) matches
// nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// Whether the text holds a character with a meaning in a pattern (a name
// without one matches only itself).
bool hasGlobMeta(std::string_view s);

// Whether the pattern is well formed.
bool globValid(std::string_view pattern);

// The existing paths matching the pattern, sorted in byte order; nothing
// when the pattern is malformed. A pattern without special characters gives
// itself when the path exists.
std::optional<std::vector<std::string>> globExpand(const std::string& pattern);

// The matches of a pattern, or the pattern itself when it matches nothing or
// is malformed: how include statements name their files.
std::vector<std::string> globOrSelf(const std::string& pattern);

}  // namespace vodarurer::support
