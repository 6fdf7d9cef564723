// The local named as the propagation check asks it: where its configuration
// says it listens, and the serials of its zone files for the zones it gives
// none for.
#include <functional>

#include "dns/bind/backend.h"
#include "dns/bind/listen_addresses.h"
#include "dns/bind/zone_file_serials.h"

namespace vodarurer::dns::bind {

namespace {

class LocalNamed final : public dns::LocalServer {
 public:
  LocalNamed(const ServerView& view, std::string confPath, std::string activeView,
             std::function<std::vector<dns::ServerAddress>()> addresses)
      : view_(view), confPath_(std::move(confPath)), activeView_(std::move(activeView)), addresses_(std::move(addresses)) {}

  std::vector<dns::ServerAddress> Addresses() override { return addresses_(); }

  std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>& zones) override {
    return zoneFileSerials(view_, confPath_, activeView_, zones);
  }

 private:
  ServerView view_;
  std::string confPath_;
  std::string activeView_;
  std::function<std::vector<dns::ServerAddress>()> addresses_;
};

}  // namespace

std::unique_ptr<dns::LocalServer> Backend::OpenLocalServer() {
  named_.find();
  return std::make_unique<LocalNamed>(named_.view(), named_.confPath(), ActiveView, [this] { return listenAddresses(); });
}

// Read again only when the latest listing read something else than this
// reading did: a round follows its tick's listing, whose walk has just
// looked at every file, so a steady round reads nothing.
std::vector<dns::ServerAddress> Backend::listenAddresses() {
  const std::string confPath = named_.confPath();
  if (listenReading_ && listenReading_->from == ReadFrom{confPath, named_.places()} && listed_ &&
      listed_->from == listenReading_->from && listed_->trail == listenReading_->trail) {
    return listenReading_->addresses;
  }
  listenReading_.reset();
  WalkTrail trail;
  const auto readAt = system_.wallClock.now();
  auto addresses = readListenAddresses(named_.view(), confPath, &trail);
  if (!addresses) return {};
  // A file written within the second may yet change under the same status.
  if (trailSettled(trail, readAt)) {
    listenReading_ = ListenReading{.from = {confPath, named_.places()}, .trail = trailDigest(trail), .addresses = *addresses};
  }
  return std::move(*addresses);
}

}  // namespace vodarurer::dns::bind
