/*
 * Checks how host names turn into addresses, both by asking listed name servers directly and
 * through the system's resolver, and how the choice between the two is made. Fake DNS servers and
 * an injected function play the answers, so the outcome does not hang on the machine's own set-up.
 * A lookup takes an absolute deadline and returns either addresses or an error, which is checked
 * by its text and by whether IsTransientNet counts it as passing.
 */
#include "netx/resolver.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <future>

#include "netx/system_resolver.h"
#include "netx/transient.h"
#include "testutil/net_fixtures.h"
#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using netx::FallbackResolver;
using netx::NewResolverWithFallback;
using testutil::FakeDNSServer;

namespace {

// lookupHost takes a point in time, not a duration. The deadline starts running when this is
// called, so a fresh one is made for each lookup.
auto in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

}  // namespace

// Servers passed in win over the file; without them a configuration with content selects the
// system's resolver, and an empty or missing one the built-in fallback servers.
TEST(NewResolverWithFallback, UsesTheSystemOnlyWithAResolverConfigurationAndNoServers) {
  testutil::TempDir dir;
  std::string present = dir.write("resolv.conf", "nameserver 127.0.0.1\n");
  std::string empty = dir.write("empty.conf", "");
  std::string missing = dir.file("missing.conf");
  std::vector<std::string> fallback(netx::kFallbackNameServers.begin(), netx::kFallbackNameServers.end());

  EXPECT_TRUE(netx::resolvConfExists(present));
  EXPECT_FALSE(netx::resolvConfExists(empty));
  EXPECT_FALSE(netx::resolvConfExists(missing));

  // The factory returns a common base, so the cast tells which class was chosen: it yields null
  // for the other one.
  EXPECT_NE(std::dynamic_pointer_cast<const netx::SystemResolver>(NewResolverWithFallback({}, present)), nullptr);
  for (const std::string& conf : {empty, missing}) {
    auto r = std::dynamic_pointer_cast<const FallbackResolver>(NewResolverWithFallback({}, conf));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->servers(), fallback);
  }
  auto given = std::dynamic_pointer_cast<const FallbackResolver>(NewResolverWithFallback({"127.0.0.1:5353"}, present));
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
  // NXDOMAIN is a definite answer that asking again would not change, unlike the SERVFAIL below,
  // which counts as transient.
  EXPECT_FALSE(netx::IsTransientNet(&missing.error()));

  auto broken = FallbackResolver({failing.address()}).lookupHost("controller.test", in(5s));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("lookup controller.test on " + failing.address() +
                                                   ": server misbehaving"))
      << broken.error().message();
  EXPECT_TRUE(netx::IsTransientNet(&broken.error())) << broken.error().message();
  EXPECT_GT(failing.queries(), 0);

  // A literal needs no name server, and reads in its canonical form.
  EXPECT_EQ(FallbackResolver({silent.address()}).lookupHost("127.0.0.1", in(5s)), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(FallbackResolver({silent.address()}).lookupHost("0:0::1", in(5s)), std::vector<std::string>{"::1"});
  // This count has to be read before the next lookup, which does query the silent server.
  EXPECT_EQ(silent.queries(), 0);

  auto start = std::chrono::steady_clock::now();
  auto slow = FallbackResolver({silent.address()}).lookupHost("controller.test", in(300ms));
  // The lookup gets 300 ms; the looser bound of 3 s leaves room for a busy machine.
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
  // The quoted odds stand for 32 tries, four in each of eight lookups: either server could be the
  // one drawn throughout, which gives 2 * 2^-32 = 2^-31.
  EXPECT_GT(a.queries(), 0);
  EXPECT_GT(b.queries(), 0);
}

// The system's resolver is getaddrinfo, which these tests do not call (it
// would ask the machine's name servers): its answers are played instead.
// The whole-program tests run it for real against a name server on loopback.
TEST(SystemResolver, TellsAMissingNameFromAFailingNameServer) {
  struct Case {
    // The code getaddrinfo returns, the errno beside it and the addresses. With EAI_SYSTEM the
    // reason lies in errno, so EMFILE shows up as "too many open files".
    netx::AddrInfoAnswer answer;
    std::string want;  // empty: the addresses
    bool transient;
  } cases[] = {
      {{0, 0, {"127.0.0.9", "::1"}}, "", false},
      {{EAI_NONAME, 0, {}}, "lookup controller.test: no such host", false},
      {{EAI_NODATA, 0, {}}, "lookup controller.test: no such host", false},
      {{EAI_AGAIN, 0, {}}, "lookup controller.test: server misbehaving: temporary failure in name resolution", true},
      {{EAI_FAIL, 0, {}}, "lookup controller.test: non-recoverable failure in name resolution", false},
      {{EAI_SYSTEM, EMFILE, {}}, "lookup controller.test: too many open files", true},
  };
  for (const Case& c : cases) {
    netx::SystemResolver resolver([&](const std::string& host) {
      EXPECT_EQ(host, "controller.test");
      return c.answer;
    });
    auto got = resolver.lookupHost("controller.test", in(5s));
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.answer.addresses);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_EQ(netx::IsTransientNet(&got.error()), c.transient) << c.want;
  }
}

TEST(SystemResolver, ALookupThatHangsEndsAtTheDeadline) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // The future is captured by value, so the call that is still blocked when lookupHost gives up
  // keeps its own hold on the shared state.
  netx::SystemResolver resolver([released](const std::string&) {
    released.wait();
    return netx::AddrInfoAnswer{EAI_AGAIN, 0, {}};
  });
  auto start = std::chrono::steady_clock::now();
  auto got = resolver.lookupHost("controller.test", in(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "lookup controller.test: i/o timeout");
  EXPECT_TRUE(got.error().is(ETIMEDOUT));
  // Lets the blocked call return. Done earlier, the lookup could end with the EAI_AGAIN answer
  // instead of the time-out.
  release->set_value();
}
