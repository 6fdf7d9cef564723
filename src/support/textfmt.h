#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

// Text forms shared by every message of the program: quoted strings, lists,
// durations and octal numbers, written the way administrators already read
// them in the logs.
namespace vodarurer::support {

// A double-quoted string with backslash escapes; printable characters
// (UTF-8) are kept as they are, others are escaped (\n, \x00, \u00a0 ...).
std::string quote(std::string_view s);

// The one rule for text from outside the program (a controller's reply, a
// zone name, a path or a file's content, a tool's output, an error that
// carries any of them) in a log line or the action log: what is not
// printable is escaped as quote() escapes it, so that no such text can end a
// line or steer a terminal, and a text whose escaped form would pass
// kLogTextLimit bytes is cut there and ends with "…[N more bytes]". A clean
// text of reasonable length stays byte for byte, so lines keep the texts
// that operators' tools match.
inline constexpr std::size_t kLogTextLimit = 4096;
std::string logText(std::string_view text);
// The same in double quotes, quotes and backslashes escaped, for the texts a
// message quotes (%q); the marker follows the closing quote.
std::string logQuoted(std::string_view text);

// A character in single quotes, escaped as quote() does ('!', '\'', 'ü').
std::string quoteRune(char32_t r);

// Items separated by blanks inside square brackets: [a b c].
std::string formatList(const std::vector<std::string>& items);

// The items joined with the separator.
std::string join(const std::vector<std::string>& items, std::string_view separator);

// A duration as 150ms, 2s, 1.5s, 2m0s, 1h0m0s.
std::string formatDuration(std::chrono::nanoseconds d);

// A local time through strftime(3), such as "%Y%m%d-%H%M%S".
std::string formatLocal(std::time_t when, const char* strftimeFormat);

// The moment in UTC through strftime(3), such as "%Y%m%d-%H%M%S".
std::string formatUTC(std::chrono::system_clock::time_point when, const char* strftimeFormat);

// The text followed by blanks up to the width, counted in characters (as a
// terminal shows most of them), not bytes; a longer text is kept whole.
std::string padRight(std::string_view s, std::size_t width);

// An unsigned number in octal, zero-padded to at least width digits.
std::string octal(unsigned value, int width = 0);

}  // namespace vodarurer::support
