/*
 * Rewrites timers in place: locateSOA gives values with their byte ranges, planSOAChanges decides
 * the new values, and the differences become edits spliced into a copy of the text. Since the plan
 * starts from the located values, fields nobody asked to change compare equal and produce no edit.
 */
#include "zonefile/soa_rewrite.h"

#include <algorithm>

#include "zonefile/soa_locate.h"
#include "zonefile/soa_plan.h"
#include "zonefile/soa_read.h"

namespace vodarurer::zonefile {

namespace {

struct edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

// Edits do not overlap; the text is copied once, with each edit in place of
// the characters it replaces.
std::string applyEdits(std::string_view text, std::vector<edit> edits) {
  // Edits arrive with the SOA numbers first and $TTL last, although $TTL often stands earlier in
  // the text. Unsorted, e.start could be below done and the unsigned difference would wrap.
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
  auto layout = locateSOA(text);
  if (!layout) return fail(layout.error());
  auto plan = planSOAChanges(soaValuesOf(*layout), params);
  if (!plan) return fail(plan.error());

  std::vector<edit> edits;
  auto set = [&](const SOANumber& number, std::int64_t value) {
    // Token offsets refer to the original text, so edits are only collected here and applied
    // together later.
    if (number.value != value) edits.push_back(edit{number.token.start, number.token.end, std::to_string(value)});
  };
  for (std::size_t i = 0; i < layout->soa.size(); i++) set(layout->soa[i], plan->values.*kSOANumberFields[i]);
  if (layout->ttl) set(*layout->ttl, plan->values.TTL);
  return SOAChanges{.text = applyEdits(text, std::move(edits)),
                    .oldSerial = plan->oldSerial,
                    .newSerial = plan->newSerial,
                    .applied = std::move(plan->applied),
                    .skipped = std::move(plan->skipped)};
}

}  // namespace vodarurer::zonefile
