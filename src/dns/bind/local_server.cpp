// The local named as the propagation check asks it: where its configuration
// says it listens, and the serials of its zone files for the zones it gives
// none for.
#include "dns/bind/backend.h"
#include "dns/bind/listen_addresses.h"
#include "dns/bind/zone_file_serials.h"

namespace vodarurer::dns::bind {

namespace {

class LocalNamed final : public dns::LocalServer {
 public:
  LocalNamed(const ServerView& view, std::string confPath, std::string activeView)
      : view_(view), confPath_(std::move(confPath)), activeView_(std::move(activeView)) {}

  std::vector<dns::ServerAddress> Addresses() override {
    auto addresses = readListenAddresses(view_, confPath_);
    return addresses ? std::move(*addresses) : std::vector<dns::ServerAddress>{};
  }

  std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>& zones) override {
    return zoneFileSerials(view_, confPath_, activeView_, zones);
  }

 private:
  ServerView view_;
  std::string confPath_;
  std::string activeView_;
};

}  // namespace

std::unique_ptr<dns::LocalServer> Backend::OpenLocalServer() {
  named_.find();
  return std::make_unique<LocalNamed>(named_.view(), named_.confPath(), ActiveView);
}

}  // namespace vodarurer::dns::bind
