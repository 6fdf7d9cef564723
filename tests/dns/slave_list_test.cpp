// The controller's slave list, read once: what was sent, and the addresses.
#include "dns/slave_list.h"

#include <gtest/gtest.h>

using vodarurer::dns::SlaveList;
using Lines = std::vector<std::string>;

namespace {

// Addresses are compared as str() writes them, so 2001:DB8::1 as sent is expected as 2001:db8::1.
Lines texts(const std::vector<vodarurer::support::IPAddress>& addresses) {
  Lines out;
  for (const auto& a : addresses) out.push_back(a.str());
  return out;
}

}  // namespace

TEST(SlaveList, KeepsWhatWasSentAndReadsTheAddressesOnce) {
  // Seven entries, two of which hold no address: index 3 and the empty one at index 5. The first
  // and last are the same address once the space and the tab are trimmed, so five addresses
  // remain, four of them distinct.
  const Lines sent{" 192.0.2.2", "2001:DB8::1", "192.0.2.10", "not-an-ip", "::ffff:192.0.2.2", "", "192.0.2.2\t"};
  const SlaveList slaves(sent);
  EXPECT_EQ(slaves.sent(), sent) << "the log lines show the list as sent";
  EXPECT_FALSE(slaves.empty());
  // Entries that hold no address keep their place, so an index into entries() is also an index
  // into sent().
  ASSERT_EQ(slaves.entries().size(), sent.size());
  EXPECT_EQ(slaves.entries()[0].text, "192.0.2.2");
  EXPECT_FALSE(slaves.entries()[3].address) << "not-an-ip";
  EXPECT_FALSE(slaves.entries()[5].address) << "an empty entry";
  // In order, a repeat as often as sent; an IPv4-mapped address is no IPv4
  // address to the servers.
  EXPECT_EQ(texts(slaves.addresses()),
            (Lines{"192.0.2.2", "2001:db8::1", "192.0.2.10", "::ffff:192.0.2.2", "192.0.2.2"}));
  // As the edits write them: each once, by canonical text.
  EXPECT_EQ(texts(slaves.distinct()), (Lines{"192.0.2.10", "192.0.2.2", "2001:db8::1", "::ffff:192.0.2.2"}));

  // empty() asks whether anything was sent, not whether an address came of it; a caller that needs
  // addresses has to look at addresses() or distinct().
  const SlaveList none(Lines{"any", "0.0.0.0/0"});
  EXPECT_FALSE(none.empty()) << "something was sent";
  EXPECT_TRUE(none.addresses().empty());
  EXPECT_TRUE(none.distinct().empty());
  EXPECT_TRUE(SlaveList().empty());
}

// Only an address one host can have serves as a slave; every other entry is
// passed over with its reason, and the rest of the list still serves.
TEST(SlaveList, PassesOverWhatNoSlaveCanBeAndSaysWhy) {
  struct Case {
    std::string sent;
    std::string reason;  // empty: taken
  } cases[] = {
      {"192.0.2.1", ""},
      {"2001:db8::53", ""},
      {"any", "not an IP address"},
      {"0.0.0.0/0", "not an IP address"},
      {"192.0.2.0/24", "not an IP address"},
      {"0.0.0.0", "the unspecified address"},
      {"::", "the unspecified address"},
      {"::ffff:0.0.0.0", "the unspecified address"},
      {"255.255.255.255", "the broadcast address"},
      {"224.0.0.1", "a multicast address"},
      {"239.255.255.250", "a multicast address"},
      {"ff02::1", "a multicast address"},
      {"::ffff:224.0.0.5", "a multicast address"},
      {"223.255.255.255", ""},
      {"240.0.0.1", ""},
  };
  std::vector<std::string> sent, taken;
  std::vector<std::pair<std::string, std::string>> wantDropped;
  for (const auto& c : cases) {
    sent.push_back(c.sent);
    if (c.reason.empty()) {
      taken.push_back(c.sent);
    } else {
      wantDropped.emplace_back(c.sent, c.reason);
    }
  }
  const SlaveList slaves(sent);
  // Dropping entries is no refusal; that is kept for a list that is not taken at all.
  EXPECT_FALSE(slaves.refusal());
  EXPECT_EQ(slaves.taken(), taken);
  std::vector<std::pair<std::string, std::string>> dropped;
  for (const auto& d : slaves.dropped()) dropped.emplace_back(d.text, d.reason);
  EXPECT_EQ(dropped, wantDropped);
  EXPECT_EQ(texts(slaves.addresses()), (Lines{"192.0.2.1", "2001:db8::53", "223.255.255.255", "240.0.0.1"}));
  for (std::size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(slaves.entries()[i].address.has_value(), cases[i].reason.empty()) << cases[i].sent;
  }
}

TEST(SlaveList, AListLongerThanTheBoundIsRefusedWhole) {
  Lines most;
  for (std::size_t i = 0; i < vodarurer::dns::kMaxSlaves; i++) most.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  const SlaveList atTheBound(most);
  EXPECT_FALSE(atTheBound.refusal());
  EXPECT_EQ(atTheBound.distinct().size(), most.size());

  most.push_back("192.0.2.1");
  const SlaveList past(most);
  ASSERT_TRUE(past.refusal());
  // The text holds the bound as a number, so a change of kMaxSlaves has to be made here too.
  EXPECT_EQ(*past.refusal(), "257 entries, more than the 256 the program takes");
  // What was sent survives the refusal, while the first 256 entries are not used in its place.
  EXPECT_EQ(past.sent(), most);
  EXPECT_TRUE(past.entries().empty());
  EXPECT_TRUE(past.addresses().empty());
  EXPECT_TRUE(past.distinct().empty());
  EXPECT_TRUE(past.taken().empty());
}
