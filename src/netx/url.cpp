#include "netx/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::netx {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStrDeleter {
  void operator()(char* s) const { curl_free(s); }
};

}  // namespace

Result<URLParts> parseURL(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  auto failure = [&](CURLUcode rc) {
    return fail("parse " + support::quote(url) + ": " + curl_url_strerror(rc));
  };
  if (!u) return fail("parse " + support::quote(url) + ": out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return failure(rc);
  }
  char* raw = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0); rc != CURLUE_OK) return failure(rc);
  std::unique_ptr<char, CurlStrDeleter> scheme(raw);
  if (std::string_view(scheme.get()) != "https" && std::string_view(scheme.get()) != "http") {
    return fail("parse " + support::quote(url) + ": unsupported protocol scheme " +
                support::quote(scheme.get()));
  }
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_HOST, &raw, 0); rc != CURLUE_OK) return failure(rc);
  std::unique_ptr<char, CurlStrDeleter> host(raw);
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT); rc != CURLUE_OK) {
    return failure(rc);
  }
  std::unique_ptr<char, CurlStrDeleter> port(raw);

  URLParts parts;
  parts.host = host.get();
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  parts.port = std::strtol(port.get(), nullptr, 10);
  return parts;
}

bool isIPLiteral(std::string_view text) {
  std::string s(text);
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::optional<std::string> localAddressFor(std::string_view bindAddress) {
  std::string text(support::trimUnicodeSpace(bindAddress));
  if (isIPLiteral(text)) return text;
  return std::nullopt;
}

}  // namespace vodarurer::netx
