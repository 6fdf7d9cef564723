#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/backend.h"
#include "dns/bind/config_reader.h"
#include "support/file_system.h"
#include "support/tagged_names.h"

// One reading of the configuration serves both the view selection and the
// listing, so that the two can never see different files (a file changed,
// or a read that failed once), and the listing costs one pass over the text.
namespace vodarurer::dns::bind {

// The view number of a zone outside any view; views count from 1.
inline constexpr std::uint32_t kNoView = 0;

struct ConfigScan {
  DetectedViews views;
  // The views' names, view number 1 first.
  std::vector<std::string> viewNames;
  // The zones, each tagged with its view's number.
  support::TaggedNames zones;
  bool incomplete = false;
  // What the reading read, for the watch of what the listing reads.
  WalkTrail trail;
  // What the view detection and the listing have to say, in that order.
  std::vector<std::string> detectionLog, listingLog;
};

// Reads the configuration once; the zones only when asked for.
ConfigScan scanConfiguration(const ServerView& view, const std::string& confPath, bool withZones);

}  // namespace vodarurer::dns::bind
