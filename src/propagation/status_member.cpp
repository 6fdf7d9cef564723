/*
 * Writes a Summary as the JSON member of the status file and reads it back. statusMember leaves
 * optional values out when they are empty, and readStatusMember takes an absent key as "keep the
 * default", so the two must agree on key names and kinds. Reading goes through Members, which
 * notes a failure instead of returning it at each call; the reader therefore asks for the members
 * one after another and checks once at the end. Array elements get a Members of their own, whose
 * failure is passed up to the outer one.
 */
#include "propagation/status_member.h"

#include <limits>

#include "status/rfc3339.h"
#include "support/textfmt.h"

namespace vodarurer::propagation {

namespace {

using nlohmann::json;

json countsJson(const StateCounts& counts) {
  json out = json::object();
  // Zero counts are written too, unlike in the status line.
  for (auto state : kPairStates) out[std::string(stateKey(state))] = countOf(counts, state);
  return out;
}

Error bad(const std::string& what) { return Error("status file has no valid " + support::quote(what)); }

// Readers of one member each: absent leaves the value as it is (unless
// required), present but of another kind fails.
class Members {
 public:
  Members(const json& object, std::string path) : object_(object), path_(std::move(path)) {}

  bool ok() const { return !failed_; }
  // Call only after ok() has returned false: it dereferences failed_.
  Error error() const { return bad(path_ + "." + *failed_); }

  // Returns null both for an absent key and for a value of the wrong kind, but only the latter
  // sets failed_. The callers need no other distinction, as they leave their output alone either
  // way.
  const json* find(const char* key, bool (json::*is)() const) {
    auto it = object_.find(key);
    if (it == object_.end()) return nullptr;
    if (!((*it).*is)()) {
      // A later failure replaces an earlier one, so the error names the last bad member met.
      failed_ = key;
      return nullptr;
    }
    return &*it;
  }
  void text(const char* key, std::string& out) {
    if (auto j = find(key, &json::is_string)) out = j->get<std::string>();
  }
  void count(const char* key, std::size_t& out) {
    if (auto j = find(key, &json::is_number_unsigned)) out = j->get<std::size_t>();
  }
  template <class T>
  void number(const char* key, std::optional<T>& out) {
    // The unsigned test turns away negative numbers and fractions such as 5.0.
    auto j = find(key, &json::is_number_unsigned);
    if (!j) return;
    // Checked before narrowing: as a 32-bit serial, 4294967296 would otherwise become 0.
    if (j->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max())) {
      failed_ = key;
      return;
    }
    out = T(j->get<std::uint64_t>());
  }
  void seconds(const char* key, double& out) {
    if (auto j = find(key, &json::is_number)) out = j->get<double>();
  }
  void flag(const char* key, bool& out) {
    if (auto j = find(key, &json::is_boolean)) out = j->get<bool>();
  }
  void time(const char* key, std::optional<WallTime>& out) {
    auto j = find(key, &json::is_string);
    if (!j) return;
    if (auto when = status::parseRfc3339(j->get<std::string>())) {
      out = when;
    } else {
      failed_ = key;
    }
  }
  void time(const char* key, WallTime& out) {
    // Reads into an optional first, so that an absent or unreadable time leaves the caller's value
    // untouched.
    std::optional<WallTime> when;
    time(key, when);
    if (when) out = *when;
  }
  void counts(const char* key, StateCounts& out) {
    auto j = find(key, &json::is_object);
    if (!j) return;
    for (auto state : kPairStates) {
      auto it = j->find(stateKey(state));
      // A state missing from the object keeps its count; keys that match no known state are not
      // looked at.
      if (it == j->end()) continue;
      if (!it->is_number_unsigned()) failed_ = key;
      if (it->is_number_unsigned()) countOf(out, state) = it->get<std::size_t>();
    }
  }
  void state(const char* key, PairState& out) {
    auto j = find(key, &json::is_string);
    if (!j) return;
    for (auto state : kPairStates) {
      if (stateKey(state) == j->get<std::string>()) {
        out = state;
        return;
      }
    }
    // Reached when the text matches no known state, which fails the member rather than picking a
    // default.
    failed_ = key;
  }
  // Each element of an array of objects.
  template <class Read>
  void each(const char* key, Read read) {
    auto j = find(key, &json::is_array);
    // Stops at the first bad element, and reads none if an earlier member has already failed.
    for (std::size_t i = 0; j && i < j->size() && ok(); i++) {
      if (!(*j)[i].is_object()) {
        failed_ = key;
        return;
      }
      Members element((*j)[i], path_ + "." + key);
      read(element);
      // Puts the array's key before the element's: a bad "since" in "problems" becomes
      // "problems.since", without the element's index.
      if (!element.ok()) failed_ = std::string(key) + "." + *element.failed_;
    }
  }

