#include "status/snapshot.h"

#include <nlohmann/json.hpp>

#include "propagation/status_member.h"
#include "status/rfc3339.h"
#include "support/textfmt.h"

namespace vodarurer::status {

namespace {

using nlohmann::json;

// One wording for a member that is missing, of the wrong kind or out of range.
Error badMember(const char* key) { return Error("status file has no valid " + support::quote(key)); }

// Each reader leaves `out` alone when the member is absent, and fails when
// it is there but not of its kind.
Status readTime(const json& j, const char* key, std::optional<TimePoint>& out) {
  // A JSON null counts as present, so it fails the kind check below instead of passing for an
  // absent member.
  auto it = j.find(key);
  if (it == j.end()) return {};
  if (!it->is_string()) return std::unexpected(badMember(key));
  auto when = parseRfc3339(it->get<std::string>());
  if (!when) return std::unexpected(badMember(key));
  // Assigned only after the parse succeeded, so a failure leaves the caller's value untouched.
  out = when;
  return {};
}

Status readBool(const json& j, const char* key, std::optional<bool>& out) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  // Only JSON true and false pass; 0, 1 and "true" are refused.
  if (!it->is_boolean()) return std::unexpected(badMember(key));
  out = it->get<bool>();
  return {};
}

Status readCount(const json& j, const char* key, std::optional<std::size_t>& out) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  // The parser stores whole numbers without a minus sign as unsigned, so 0 and 42 pass while -1
  // and 3.0 are refused.
  if (!it->is_number_unsigned()) return std::unexpected(badMember(key));
  out = it->get<std::size_t>();
  return {};
}

Status readText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  if (!it->is_string()) return std::unexpected(badMember(key));
  // An empty string in the file ends up the same as an absent member here, since `out` has no
  // separate state for absence.
  out = it->get<std::string>();
  return {};
}

Status readCoverage(const json& j, const char* key, std::optional<dns::CoverageVerdict>& out) {
  auto it = j.find(key);
  if (it == j.end()) return {};
  out = dns::coverageFromJson(*it);
  if (!out) return std::unexpected(badMember(key));
  return {};
}

}  // namespace

Result<Snapshot> readSnapshot(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail("status file is not JSON");
  if (!j.is_object()) return fail("status file is not a JSON object");
  Snapshot s;

  std::optional<TimePoint> updated;
  if (auto st = readTime(j, "updated_at", updated); !st) return std::unexpected(st.error());
  if (!updated) return std::unexpected(badMember("updated_at"));
  s.updatedAt = *updated;
  auto pid = j.find("pid");
  if (pid == j.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() == 0 ||
      pid->get<std::uint64_t>() > std::uint64_t(1) << 22) {
    return std::unexpected(badMember("pid"));
  }
  s.pid = long(pid->get<std::uint64_t>());
  std::optional<std::size_t> interval;
  if (auto st = readCount(j, "interval_seconds", interval); !st) return std::unexpected(st.error());
  if (!interval || *interval == 0) return std::unexpected(badMember("interval_seconds"));
  s.interval = std::chrono::seconds(*interval);

  for (Status st : {readText(j, "version", s.version), readTime(j, "started_at", s.startedAt),
                    readText(j, "backend", s.backend), readCount(j, "local_zones", s.localZones),
                    readBool(j, "listing_complete", s.listingComplete),
                    readBool(j, "holding_removals", s.holdingRemovals),
                    readBool(j, "mass_removal_held", s.massRemovalHeld),
                    readBool(j, "listing_quiet", s.listingQuiet),
                    readBool(j, "slaves_covered", s.slavesCovered), readCoverage(j, "slaves_coverage", s.slavesCoverage),
                    readTime(j, "last_sync_at", s.lastSync),
                    readText(j, "last_controller_error", s.lastControllerError),
                    readTime(j, "last_controller_error_at", s.lastControllerErrorAt),
                    readCount(j, "zones_pending_upload", s.pendingUploads), readText(j, "activity", s.activity)}) {
    if (!st) return std::unexpected(st.error());
  }
  if (auto member = j.find(propagation::kStatusKey); member != j.end()) {
    auto checked = propagation::readStatusMember(*member);
    if (!checked) return std::unexpected(checked.error());
    s.propagation = std::move(*checked);
  }
  return s;
}

}  // namespace vodarurer::status
