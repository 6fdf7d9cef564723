#include "propagation/soa_client.h"

#include <ares.h>
#include <poll.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vodarurer::propagation {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClassIN = 1;
constexpr int kTypeSOA = 6;

void initAresOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

class Round;

// What a callback needs to file its answer.
struct Sent {
  Round* round;
  std::size_t query;
  Clock::time_point at;
};

struct Server {
  ares_channel channel = nullptr;
  std::deque<std::size_t> waiting;  // queries not sent yet
  std::size_t inFlight = 0;
  bool givenUp = false;
  bool cancelDue = false;  // given up inside a callback: cancelled once c-ares has returned
  // When the latest query it answered was sent: a time-out of a query sent
  // before that is a datagram lost, not a server gone.
  std::optional<Clock::time_point> answeredSentAt;
};

// One call's queries, channels and answers. c-ares calls back from inside
// its own processing, where a channel must not be cancelled: a server given
// up there is cancelled by the loop afterwards.
class Round {
 public:
  Round(const std::vector<dns::ServerAddress>& servers, const std::vector<SoaQuery>& queries, QueryLimits limits)
      : queries_(queries), limits_(limits), servers_(servers.size()) {
    outcome_.answers.resize(queries.size());
    outcome_.givenUp.assign(servers.size(), false);
    for (std::size_t i = 0; i < servers.size(); i++) open(servers_[i], servers[i]);
    for (std::size_t q = 0; q < queries.size(); q++) {
      Server& server = servers_[queries[q].server];
      if (server.channel) {
        server.waiting.push_back(q);
      } else {
        server.givenUp = true;
        outcome_.answers[q] = {Reply::failed};
      }
    }
  }

  ~Round() {
    // Callbacks of queries still held report into this round: first.
    for (Server& server : servers_) {
      if (server.channel) ares_destroy(server.channel);
    }
  }

  AskOutcome run(Clock::time_point deadline) {
    while (true) {
      send();
      cancelGivenUp();  // a send may fail at once
      if (inFlight_ == 0) break;
      if (Clock::now() >= deadline) {
        for (Server& server : servers_) giveUp(server, false);
        break;
      }
      wait(deadline);
      cancelGivenUp();
    }
    for (std::size_t i = 0; i < servers_.size(); i++) outcome_.givenUp[i] = servers_[i].givenUp;
    return std::move(outcome_);
  }

  void answered(const Sent& sent, int status, const unsigned char* message, int length) {
    const SoaQuery& query = queries_[sent.query];
    Server& server = servers_[query.server];
    server.inFlight--;
    inFlight_--;
    SoaAnswer& answer = outcome_.answers[sent.query];
    switch (status) {
      case ARES_SUCCESS:
        answer = readSoaResponse(message, std::size_t(length), query.zone);
        if (!server.answeredSentAt || *server.answeredSentAt < sent.at) server.answeredSentAt = sent.at;
        return;
      case ARES_ETIMEOUT:
        answer = {Reply::timedOut};
        if (!server.answeredSentAt || *server.answeredSentAt < sent.at) markGivenUp(server);
        return;
      case ARES_ECANCELLED:
      case ARES_EDESTRUCTION:
        answer = {Reply::notAsked};
        return;
      case ARES_ECONNREFUSED:
        answer = {Reply::failed};
        markGivenUp(server);
        return;
      default:
        answer = {Reply::failed};
    }
  }

 private:
  void open(Server& server, const dns::ServerAddress& address) {
    ares_options options{};
    // Answers are judged here, error codes included; no search domains, no
    // recursion asked for.
    options.flags = ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_NORECURSE;
    options.tries = 1;
    options.timeout = int(std::max<std::int64_t>(limits_.timeout.count(), 1));
    if (ares_init_options(&server.channel, &options, ARES_OPT_FLAGS | ARES_OPT_TRIES | ARES_OPT_TIMEOUTMS) !=
        ARES_SUCCESS) {
      server.channel = nullptr;
      return;
    }
    if (ares_set_servers_ports_csv(server.channel, address.endpoint().c_str()) != ARES_SUCCESS) {
      ares_destroy(server.channel);
      server.channel = nullptr;
    }
  }