 private:
  const json& object_;
  std::string path_;
  std::optional<std::string> failed_;
};

}  // namespace

json statusMember(const Summary& s) {
  json out = {{"zones", s.zones},
              {"pairs", countsJson(s.pairs)},
              {"problem_zones", s.problemZones},
              {"local_source", s.localSource}};
  if (s.checkedAt) out["checked_at"] = status::rfc3339(*s.checkedAt);
  // A negative lag is written as 0, since the reader accepts unsigned numbers only.
  if (s.worstLag) out["worst_lag_seconds"] = std::uint64_t(std::max<std::int64_t>(s.worstLag->count(), 0));
  // Set to an array up front, so that a summary without slaves writes [] and not a missing key.
  out["slaves"] = json::array();
  for (const auto& slave : s.slaves) {
    json j = {{"slave", slave.slave}, {"reachable", slave.reachable}, {"zones", countsJson(slave.zones)}};
    if (slave.unreachableSince) j["unreachable_since"] = status::rfc3339(*slave.unreachableSince);
    if (!slave.why.empty()) j["why"] = slave.why;
    out["slaves"].push_back(std::move(j));
  }
  out["problems"] = json::array();
  for (const auto& p : s.problems) {
    json j = {{"zone", p.zone}, {"slave", p.slave}, {"state", stateKey(p.state)}, {"since", status::rfc3339(p.since)}};
    if (p.serial) j["serial"] = *p.serial;
    if (p.localSerial) j["local_serial"] = *p.localSerial;
    if (!p.reason.empty()) j["reason"] = p.reason;
    out["problems"].push_back(std::move(j));
  }
  out["latest"] = json::array();
  for (const auto& p : s.latest) {
    out["latest"].push_back(
        {{"zone", p.zone}, {"slave", p.slave}, {"seconds", p.seconds}, {"at", status::rfc3339(p.at)}});
  }
  return out;
}

Result<Summary> readStatusMember(const json& member) {
  if (!member.is_object()) return fail(bad(kStatusKey));
  Summary s;
  Members m(member, kStatusKey);
  m.time("checked_at", s.checkedAt);
  m.count("zones", s.zones);
  m.counts("pairs", s.pairs);
  m.count("problem_zones", s.problemZones);
  // Read as a signed 64-bit number, so a value above that type's maximum fails instead of turning
  // negative as seconds.
  std::optional<std::int64_t> lag;
  m.number("worst_lag_seconds", lag);
  if (lag) s.worstLag = std::chrono::seconds(*lag);
  m.text("local_source", s.localSource);
  m.each("slaves", [&](Members& e) {
    // The reference stays valid during the callback because nothing is added to the vector until
    // the next element.
    SlaveSummary& slave = s.slaves.emplace_back();
    e.text("slave", slave.slave);
    e.flag("reachable", slave.reachable);
    e.time("unreachable_since", slave.unreachableSince);
    e.text("why", slave.why);
    e.counts("zones", slave.zones);
  });
  m.each("problems", [&](Members& e) {
    ProblemPair& p = s.problems.emplace_back();
    e.text("zone", p.zone);
    e.text("slave", p.slave);
    e.state("state", p.state);
    e.time("since", p.since);
    e.number("serial", p.serial);
    e.number("local_serial", p.localSerial);
    e.text("reason", p.reason);
  });
  m.each("latest", [&](Members& e) {
    Propagation& p = s.latest.emplace_back();
    e.text("zone", p.zone);
    e.text("slave", p.slave);
    e.seconds("seconds", p.seconds);
    e.time("at", p.at);
  });
  // The one check for the calls above; on failure the partly filled summary is dropped.
  if (!m.ok()) return fail(m.error());
  return s;
}

}  // namespace vodarurer::propagation
