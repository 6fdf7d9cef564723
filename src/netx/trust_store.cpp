/*
 * Chooses where TLS finds its authorities: the environment's choice if there is one, otherwise the
 * first known place that exists. The search gets its environment and existence test as functions;
 * systemTrustStore passes the real ones.
 */
#include "netx/trust_store.h"

#include <sys/stat.h>

#include <cstdlib>

namespace vodarurer::netx {

TrustStore findTrustStore(const std::function<const char*(const char*)>& getenv,
                          const std::function<bool(const std::string&)>& exists) {
  auto set = [&](const char* name) {
    const char* value = getenv(name);
    // An unset variable and an empty one both count as not set.
    return std::string(value ? value : "");
  };
  auto first = [&](const std::vector<std::string>& places) {
    for (const auto& place : places) {
      if (exists(place)) return place;
    }
    return std::string();
  };
  TrustStore store{set("SSL_CERT_FILE"), set("SSL_CERT_DIR")};
  // One variable is enough to skip the search, and its path is not tested for existence.
  if (!store.file.empty() || !store.dir.empty()) return store;
  store.file = first(kTrustBundles);
  if (store.file.empty()) store.dir = first(kTrustDirectories);
  return store;
}

TrustStore systemTrustStore() {
  return findTrustStore([](const char* name) { return std::getenv(name); },
                        [](const std::string& path) {
                          struct stat st {};
                          return ::stat(path.c_str(), &st) == 0;
                        });
}

}  // namespace vodarurer::netx
