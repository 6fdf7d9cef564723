#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Times in the status file: written in the host's local time with its
// offset, read back whatever offset they carry.
namespace vodarurer::status {

// Whole seconds and the zone offset ("Z" when the zone is UTC).
std::string rfc3339(std::chrono::system_clock::time_point when);

// "2026-07-25T07:49:03+02:00", "...Z" or "...z", with or without fractions
// of a second (dropped); nothing for any other text.
std::optional<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text);

}  // namespace vodarurer::status
