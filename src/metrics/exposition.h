#pragma once

#include <string>
#include <string_view>

#include "status/progress.h"

// The daemon's state in the Prometheus text exposition format, for node
// exporter's textfile collector.
namespace vodarurer::metrics {

// Every family with its HELP and TYPE lines. Families that have no value yet
// (no listing compared, coverage never checked, no controller failure) are
// left out rather than reported as zero.
std::string render(const status::Progress& progress, std::string_view version, std::string_view commit);

}  // namespace vodarurer::metrics
