#include "zonefile/soa_rewrite.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "zonefile/soa_locate.h"
#include "zonefile/soa_serial.h"

namespace vodarurer::zonefile {

namespace {

// BIND loads a larger $TTL but silently uses 0 instead.
constexpr std::int64_t kMaxTTL = 0x7FFFFFFF;
constexpr std::int64_t kMaxTimer = 0xFFFFFFFF;

struct edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

Status checkRange(std::string_view field, const std::optional<std::int64_t>& value, std::int64_t max) {
  if (value && (*value < 0 || *value > max)) {
    return fail(fmt::format("{} {} is out of range (0 to {})", field, *value, max));
  }
  return {};
}

// Edits do not overlap; the text is copied once, with each edit in place of
// the characters it replaces.
std::string applyEdits(std::string_view text, std::vector<edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) { return a.start < b.start; });
  std::string out;
  out.reserve(text.size() + 16 * edits.size());
  std::size_t done = 0;
  for (const edit& e : edits) {
    out.append(text.substr(done, e.start - done));
    out.append(e.text);
    done = e.end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

Result<SOAChanges> applySOAChanges(std::string_view text, const SOAParams& params) {
  const std::optional<std::int64_t>* timers[] = {&params.Refresh, &params.Retry, &params.Expire, &params.Minimum};
  for (std::size_t i = 0; i < std::size(timers); i++) {
    if (auto st = checkRange(kSOANumberNames[i + 1], *timers[i], kMaxTimer); !st) return fail(st.error());
  }
  if (auto st = checkRange(kTTLName, params.TTL, kMaxTTL); !st) return fail(st.error());

  auto layout = locateSOA(text);
  if (!layout) return fail(layout.error());

  SOAChanges changes;
  std::vector<edit> edits;
  auto set = [&](const SOANumber& number, std::int64_t value) {
    if (number.value != value) edits.push_back(edit{number.token.start, number.token.end, std::to_string(value)});
  };
  for (std::size_t i = 0; i < std::size(timers); i++) {
    if (!*timers[i]) continue;
    std::string name(kSOANumberNames[i + 1]);
    if (layout->soa.empty()) {
      changes.skipped.push_back(name);
      continue;
    }
    set(layout->soa[i + 1], **timers[i]);
    changes.applied.push_back(name);
  }
  if (params.BumpSerial) {
    if (layout->soa.empty()) return fail("unable to locate SOA serial");
    const SOANumber& serial = layout->soa[0];
    changes.oldSerial = serial.value;
    changes.newSerial = nextSerial(serial.value);
    set(serial, changes.newSerial);
    changes.applied.push_back(std::string(kSOANumberNames[0]));
  }
  if (params.TTL) {
    if (layout->ttl) {
      set(*layout->ttl, *params.TTL);
      changes.applied.push_back(std::string(kTTLName));
    } else {
      changes.skipped.push_back(std::string(kTTLName));
    }
  }
  changes.text = applyEdits(text, std::move(edits));
  return changes;
}

}  // namespace vodarurer::zonefile