  // Fills the room for queries in flight, a query per server in turn, so
  // that one server's many zones do not keep the others waiting.
  void send() {
    bool sentOne = true;
    while (sentOne && inFlight_ < limits_.inFlight) {
      sentOne = false;
      for (Server& server : servers_) {
        if (inFlight_ >= limits_.inFlight) break;
        if (server.givenUp || server.waiting.empty() || server.inFlight >= limits_.inFlightPerServer) continue;
        const std::size_t q = server.waiting.front();
        server.waiting.pop_front();
        sendOne(server, q);
        sentOne = true;
      }
    }
  }

  void sendOne(Server& server, std::size_t q) {
    unsigned char* message = nullptr;
    int length = 0;
    if (ares_create_query(queries_[q].zone.c_str(), kClassIN, kTypeSOA, 0, 0, &message, &length, 0) !=
        ARES_SUCCESS) {
      outcome_.answers[q] = {Reply::failed};
      return;
    }
    server.inFlight++;
    inFlight_++;
    outcome_.sent++;
    auto* sent = new Sent{this, q, Clock::now()};
    ares_send(server.channel, message, length, &Round::onAnswer, sent);
    ares_free_string(message);
  }

  static void onAnswer(void* arg, int status, int /*timeouts*/, unsigned char* message, int length) {
    std::unique_ptr<Sent> sent(static_cast<Sent*>(arg));
    sent->round->answered(*sent, status, message, length);
  }

  void markGivenUp(Server& server) {
    if (server.givenUp) return;
    server.givenUp = true;
    server.cancelDue = true;
  }

  void cancelGivenUp() {
    for (Server& server : servers_) {
      if (server.cancelDue) giveUp(server, true);
    }
  }

  // Its queries not sent are not asked, and those in flight are called
  // back as cancelled. Outside c-ares' own processing only.
  void giveUp(Server& server, bool keepMark) {
    server.givenUp = server.givenUp || keepMark;
    server.cancelDue = false;
    for (std::size_t q : server.waiting) outcome_.answers[q] = {Reply::notAsked};
    server.waiting.clear();
    if (server.channel && server.inFlight > 0) ares_cancel(server.channel);
  }

  // Waits for the sockets of every channel, or the earliest time-out, then
  // lets each channel read what came and see its time-outs.
  void wait(Clock::time_point deadline) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), {}));
    timeval longest{left.count() / 1000, long(left.count() % 1000) * 1000};
    for (std::size_t i = 0; i < servers_.size(); i++) {
      if (!servers_[i].channel) continue;
      ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
      const int bits = ares_getsock(servers_[i].channel, sockets, ARES_GETSOCK_MAXNUM);
      for (int s = 0; s < ARES_GETSOCK_MAXNUM; s++) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, s)) events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, s)) events |= POLLOUT;
        if (!events) continue;
        fds.push_back({sockets[s], events, 0});
        owner.push_back(i);
      }
      timeval shorter{};
      longest = *ares_timeout(servers_[i].channel, &longest, &shorter);
    }
    const int waitMs = int(longest.tv_sec * 1000 + (longest.tv_usec + 999) / 1000);
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    for (std::size_t k = 0; ready > 0 && k < fds.size(); k++) {
      const short got = fds[k].revents;
      if (!got) continue;
      const bool in = got & (POLLIN | POLLERR | POLLHUP);
      const bool out = got & POLLOUT;
      ares_process_fd(servers_[owner[k]].channel, in ? fds[k].fd : ARES_SOCKET_BAD,
                      out ? fds[k].fd : ARES_SOCKET_BAD);
    }
    for (Server& server : servers_) {
      if (server.channel && server.inFlight > 0) ares_process_fd(server.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
  }

  const std::vector<SoaQuery>& queries_;
  QueryLimits limits_;
  std::vector<Server> servers_;
  std::size_t inFlight_ = 0;
  AskOutcome outcome_;
};

}  // namespace

AskOutcome AresSoaAsker::ask(const std::vector<dns::ServerAddress>& servers, const std::vector<SoaQuery>& queries,
                             std::chrono::milliseconds time) {
  initAresOnce();
  const auto deadline = Clock::now() + time;
  Round round(servers, queries, limits_);
  return round.run(deadline);
}

}  // namespace vodarurer::propagation
