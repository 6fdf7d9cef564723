/*
 * Splits http and https URLs into host and port through libcurl's URL parser, and classifies hosts
 * as addresses or loopback. Using the same parser as the transfer keeps both in agreement on which
 * host a URL names.
 */
#include "netx/url.h"

#include <curl/curl.h>

#include <cstdlib>

#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::netx {

CurlURL::CurlURL() : handle_(curl_url()) {}

CurlURL::~CurlURL() { curl_url_cleanup(static_cast<CURLU*>(handle_)); }

Status CurlURL::set(const std::string& url, unsigned int flags) {
  if (!handle_) return fail("out of memory");
  CURLUcode rc = curl_url_set(static_cast<CURLU*>(handle_), CURLUPART_URL, url.c_str(), flags);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return {};
}

// libcurl allocates the text, so it is copied into a string and then released with curl_free.
Result<std::string> CurlURL::get(int part, unsigned int flags) const {
  if (!handle_) return fail("out of memory");
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(static_cast<CURLU*>(handle_), CURLUPart(part), &raw, flags);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  std::string value = raw ? raw : "";
  curl_free(raw);
  return value;
}

Result<URLParts> parseURL(const std::string& url) {
  auto failure = [&](const Error& e) { return fail("parse " + support::quote(url) + ": " + e.message()); };
  CurlURL u;
  if (auto st = u.set(url); !st) return failure(st.error());
  auto scheme = u.get(CURLUPART_SCHEME);
  if (!scheme) return failure(scheme.error());
  if (*scheme != "https" && *scheme != "http") {
    return fail("parse " + support::quote(url) + ": unsupported protocol scheme " + support::quote(*scheme));
  }
  auto host = u.get(CURLUPART_HOST);
  if (!host) return failure(host.error());
  // The flag supplies the scheme's default when the URL names no port: 443 for https, 80 for http.
  auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return failure(port.error());

  URLParts parts;
  parts.host = std::move(*host);
  // libcurl returns IPv6 hosts in brackets; "[::1]" becomes "::1", the form that address parsing
  // and hostPort expect.
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  parts.port = std::strtol(port->c_str(), nullptr, 10);
  return parts;
}

bool isIPLiteral(std::string_view text) { return support::IPAddress::parse(text).has_value(); }

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  auto address = support::IPAddress::parse(host);
  if (!address) return false;
  // An IPv4 address sits in the last four bytes, so byte 12 is its first number and all of
  // 127.x.x.x counts as loopback.
  if (address->isV4()) return address->bytes()[12] == 127;
  static const auto kLoopbackV6 = support::IPAddress::parse("::1");
  return *address == *kLoopbackV6;
}

// Surrounding space is ignored; text that is not an address, such as an interface name or an empty
// string, gives nullopt.
std::optional<std::string> localAddressFor(std::string_view bindAddress) {
  std::string text(support::trimUnicodeSpace(bindAddress));
  if (isIPLiteral(text)) return text;
  return std::nullopt;
}

}  // namespace vodarurer::netx
