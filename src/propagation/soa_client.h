#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "dns/local_server.h"
#include "propagation/soa_answer.h"

// Asking name servers for the SOA serials they serve: many questions at
// once, over one event loop on the caller's thread, each answer over UDP
// and again over TCP when it comes back truncated.
namespace vodarurer::propagation {

struct SoaQuery {
  std::string zone;        // canonical name
  std::size_t server = 0;  // index into the servers asked
};

// The bound of one call's work.
struct QueryLimits {
  // For one query's answer; a truncated one gets as long again over TCP.
  std::chrono::milliseconds timeout{2000};
  std::size_t inFlight = 64;           // queries awaiting an answer at once, over every server
  std::size_t inFlightPerServer = 32;  // ... at one server
};

struct AskOutcome {
  std::vector<SoaAnswer> answers;  // one per query, in the order given
  // Per server: given up this call. A server is given up when a query to
  // it times out and nothing it answered was sent after that query (it
  // answers nothing any more, not a lost datagram), or when it refuses the
  // connection. Its queries still unanswered then are not asked, so a
  // server that is down costs one time-out, whatever was to be asked of it.
  std::vector<bool> givenUp;
  std::size_t sent = 0;  // queries sent (a repeat over TCP not counted)
};

class SoaAsker {
 public:
  virtual ~SoaAsker() = default;
  // Returns when every query has its answer or when the time is up; what
  // is not answered by then is not asked.
  virtual AskOutcome ask(const std::vector<dns::ServerAddress>& servers, const std::vector<SoaQuery>& queries,
                         std::chrono::milliseconds time) = 0;
};

// The asker over c-ares: one channel per server, non-recursive queries
// without EDNS, one try each.
class AresSoaAsker final : public SoaAsker {
 public:
  explicit AresSoaAsker(QueryLimits limits = {}) : limits_(limits) {}
  AskOutcome ask(const std::vector<dns::ServerAddress>& servers, const std::vector<SoaQuery>& queries,
                 std::chrono::milliseconds time) override;

 private:
  QueryLimits limits_;
};

}  // namespace vodarurer::propagation
