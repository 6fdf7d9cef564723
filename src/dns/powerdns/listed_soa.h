#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"
#include "zonefile/soa_types.h"

// A zone's SOA record as `pdnsutil list-zone` prints it: one record a line,
// "<name>\t<ttl>\t<class>\t<type>\t<content>", names absolute with or
// without their final dot; the SOA's content is "<primary> <mailbox>
// <serial> <refresh> <retry> <expire> <minimum>".
namespace vodarurer::dns::powerdns {

struct ListedSOA {
  std::int64_t ttl = 0;
  std::string content;  // as listed
  std::string primary, mailbox;
  // Serial, refresh, retry, expire and minimum.
  std::array<std::int64_t, 5> numbers{};
};

// The SOA record at the zone's apex. Fails when the listing holds none, or
// one that is not written as above.
Result<ListedSOA> findSOA(std::string_view listing, std::string_view zone);

// The timers zone management judges and sets: the five numbers, and the
// record's own TTL as "ttl", since PowerDNS keeps a TTL with every record
// and has no $TTL.
zonefile::SOAValues soaValues(const ListedSOA& soa);

// The record's content with the values' numbers.
std::string soaContent(const ListedSOA& soa, const zonefile::SOAValues& values);

}  // namespace vodarurer::dns::powerdns
