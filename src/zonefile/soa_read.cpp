#include "zonefile/soa_read.h"

#include "zonefile/soa_locate.h"

namespace vodarurer::zonefile {

Result<SOAValues> parseSOAValues(std::string_view text) {
  auto layout = locateSOA(text);
  if (!layout) return fail(layout.error());
  if (layout->soa.empty() && !layout->hasInclude) return fail("no SOA record found");
  SOAValues values;
  if (layout->ttl) {
    values.TTL = layout->ttl->value;
    values.Present[std::string(kTTLName)] = true;
  }
  if (!layout->soa.empty()) {
    std::int64_t* fields[] = {&values.Serial, &values.Refresh, &values.Retry, &values.Expire, &values.Minimum};
    for (std::size_t i = 0; i < kSOANumberNames.size(); i++) {
      *fields[i] = layout->soa[i].value;
      values.Present[std::string(kSOANumberNames[i])] = true;
    }
  }
  return values;
}

}  // namespace vodarurer::zonefile
