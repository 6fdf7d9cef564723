/*
 * Turns one snapshot of the daemon's progress into a single text. render appends family after
 * family to a local Families buffer and moves the text out at the end, so no state outlives a
 * call. What depends on the last tick sits under nested checks of optional values, and a check
 * that fails drops its families whole, headers included; the other families are written on each
 * call. slavesByReason runs inside those checks, with a verdict known to exist.
 */
#include "metrics/exposition.h"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "metrics/families.h"
#include "controller/diagnosis.h"

namespace vodarurer::metrics {

namespace {

// The count is kept as a double, so fractions survive: 1500 ms after the epoch gives 1.5.
double epochSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// How many slaves each reason keeps from being served, every reason
// present (a zero says the reason is gone); the reasons are a fixed set, so
// the label stays small.
void slavesByReason(Families& out, const dns::CoverageVerdict& verdict) {
  out.family("vodarurer_slaves_not_covered", "gauge",
             "Slave addresses the DNS server does not serve after the last tick, by reason.");
  for (const dns::CoverageReason reason : dns::kCoverageReasons) {
    std::size_t count = 0;
    // The break makes a slave count once for a reason however many of its gaps share it, but a
    // slave with gaps for two reasons counts under both: gaps A, A, B add 1 to A and 1 to B. The
    // samples can therefore sum to more than the number of slaves.
    for (const auto& slave : verdict.slaves) {
      for (const auto& gap : slave.gaps) {
        if (gap.reason == reason) {
          count++;
          break;
        }
      }
    }
    // Doubled braces are fmt's escape for the literal ones around the labels.
    out.sample("vodarurer_slaves_not_covered", count,
               fmt::format("{{reason=\"{}\"}}", labelValue(dns::coverageReasonName(reason))));
  }
}

}  // namespace

std::string render(const status::Progress& progress, std::string_view version, std::string_view commit) {
  Families out;
  out.family("vodarurer_build_info", "gauge", "Version and commit of the running program; always 1.");
  out.sample("vodarurer_build_info", 1,
             fmt::format("{{commit=\"{}\",version=\"{}\"}}", labelValue(commit), labelValue(version)));
  out.single("vodarurer_start_time_seconds", "gauge", "When the daemon started, in seconds since the epoch.",
             epochSeconds(progress.startedAt));
  out.single("vodarurer_interval_seconds", "gauge", "Seconds between two ticks.", progress.interval.count());
  out.single("vodarurer_ticks_total", "counter", "Ticks run since the daemon started.", progress.ticks);
  out.single("vodarurer_change_syncs_total", "counter",
             "Zone syncs run between ticks because what the zone listing reads changed.", progress.changeSyncs);

  if (const auto& tick = progress.lastTick) {
    out.single("vodarurer_tick_duration_seconds", "gauge", "How long the last tick took.", tick->duration.count());
    out.single("vodarurer_last_tick_timestamp_seconds", "gauge",
               "When the last tick ended, in seconds since the epoch.", epochSeconds(tick->finishedAt));
    // The flags below describe a listing, so they are written only when the tick has one to count.
    // int() turns each bool into 0 or 1; fmt would print true or false, which is no sample value.
    if (tick->localZones) {
      out.single("vodarurer_local_zones", "gauge", "Zones in the last listing.", *tick->localZones);
      out.single("vodarurer_listing_complete", "gauge", "1 when the last listing read everything it should have.",
                 int(tick->listingComplete));
      out.single("vodarurer_removals_held", "gauge", "1 when the last tick held removals back.",
                 int(tick->holdingRemovals));
      out.single("vodarurer_mass_removal_held", "gauge",
                 "1 when the last tick held removals back because too many zones vanished at once.",
                 int(tick->massRemovalHeld));
    }
    if (tick->slavesCoverage) {
      out.single("vodarurer_slaves_covered", "gauge",
                 "1 when the DNS server served every slave address after the last tick.",
                 int(tick->slavesCoverage->covered()));
      slavesByReason(out, *tick->slavesCoverage);
    }
  }
  out.single("vodarurer_zones_uploaded_total", "counter", "Zones the controller acknowledged in uploads.",
             progress.zonesUploaded);
  // With 50 zones in the upload and 20 done this gives 30; with no upload under way, 0.
  out.single("vodarurer_zones_pending_upload", "gauge", "Zones of the upload under way still to upload.",
             progress.upload ? progress.upload->total - progress.upload->done : 0);
  out.single("vodarurer_zones_removed_total", "counter", "Zones reported to the controller as removed.",
             progress.zonesRemoved);
  // Every kind from the start, at 0 until it happens: a rule on its
  // increase sees the first failure as a rise from 0, not as a new series.
  out.family("vodarurer_controller_errors_total", "counter", "Failed controller requests by short diagnosis.");
  // progress is const, so the zeros go into a copy. try_emplace leaves a count already there
  // alone, and a kind counted but not in the list is still written.
  std::map<std::string, std::uint64_t> failures = progress.controllerFailures;
  for (const auto& kind : controller::shortDiagnosisKinds()) failures.try_emplace(kind, 0);
  for (const auto& [kind, count] : failures) {
    out.sample("vodarurer_controller_errors_total", count, fmt::format("{{kind=\"{}\"}}", labelValue(kind)));
  }
  out.single("vodarurer_last_successful_sync_timestamp_seconds", "gauge",
             "When the last fully successful sync ended, in seconds since the epoch; 0 before the first.",
             progress.lastSync ? epochSeconds(*progress.lastSync) : 0.0);
  return out.take();
}

}  // namespace vodarurer::metrics
