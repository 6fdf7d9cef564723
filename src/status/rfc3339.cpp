/*
 * Turns a time point into a timestamp in the host's zone and parses such timestamps back. The
 * parser walks the text once with a cursor that number and expect share and move, and gives up at
 * the first piece that does not fit. The calendar fields are read as if they were UTC and the
 * text's own offset is then subtracted, so the reading host's zone plays no part.
 */
#include "status/rfc3339.h"

#include <ctime>

#include <fmt/format.h>

namespace vodarurer::status {

namespace {

// Reads exactly `digits` decimal digits at `pos`, moving past them.
std::optional<int> number(std::string_view text, std::size_t& pos, int digits) {
  // Checked before any read, so text that ends early fails here: at position 5 of "2026-07" two
  // digits just fit, since 5 + 2 is not above 7.
  if (pos + std::size_t(digits) > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < digits; i++) {
    const char c = text[pos++];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Leaves `pos` where it was on a mismatch, which lets callers try a second spelling at the same
// place, as with 'T' and 't'.
bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  pos++;
  return true;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  // Seconds east of UTC, filled in by localtime_r with summer time included.
  long offset = tm.tm_gmtoff;
  if (offset == 0) return std::string(stamp) + "Z";
  const char sign = offset < 0 ? '-' : '+';
  // The sign is already kept, so both parts print without one: -12600 gives 12600 / 3600 = 3 and
  // 1800 / 60 = 30, hence "-03:30".
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", stamp, sign, offset / 3600, (offset % 3600) / 60);
}

std::optional<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  auto year = number(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = number(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  auto day = number(text, pos, 2);
  if (!day || !(expect(text, pos, 'T') || expect(text, pos, 't'))) return std::nullopt;
  auto hour = number(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  auto minute = number(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  auto second = number(text, pos, 2);
  if (!second) return std::nullopt;
  if (expect(text, pos, '.')) {
    const std::size_t first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') pos++;
    // A point needs at least one digit after it.
    if (pos == first) return std::nullopt;
  }
  // Second 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
  // midnight of the next day.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  long offset = 0;
  if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const long sign = text[pos++] == '-' ? -1 : 1;
    auto oh = number(text, pos, 2);
    if (!oh || !expect(text, pos, ':')) return std::nullopt;
    auto om = number(text, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // "+02:00" gives 7200 and "-03:30" gives -12600.
    offset = sign * (*oh * 3600L + *om * 60L);
  } else {
    return std::nullopt;
  }
  // Anything left after the zone, even a blank, makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so July 2026 is 126 and 6.
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm takes the fields as UTC, where mktime would apply the host's zone. A zone ahead of UTC
  // has a positive offset, so 07:49:03+02:00 becomes 05:49:03 UTC.
  const std::time_t utc = ::timegm(&tm) - offset;
  return std::chrono::system_clock::from_time_t(utc);
}

}  // namespace vodarurer::status
