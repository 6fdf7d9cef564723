#pragma once

#include <string>
#include <vector>

#include "netx/http_client.h"

// Conditional requests: what a reply says of its own version ("ETag",
// "Last-Modified"), kept to ask the next time whether it changed
// (If-None-Match, If-Modified-Since), so that an unchanged answer comes back
// as a bodiless 304 Not Modified.
namespace vodarurer::controller {

struct Validators {
  std::string etag;
  std::string lastModified;

  bool empty() const { return etag.empty() && lastModified.empty(); }
};

// The headers that ask whether the reply changed since; none for empty
// validators. Both are sent when both are known, as RFC 9110 advises: a
// server that knows ETags judges by them.
std::vector<netx::Header> conditionalHeaders(const Validators& since);

// The validators of a response. A value that cannot be sent back as it came
// (a control character, over 1 KiB) is dropped, so that a reply can never
// shape a later request's headers.
Validators validatorsOf(const netx::Response& response);

// One conditional exchange: what was asked, and what the reply said.
struct Conditional {
  Validators asked;
  Validators received;  // of a 2xx reply
  bool notModified = false;
  // Asks every cache on the way for the controller's own answer
  // (Cache-Control: no-cache).
  bool pastCaches = false;
};

}  // namespace vodarurer::controller
