#pragma once

#include <set>
#include <string>
#include <vector>

// The shipped alert rules (monitoring/vodarurer-alerts.yml) run by promtool
// on what a metrics file holds: every sample becomes a series of one server
// (instance "a") that keeps its value for half an hour, time enough for any
// rule's "for", and the alerts asked about are evaluated at its end. Rules
// that compare with the time of day mean nothing on such a series; those
// that compare the samples with each other do.
namespace vodarurer::testutil {

struct FiringAlerts {
  std::set<std::string> names;  // of the alerts asked about, those that fire
  std::string failure;          // promtool's output when it could not tell; empty otherwise
};

FiringAlerts firingAlerts(const std::string& metricsText, const std::vector<std::string>& alerts);

}  // namespace vodarurer::testutil
