// The controller's slave list, read once: what was sent, and the addresses.
#include "dns/slave_list.h"

#include <gtest/gtest.h>

using vodarurer::dns::SlaveList;
using Lines = std::vector<std::string>;

namespace {

Lines texts(const std::vector<vodarurer::support::IPAddress>& addresses) {
  Lines out;
  for (const auto& a : addresses) out.push_back(a.str());
  return out;
}

}  // namespace

TEST(SlaveList, KeepsWhatWasSentAndReadsTheAddressesOnce) {
  const Lines sent{" 192.0.2.2", "2001:DB8::1", "192.0.2.10", "not-an-ip", "::ffff:192.0.2.2", "", "192.0.2.2\t"};
  const SlaveList slaves(sent);
  EXPECT_EQ(slaves.sent(), sent) << "the log lines show the list as sent";
  EXPECT_FALSE(slaves.empty());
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

  const SlaveList none(Lines{"any", "0.0.0.0/0"});
  EXPECT_FALSE(none.empty()) << "something was sent";
  EXPECT_TRUE(none.addresses().empty());
  EXPECT_TRUE(none.distinct().empty());
  EXPECT_TRUE(SlaveList().empty());
}
