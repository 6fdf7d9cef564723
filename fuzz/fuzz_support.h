#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: failing a run with a message, and cutting one
// input into the several texts a target needs.
namespace vodarurer::fuzz {

// Prints where and what, then aborts: libFuzzer keeps the input as a crash,
// the replay in the test suite fails.
[[noreturn]] void failed(const char* file, int line, const std::string& what);

// The message is only built when the condition does not hold.
#define FUZZ_CHECK(condition, what)                                           \
  do {                                                                        \
    if (!(condition)) ::vodarurer::fuzz::failed(__FILE__, __LINE__, (what)); \
  } while (0)

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every occurrence of the separator (which is dropped).
std::vector<std::string_view> splitParts(std::string_view input, std::string_view separator);

// Splits off the first line (without its line feed); the rest follows it.
std::string_view takeLine(std::string_view& input);

// A text shown with its control and non-ASCII bytes escaped, for messages.
std::string shown(std::string_view text);

}  // namespace vodarurer::fuzz
