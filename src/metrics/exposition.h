#pragma once

#include <string>
#include <string_view>

#include "status/progress.h"

// The daemon's state in the Prometheus text exposition format, for node
// exporter's textfile collector.
namespace vodarurer::metrics {

// Every family with its HELP and TYPE lines. Gauges that have no value yet
// (no listing compared, coverage never checked) are left out rather than
// reported as zero; counters, each kind of controller failure included,
// start at zero.
std::string render(const status::Progress& progress, std::string_view version, std::string_view commit);

}  // namespace vodarurer::metrics
