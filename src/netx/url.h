#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vodarurer::netx {

struct URLParts {
  std::string host;  // without the brackets of an IPv6 literal
  long port = 0;     // the scheme's default when the URL names none
};

// One libcurl URL handle, the only way the program parses URLs.
class CurlURL {
 public:
  CurlURL();
  ~CurlURL();
  CurlURL(const CurlURL&) = delete;
  CurlURL& operator=(const CurlURL&) = delete;

  // Parses the URL; flags are libcurl's CURLU_* set flags. The error is
  // libcurl's reason.
  Status set(const std::string& url, unsigned int flags = 0);
  // One part (CURLUPART_*), or libcurl's reason why there is none.
  Result<std::string> get(int part, unsigned int flags = 0) const;

 private:
  void* handle_;
};

// Parses an absolute http or https URL with libcurl's parser. The error
// reads: parse "<url>": <reason>.
Result<URLParts> parseURL(const std::string& url);

// A literal IPv4 address in dotted-decimal form or a literal IPv6 address.
bool isIPLiteral(std::string_view text);

// "localhost" or a literal loopback address (127.0.0.0/8, ::1, or an
// IPv4-mapped loopback address).
bool isLoopbackHost(std::string_view host);

// The bind address trimmed of white space when what remains is a literal
// IPv4 or IPv6 address; nothing otherwise (an unusable bind address is
// ignored, not reported).
std::optional<std::string> localAddressFor(std::string_view bindAddress);

}  // namespace vodarurer::netx
