#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "netx/http_client.h"
#include "support/error.h"

// Reading the controller's replies: bounded in size, taken as they arrive
// (a large zone list is never held whole beside its decoded form), and
// decoded as a lenient JSON decoder would, every invalid UTF-8 byte read as
// U+FFFD instead of failing the whole reply.
namespace vodarurer::controller {

// The body of one reply as a stream of at most `limit` bytes. A longer body
// ends the stream with the error "response body exceeded limit for <url>
// (limit=<n> bytes)" after no more than limit + 1 bytes were read; a read
// failure ends it with that failure.
class ReplyStream : public std::streambuf {
 public:
  ReplyStream(netx::Response& response, std::size_t limit, std::string url, bool repairUTF8);

  // What ended the stream before the end of the body, if anything.
  const std::optional<Error>& failure() const { return failure_; }
  bool overLimit() const { return overLimit_; }
  // Reads what is left (within the limit), so that a failure is seen even
  // when the reader stopped early and the connection can serve again.
  void drain();

 protected:
  int_type underflow() override;

 private:
  bool fill();

  netx::Response& response_;
  std::size_t limit_;
  std::string url_;
  bool repairUTF8_;
  std::size_t received_ = 0;
  bool ended_ = false;
  bool overLimit_ = false;
  std::optional<Error> failure_;
  std::string raw_;      // bytes read and not yet passed on (a cut-off character)
  std::string out_;      // what the reader gets
};

// Decodes a small reply, invalid UTF-8 read as U+FFFD; the error reads
// "decode reply: <parser's reason>".
Result<nlohmann::json> decodeLenient(std::string_view body);

// The whole body when it holds at most limit bytes: the start of an error
// page, for its diagnosis.
Result<std::string> readBodyWithLimit(netx::Response& response, std::size_t limit, const std::string& url);

}  // namespace vodarurer::controller
