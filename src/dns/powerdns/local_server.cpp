// The local pdns_server as the propagation check asks it: where the
// settings it runs with say it listens. Its zones live in a database, with
// no zone file to read a serial from.
#include "dns/powerdns/backend.h"
#include "dns/powerdns/ensure.h"
#include "dns/powerdns/listen_addresses.h"

namespace vodarurer::dns::powerdns {

namespace {

class PowerDNSServer final : public dns::LocalServer {
 public:
  explicit PowerDNSServer(std::vector<dns::ServerAddress> addresses) : addresses_(std::move(addresses)) {}

  std::vector<dns::ServerAddress> Addresses() override { return addresses_; }
  std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>&) override { return {}; }

 private:
  std::vector<dns::ServerAddress> addresses_;
};

}  // namespace

std::unique_ptr<dns::LocalServer> Backend::OpenLocalServer() {
  std::string path = FindPDNSConfPath(places_.confCandidates, system_.files);
  if (path.empty()) path = places_.defaultConfPath;
  const ServerReading how = reading(path);
  // A pdns.conf that cannot be read sets nothing: the server's defaults.
  auto settings = readEffectiveSettings(path, how);
  return std::make_unique<PowerDNSServer>(listenAddressesOf(settings ? *settings : settingsOf("", how.defaults)));
}

}  // namespace vodarurer::dns::powerdns
