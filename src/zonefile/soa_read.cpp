/*
 * Converts what locateSOA found into SOAValues, marking each value in Present as it is copied, so
 * that a timer written as 0 can be told from one that was not found.
 */
#include "zonefile/soa_read.h"

namespace vodarurer::zonefile {

SOAValues soaValuesOf(const SOALayout& layout) {
  SOAValues values;
  if (layout.ttl) {
    values.TTL = layout.ttl->value;
    values.Present[std::string(kTTLName)] = true;
  }
  // With an empty soa the loop does nothing.
  for (std::size_t i = 0; i < layout.soa.size(); i++) {
    values.*kSOANumberFields[i] = layout.soa[i].value;
    values.Present[std::string(kSOANumberNames[i])] = true;
  }
  return values;
}

Result<SOAValues> parseSOAValues(std::string_view text) {
  auto layout = locateSOA(text);
  if (!layout) return fail(layout.error());
  if (layout->soa.empty() && !layout->hasInclude) return fail("no SOA record found");
  return soaValuesOf(*layout);
}

}  // namespace vodarurer::zonefile
