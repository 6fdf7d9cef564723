#include "netx/resolver.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "netx/transient.h"
#include "testutil/net_fixtures.h"
#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using netx::FallbackResolver;
using netx::NewResolverWithFallback;
using testutil::FakeDNSServer;

namespace {

auto in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

}  // namespace

TEST(NewResolverWithFallback, UsesTheSystemOnlyWithAResolverConfigurationAndNoServers) {
  testutil::TempDir dir;
  std::string present = dir.write("resolv.conf", "nameserver 127.0.0.1\n");
  std::string empty = dir.write("empty.conf", "");
  std::string missing = dir.file("missing.conf");
  std::vector<std::string> fallback(netx::kFallbackNameServers.begin(), netx::kFallbackNameServers.end());

  EXPECT_TRUE(netx::resolvConfExists(present));
  EXPECT_FALSE(netx::resolvConfExists(empty));
  EXPECT_FALSE(netx::resolvConfExists(missing));

  EXPECT_EQ(NewResolverWithFallback({}, present), nullptr);
  for (const std::string& conf : {empty, missing}) {
    auto r = NewResolverWithFallback({}, conf);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->servers(), fallback);
  }
  auto given = NewResolverWithFallback({"127.0.0.1:5353"}, present);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->servers(), std::vector<std::string>{"127.0.0.1:5353"});
}

TEST(FallbackResolver, AnswersAndFailuresOfTheNameServer) {
  FakeDNSServer found(FakeDNSServer::Answer::address, "127.0.0.7");
  FakeDNSServer nx(FakeDNSServer::Answer::nxdomain);
  FakeDNSServer failing(FakeDNSServer::Answer::servfail);
  FakeDNSServer silent(FakeDNSServer::Answer::silence);

  auto ok = FallbackResolver({found.address()}).lookupHost("controller.test", in(5s));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, std::vector<std::string>{"127.0.0.7"});

  auto missing = FallbackResolver({nx.address()}).lookupHost("nowhere.invalid", in(5s));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "lookup nowhere.invalid on " + nx.address() + ": no such host");
  EXPECT_FALSE(netx::IsTransientNet(&missing.error()));

  auto broken = FallbackResolver({failing.address()}).lookupHost("controller.test", in(5s));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("lookup controller.test on " + failing.address() +
                                                   ": server misbehaving"))
      << broken.error().message();
  EXPECT_TRUE(netx::IsTransientNet(&broken.error())) << broken.error().message();
  EXPECT_GT(failing.queries(), 0);

  auto start = std::chrono::steady_clock::now();
  auto slow = FallbackResolver({silent.address()}).lookupHost("controller.test", in(300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "lookup controller.test on " + silent.address() + ": i/o timeout");
  EXPECT_TRUE(slow.error().is(ETIMEDOUT));
}

TEST(FallbackResolver, EachTryGoesToARandomlyDrawnServer) {
  FakeDNSServer a(FakeDNSServer::Answer::servfail);
  FakeDNSServer b(FakeDNSServer::Answer::servfail);
  FallbackResolver resolver({a.address(), b.address()});
  // Every lookup makes several tries against failing servers; over all of
  // them both servers are drawn (all on one has odds of 2^-31 or less).
  for (int i = 0; i < 8; i++) EXPECT_FALSE(resolver.lookupHost("controller.test", in(5s)));
  EXPECT_GT(a.queries(), 0);
  EXPECT_GT(b.queries(), 0);
}
