#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/powerdns/pdnsutil_path.h"
#include "dns/coverage_verdict.h"
#include "dns/engine.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/ensure.h"
#include "dns/powerdns/restart.h"
#include "dns/powerdns/server_defaults.h"
#include "dns/powerdns/zone_facts.h"
#include "dns/server_lookup.h"
#include "support/checked_run.h"
#include "support/error.h"
#include "support/system.h"

// The engine for a server that runs the PowerDNS authoritative server. Its
// zones live in a database, so the listing asks PowerDNS's own tool,
// `pdnsutil list-all-zones`; the tool is looked for again whenever the one
// found before stops being usable, since it may be installed, moved or
// repaired while the agent runs. The slave settings live in pdns.conf
// (ensure.h), and the server takes them up only on a restart (restart.h).
namespace vodarurer::dns::powerdns {

// A listing or version query that takes longer than this is taken as hung,
// so that one stuck database cannot stop the daemon's loop for good.
inline constexpr std::chrono::seconds kPdnsutilDeadline{120};

// Where the engine looks for its program and its configuration: the real
// places by default, a test's own directory in tests.
struct Places {
  std::vector<std::string> pdnsutilCandidates = kPdnsUtilCandidates;
  std::vector<std::string> confCandidates = kPDNSConfCandidates;
  std::string defaultConfPath = kDefaultPDNSConfPath;
};

// The coverage of the slaves by the pdns.conf found.
struct PDNSCoverage {
  std::string path;  // the pdns.conf judged; empty when none was found
  CoverageVerdict verdict;
  // include-dir files that set managed keys after the block.
  std::vector<EffectiveSettings::IncludedFile> includedManaged;
};

class Backend : public dns::Engine {
 public:
  // Logs when no usable pdnsutil is found; the backend is built anyway.
  Backend(const std::vector<std::string>& excludeZones, std::string_view pdnsutilPath, const support::System& system,
          Places places = {});

  // The built-in exclusions followed by the configured ones.
  std::vector<std::string> ExcludeZones;

  Status HealthCheck() override;
  bool LastListingComplete() override;
  // Never fails: a pdnsutil that cannot run, fails, times out or prints a
  // line that cannot be read leaves the listing marked incomplete, so that
  // the agent holds removals.
  ZoneList ListLocalZones() override;
  // Nothing: PowerDNS takes up pdns.conf only when it restarts, which
  // ReloadAfterEdit does after an edit.
  void Reload() override {}

  EngineKind Kind() const override { return EngineKind::powerdns; }
  Status Validate() override;
  bool EnsureSlaves(const SlaveList& slaves) override;
  void ReloadAfterEdit() override;
  Result<bool> RemoveManagedBlock() override;
  // A restart either brings the edit up or puts the previous pdns.conf
  // back: no edit is left that the server does not run.
  bool ReloadPending() const override { return false; }
  CoverageVerdict CheckCoverage(const SlaveList& slaves, CoverageLog& log) override;
  std::shared_ptr<const support::WatchList> ListingSources() override { return sources_; }
  HealthReport Audit(const SlaveList& nodes) override;
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override;

  // Every zone the server has, whatever the exclusions.
  ZoneListing listAllZones();
  // What the server does for each slave, for every zone the daemon uploads
  // (coverage.h), from pdns.conf, its include-dir, what the running server
  // holds and the zones' kinds and metadata.
  PDNSCoverage checkCoverage(const SlaveList& slaves);

  // pdns_server's own check of the pdns.conf at the path, as the server
  // that reads it runs (ensure.h).
  Status checkConf(const std::string& confPath) const { return tools_.checkConf(confPath); }

  // pdnsutil's standard output, or its failure: in its own words after the
  // command (the first argument), unless the caller words it.
  Result<std::string> pdnsutil(const std::vector<std::string>& args,
                               const std::optional<support::RunWording>& wording = std::nullopt);

  // The configured path, PDNSUTIL_BINARY_PATH, the fixed candidates, then
  // PATH; every refused candidate is named in the error, one per line.
  Result<std::string> resolveBinary() const;
  // The program to run: the one found before while it is usable, else
  // whatever a new search finds, else the old path or the bare name.
  std::string resolvedBinaryPath();

 private:
  // After the restart: the server runs the edit, or it is put back.
  void restartOrUndo(const WrittenEdit& edit);
  // What the installed server uses for what pdns.conf does not set, asked once.
  const ServerDefaults& defaults();
  // How the server reads the pdns.conf at the path.
  ServerReading reading(const std::string& confPath);
  // What the listing about to run reads that a watch can follow.
  std::shared_ptr<const support::WatchList> readSources();
  // Names the include-dir files that set managed keys, once per change.
  void reportIncludedOverrides(const std::vector<EffectiveSettings::IncludedFile>& files, const std::string& confPath);
  // Says what an edit switched on lets in that the block cannot keep out.
  void reportSwitchedOn(const EnsureOutcome& ensured);

  std::string configuredBinaryPath_;
  support::System system_;
  Places places_;
  fileutil::RejectedContents rejected_;
  EnsureTools tools_;

  std::mutex mu_;  // guards binaryPath_ and listingIncomplete_
  std::string binaryPath_;
  bool listingIncomplete_ = false;

  std::shared_ptr<const support::WatchList> sources_ = std::make_shared<support::WatchList>();
  std::optional<WrittenEdit> pendingEdit_;
  std::string lastIncludedReport_;
  RestartMemory restartMemory_;
  std::optional<ServerDefaults> defaults_;
  // The running server, kept while it runs.
  ServerLookup server_;
};

// A usable program: its status can be read (following links), it is no
// directory, and one of its execute bits is set.
bool isExecutableFile(const support::FileSystem& files, std::string_view path);

std::unique_ptr<Backend> New(const std::vector<std::string>& excludeZones, std::string_view pdnsutilPath,
                             const support::System& system = {});

}  // namespace vodarurer::dns::powerdns
