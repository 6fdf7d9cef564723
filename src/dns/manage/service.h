#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/error.h"
#include "zonefile/soa_types.h"

namespace vodarurer::dns::manage {

// What a set-soa run did to one zone, filled as far as it got.
struct SOAResult {
  std::string Zone{};
  std::string File{};
  // Both 0 when the serial was not bumped.
  std::int64_t OldSerial = 0;
  std::int64_t NewSerial = 0;
  // Fields set, and requested fields the file does not hold: refresh,
  // retry, expire, minimum, then serial, then ttl.
  std::vector<std::string> Applied{};
  std::vector<std::string> Skipped{};
  bool Changed = false;
  bool DryRun = false;
};

struct SOAOutcome {
  SOAResult result;
  Status status;
};

struct SOAAllOutcome {
  std::vector<SOAResult> results;  // one per zone, failed ones included
  Status status;                   // names every zone that failed
};

// What a removal did with the zone's file.
struct ZoneRemoval {
  std::string Zone{};      // canonical
  std::string File{};      // the file its statement named; empty when it named none
  std::string SetAside{};  // where the file was moved; empty when it stayed or was missing
  // Zones whose statements still name the file: it stays where it is, for
  // them.
  std::vector<std::string> KeptFor{};
};

// Which zones an operation sees, and where adding or removing one writes.
enum class ZoneScope {
  // Only the zones zone management declared itself, in a place of its own
  // beside the server's configuration; zones are added there and removed
  // from there.
  managed,
  // Every zone the server's configuration declares, wherever it is written;
  // zones are added to and removed from the main configuration file itself.
  wholeConfiguration,
};

// Told how a long operation goes, for a progress bar; either may be empty.
struct ProgressWatch {
  // After each file the zone listing read: files so far, and their bytes.
  std::function<void(std::size_t files, std::size_t bytes)> reading;
  // After each zone of an operation on every zone: zones done, of how many.
  std::function<void(std::size_t done, std::size_t total)> zones;
};

// What the dns command line asks of zone management. Zones are passed as
// the administrator typed them; each operation validates and canonicalises
// them itself.
class Service {
 public:
  virtual ~Service() = default;

  virtual Status AddZone(const std::string& zone, const std::string& nsIP, std::int64_t ttl, ZoneScope scope) = 0;
  // Gives the new serial.
  virtual Result<std::int64_t> BumpSerial(const std::string& zone, ZoneScope scope) = 0;
  virtual Status CheckConf() = 0;
  virtual Status CheckZone(const std::string& zone) = 0;
  // The zones the server serves, in byte order. Problems are logged, not
  // returned.
  virtual std::vector<std::string> ListZones(const ProgressWatch& watch) = 0;
  virtual Status RNDC(const std::vector<std::string>& args) = 0;
  virtual Result<zonefile::SOAValues> ReadSOA(const std::string& zone, ZoneScope scope) = 0;
  virtual Status Reconfig() = 0;
  virtual Status ReloadZone(const std::string& zone) = 0;
  virtual Result<ZoneRemoval> RemoveZone(const std::string& zone, ZoneScope scope) = 0;
  virtual SOAOutcome SetSOA(const std::string& zone, const zonefile::SOAParams& params, ZoneScope scope,
                            bool dryRun) = 0;
  // SetSOA on every zone of ListZones; one zone's failure does not stop the
  // others.
  virtual SOAAllOutcome SetSOAAll(const zonefile::SOAParams& params, ZoneScope scope, bool dryRun,
                                  const ProgressWatch& watch) = 0;
};

}  // namespace vodarurer::dns::manage
