/*
 * Serves a reply body through a std::streambuf while holding it to a size limit. When the get area
 * is used up, underflow() calls fill(), which moves bytes from the response through raw_ into
 * out_. A failure looks like a plain end to the reader, so failure() has to be checked after
 * reading.
 */
#include "controller/reply.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/utf8.h"

namespace vodarurer::controller {

namespace {

constexpr std::size_t kReadChunk = 64 << 10;

}  // namespace

ReplyStream::ReplyStream(netx::Response& response, std::size_t limit, std::string url, bool repairUTF8)
    : response_(response), limit_(limit), url_(std::move(url)), repairUTF8_(repairUTF8) {}

bool ReplyStream::fill() {
  out_.clear();
  while (out_.empty() && !ended_) {
    // Never ask for more than one byte beyond the limit.
    std::size_t want = std::min(kReadChunk, limit_ + 1 - received_);
    std::size_t had = raw_.size();
    raw_.resize(had + want);
    auto n = response_.read(raw_.data() + had, want);
    raw_.resize(had + (n ? *n : 0));
    if (!n) {
      failure_ = n.error();
      ended_ = true;
    } else if (*n == 0) {
      ended_ = true;
    } else if ((received_ += *n) > limit_) {
      // With a limit of 10, the first read asks for 11 bytes: receiving 11 ends here, exactly 10
      // does not.
      failure_ = Error(fmt::format("response body exceeded limit for {} (limit={} bytes)", url_, limit_));
      overLimit_ = true;
      ended_ = true;
    }
    if (failure_) {
      // The failing chunk is dropped whole, even its bytes within the limit; out_ is still empty,
      // so fill() returns false.
      raw_.clear();
      break;
    }
    if (!repairUTF8_) {
      out_.swap(raw_);
    } else {
      // A character cut off at the chunk's end stays in raw_ until the next read completes it.
      raw_.erase(0, support::appendRepairedUTF8(out_, raw_, ended_));
    }
  }
  setg(out_.data(), out_.data(), out_.data() + out_.size());
  return !out_.empty();
}

ReplyStream::int_type ReplyStream::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!fill()) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

void ReplyStream::drain() {
  while (fill()) {
  }
}

Result<nlohmann::json> decodeLenient(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  support::appendRepairedUTF8(text, body, true);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("decode reply: ") + e.what());
  }
}

Result<std::string> readBodyWithLimit(netx::Response& response, std::size_t limit, const std::string& url) {
  ReplyStream stream(response, limit, url, false);
  std::string body;
  char buf[16 << 10];
  for (std::streamsize n; (n = stream.sgetn(buf, sizeof buf)) > 0;) body.append(buf, std::size_t(n));
  // sgetn() returns 0 on failure too, so without this check a partial body would pass as whole.
  if (stream.failure()) return fail(*stream.failure());
  return body;
}

}  // namespace vodarurer::controller
