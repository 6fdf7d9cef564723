#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dns/local_server.h"
#include "propagation/soa_client.h"
#include "testutil/fake_clock.h"

namespace vodarurer::testutil {

// Servers that answer from a table at once, and a server that answers
// nothing, given up after one time-out of the fake clock.
class FakeAsker : public propagation::SoaAsker {
 public:
  explicit FakeAsker(FakeClock& clock) : clock_(clock) {}

  // What the server answers for the zone; a zone not set: the default.
  std::map<std::string, std::map<std::string, propagation::SoaAnswer>> answers;
  std::map<std::string, propagation::SoaAnswer> defaults;  // by server
  std::set<std::string> silent;                            // servers that answer nothing
  std::chrono::milliseconds timeout{2000};

  // Every query of every call, as "server zone".
  std::vector<std::vector<std::string>> calls;

  propagation::AskOutcome ask(const std::vector<dns::ServerAddress>& servers,
                              const std::vector<propagation::SoaQuery>& queries,
                              std::chrono::milliseconds time) override {
    propagation::AskOutcome out;
    out.answers.resize(queries.size());
    out.givenUp.assign(servers.size(), false);
    calls.emplace_back();
    bool waited = false;
    for (std::size_t i = 0; i < queries.size(); i++) {
      const std::string server = servers[queries[i].server].endpoint();
      if (silent.contains(server)) {
        // The first query times out; the rest are not asked.
        if (!out.givenUp[queries[i].server]) {
          out.answers[i] = {propagation::Reply::timedOut};
          out.sent++;
          calls.back().push_back(server + " " + queries[i].zone);
          if (!waited && timeout <= time) clock_.advance(timeout);
          waited = true;
        }
        out.givenUp[queries[i].server] = timeout <= time;
        continue;
      }
      out.sent++;
      calls.back().push_back(server + " " + queries[i].zone);
      out.answers[i] = answerOf(server, queries[i].zone);
    }
    return out;
  }

  void set(const dns::ServerAddress& server, const std::string& zone, propagation::SoaAnswer answer) {
    answers[server.endpoint()][zone] = answer;
  }
  void setAll(const dns::ServerAddress& server, propagation::SoaAnswer answer) { defaults[server.endpoint()] = answer; }

 private:
  propagation::SoaAnswer answerOf(const std::string& server, const std::string& zone) const {
    if (auto s = answers.find(server); s != answers.end()) {
      if (auto z = s->second.find(zone); z != s->second.end()) return z->second;
    }
    if (auto d = defaults.find(server); d != defaults.end()) return d->second;
    return {propagation::Reply::refused};
  }

  FakeClock& clock_;
};

class FakeLocal : public dns::LocalServer {
 public:
  std::vector<dns::ServerAddress> addresses{{"127.0.0.1", 53}};
  std::map<std::string, std::uint32_t> files;
  std::vector<std::vector<std::string>> fileReads;

  std::vector<dns::ServerAddress> Addresses() override { return addresses; }
  std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>& zones) override {
    fileReads.push_back(zones);
    std::map<std::string, std::uint32_t> out;
    for (const auto& zone : zones) {
      if (auto it = files.find(zone); it != files.end()) out.insert(*it);
    }
    return out;
  }
};

}  // namespace vodarurer::testutil
