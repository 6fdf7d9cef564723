#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/error.h"
#include "support/system.h"

// The hosting panel of this host and the account that owns each domain,
// read from the panel's own records: cPanel's and DirectAdmin's owner files
// and Plesk's database through its command-line tool.
namespace vodarurer::panel {

// The one value for "unknown", as a panel name and as an owner.
inline constexpr std::string_view kUnknown = "N/A";

inline constexpr std::string_view kCPanel = "cPanel";
inline constexpr std::string_view kDirectAdmin = "DirectAdmin";
inline constexpr std::string_view kPlesk = "Plesk";

inline constexpr std::array<std::string_view, 2> kCPanelMarkers = {"/usr/local/cpanel", "/var/cpanel"};
inline constexpr std::array<std::string_view, 1> kDirectAdminMarkers = {"/usr/local/directadmin"};
inline constexpr std::array<std::string_view, 2> kPleskMarkers = {"/usr/sbin/plesk", "/usr/local/psa"};

inline constexpr const char* kCPanelUserDomains = "/etc/userdomains";
inline constexpr const char* kDirectAdminDomainOwners = "/etc/virtual/domainowners";
inline constexpr const char* kPleskBinary = "/usr/sbin/plesk";

// Every domain with the login of the client that owns it.
inline constexpr const char* kPleskOwnerQuery =
    "SELECT d.name, c.login\n"
    "\t\t\t   FROM domains d\n"
    "\t\t\t   JOIN clients c ON d.cl_id = c.id;";
// The query's bound: the panel's database tool normally answers in well
// under a second; a hung one must not stall the agent's loop for long.
inline constexpr std::chrono::seconds kPleskTimeout{60};

// Lower-cased domain -> owner.
using OwnerTable = std::unordered_map<std::string, std::string>;

// "cPanel", "DirectAdmin", "Plesk" or "N/A", by the panel's installation
// paths among the files, first match wins.
std::string Detect(const support::FileSystem& files = support::systemFileSystem());
// The owner of the zone in the panel's records, or "N/A".
std::string FindOwner(std::string_view zone, const std::string& panel);

// Plesk's owner table, built by running its tool and kept, also when it
// came out empty. When a list of zones holds one the kept table does not,
// the tool runs again, once for the whole list, so that a domain created
// after the table was built gets its owner; a run that fails keeps the last
// good table. The tool is checked before every run (trusted_program.h); one
// that fails the safety checks is never run again, which is logged once.
// The system's file system tells what the tool is, its runner runs it.
class PleskOwners {
 public:
  explicit PleskOwners(std::string binary, const support::System& system = {})
      : binary_(std::move(binary)), system_(system) {}
  std::shared_ptr<const OwnerTable> tableFor(const std::vector<std::string>& zones);

 private:
  // The tool's table; nothing when it is refused or fails.
  std::optional<OwnerTable> query();

  std::string binary_;
  support::System system_;
  std::mutex mu_;
  bool refused_ = false;
  std::shared_ptr<const OwnerTable> table_;
};

// Where the owner records are and what reads them; the defaults are the
// panels' own paths on the machine.
struct OwnerSources {
  std::string cpanelFile = kCPanelUserDomains;
  std::string directAdminFile = kDirectAdminDomainOwners;
  const support::FileSystem* files = &support::systemFileSystem();  // holds the two owner files
  std::function<std::shared_ptr<const OwnerTable>(const std::vector<std::string>& zones)> plesk;  // default: loadPleskOwners
};

// The panels' own records as the system holds them: the owner files among
// its files, Plesk's tool run by its runner, with a table of their own that
// is kept for as long as any copy of the sources is.
OwnerSources ownerSourcesOf(const support::System& system);

// The panel's owner table for the zones; nullptr when the panel is unknown
// or its file cannot be read.
std::shared_ptr<const OwnerTable> ownerTableFor(const std::string& panel, const std::vector<std::string>& zones,
                                                const OwnerSources& sources = {});
// The zone's owner in the table (nullptr: none): the zone trimmed, lower-
// cased and without one trailing dot; "N/A" when absent or empty.
std::string lookupOwner(const OwnerTable* table, std::string_view zone);
// The longest owner sent as written; an account name of any panel is far
// shorter.
inline constexpr std::size_t kMaxOwnerBytes = 255;

// The owner a record gives, trimmed; "N/A" when it gives none. Every owner
// the program sends passes through here, and one rule holds for them all:
// the panels' files and tools are written from their users' input, so an
// owner is sent as written only when it is valid UTF-8 of at most
// kMaxOwnerBytes made of printable characters (letters, marks, numbers,
// punctuation, symbols, the space); anything else (a NUL, an escape
// sequence, a direction override, a huge value) is no account name, and
// "N/A" is sent instead.
std::string knownOwner(std::string_view recorded);

// A file of "domain<sep>owner" lines; nothing when it cannot be opened.
std::optional<OwnerTable> loadMapFromKV(const std::string& path, char separator,
                                        const support::FileSystem& files = support::systemFileSystem());
// The process-wide Plesk table (of kPleskBinary) for the zones.
std::shared_ptr<const OwnerTable> loadPleskOwners(const std::vector<std::string>& zones);
// Lines of white-space-separated fields: domain, owner, anything else.
OwnerTable parseTwoColumnOutput(std::string_view text);

}  // namespace vodarurer::panel
