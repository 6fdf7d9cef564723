#include "dns/local_server.h"

#include <fmt/format.h>

namespace vodarurer::dns {

std::string ServerAddress::endpoint() const {
  if (ip.find(':') == std::string::npos) return fmt::format("{}:{}", ip, port);
  return fmt::format("[{}]:{}", ip, port);
}

std::string ServerAddress::shown() const { return port == kDnsPort ? ip : endpoint(); }

}  // namespace vodarurer::dns
