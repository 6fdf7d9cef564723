// IP address and network parsing: the canonical text of an address parses
// back to the same address and is its own canonical text; it agrees with the
// C library's formatting (which writes ::a.b.c.d in a mixed form of its
// own); a network contains its own address and round-trips too; address
// lists come out canonical, sorted and without repeats.
#include <arpa/inet.h>

#include <algorithm>

#include "fuzz_support.h"
#include "dns/slave_list.h"
#include "support/ipaddr.h"

using namespace vodarurer;
using support::IPAddress;
using support::IPNetwork;
using fuzz::shown;

namespace {

std::string libcText(const IPAddress& ip) {
  char buf[INET6_ADDRSTRLEN];
  if (ip.isV4()) return inet_ntop(AF_INET, ip.bytes().data() + 12, buf, sizeof buf);
  return inet_ntop(AF_INET6, ip.bytes().data(), buf, sizeof buf);
}

// ::a.b.c.d (the first 96 bits zero, the address not ::1 or ::): written
// by the C library in its mixed form.
bool libcWritesMixed(const IPAddress& ip) {
  const auto& b = ip.bytes();
  return !ip.isV4() && std::all_of(b.begin(), b.begin() + 12, [](auto x) { return x == 0; }) && (b[12] || b[13]);
}

void checkAddress(std::string_view text) {
  const auto ip = IPAddress::parse(text);
  if (!ip) {
    FUZZ_CHECK(!support::canonicalIP(text), "canonicalIP accepts " + shown(text));
    return;
  }
  const std::string canonical = ip->str();
  const auto again = IPAddress::parse(canonical);
  FUZZ_CHECK(again && *again == *ip && again->str() == canonical, shown(text) + " -> " + shown(canonical));
  FUZZ_CHECK(support::canonicalIP(text) == canonical, "canonicalIP differs for " + shown(text));
  if (!libcWritesMixed(*ip)) {
    FUZZ_CHECK(canonical == libcText(*ip), shown(canonical) + " but the C library writes " + shown(libcText(*ip)));
  }
  FUZZ_CHECK(ip->isV4() == (canonical.find(':') == std::string::npos), "family of " + shown(canonical));
}

void checkNetwork(std::string_view text) {
  const auto net = IPNetwork::parse(text);
  if (!net) return;
  const std::string canonical = net->str();
  const auto again = IPNetwork::parse(canonical);
  FUZZ_CHECK(again && *again == *net && again->str() == canonical, shown(text) + " -> " + shown(canonical));
  FUZZ_CHECK(net->contains(net->address()), shown(canonical) + " does not contain its own address");
  FUZZ_CHECK(net->prefixLength() >= 0 && net->prefixLength() <= (net->address().isV4() ? 32 : 128),
             "prefix of " + shown(canonical));
  // The address written in the text lies in the network when the families agree.
  const auto slash = text.find('/');
  if (const auto written = IPAddress::parse(text.substr(0, slash)); written && written->isV4() == net->address().isV4()) {
    FUZZ_CHECK(net->contains(*written), shown(text) + " does not contain its address");
  }
}

// A slave list read from the text: its distinct addresses as the edits
// write them, sorted by text without repeats, each in canonical form.
void checkList(std::string_view text) {
  std::vector<std::string> texts;
  for (auto part : fuzz::splitParts(text, ",")) texts.emplace_back(part);
  const dns::SlaveList slaves(texts);
  std::vector<std::string> list;
  for (const auto& ip : slaves.distinct()) list.push_back(ip.str());
  FUZZ_CHECK(std::is_sorted(list.begin(), list.end()) && std::adjacent_find(list.begin(), list.end()) == list.end(),
             "list not sorted or repeats for " + shown(text));
  for (const auto& ip : list) FUZZ_CHECK(support::canonicalIP(ip) == ip, "list item " + shown(ip));
  FUZZ_CHECK(slaves.entries().size() == texts.size() && slaves.addresses().size() >= list.size(),
             "entries lost for " + shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkAddress(text);
  checkNetwork(text);
  checkList(text);
  return 0;
}
