/*
 * Picks the validators out of a response and turns them into the headers of a later request, an
 * empty string standing for one that is absent or unfit to send.
 */
#include "controller/conditional.h"

#include <algorithm>
#include <optional>

namespace vodarurer::controller {

namespace {

constexpr std::size_t kValidatorLimit = 1024;

std::string sendableOrEmpty(const std::optional<std::string>& value) {
  if (!value || value->size() > kValidatorLimit) return "";
  // Taken as unsigned char, bytes from 0x80 up count as printable; a tab or line break empties the
  // whole value.
  const bool printable =
      std::all_of(value->begin(), value->end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  return printable ? *value : "";
}

}  // namespace

std::vector<netx::Header> conditionalHeaders(const Validators& since) {
  std::vector<netx::Header> headers;
  if (!since.etag.empty()) headers.push_back({"If-None-Match", since.etag});
  if (!since.lastModified.empty()) headers.push_back({"If-Modified-Since", since.lastModified});
  return headers;
}

Validators validatorsOf(const netx::Response& response) {
  return {sendableOrEmpty(response.Header("ETag")), sendableOrEmpty(response.Header("Last-Modified"))};
}

}  // namespace vodarurer::controller
