/*
 * Finds pdnsutil, runs it and turns its output into the zone list. The path is searched for at
 * construction and kept in binaryPath_; each pdnsutil call goes through resolvedBinaryPath, which
 * searches again once that file stops being executable. A listing runs from ListLocalZones through
 * listAllZones and pdnsutil to the parser, and the exclusions are applied last. Failures there end
 * up in listingIncomplete_, which LastListingComplete reports for the latest listing.
 */
#include "dns/powerdns/backend.h"

#include <cstdlib>

#include <fmt/format.h>

#include "dns/exclude.h"
#include "dns/powerdns/running_server.h"
#include "logging/logging.h"
#include "support/checked_run.h"
#include "support/textfmt.h"
#include "support/trusted_program.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

std::string envBinaryPath() {
  const char* value = std::getenv("PDNSUTIL_BINARY_PATH");
  return value ? support::trimmed(value) : "";
}

}  // namespace

bool isExecutableFile(const support::FileSystem& files, std::string_view rawPath) {
  const std::string path = support::trimmed(rawPath);
  if (path.empty()) return false;
  auto info = files.stat(path);
  // Any one execute bit will do, whoever it is for: 0744 & 0111 leaves 0100 and passes, 0644
  // leaves 0 and does not.
  return info && info->kind != support::FileInfo::Kind::directory && (info->attributes.mode & 0111) != 0;
}

Backend::Backend(const std::vector<std::string>& excludeZones, std::string_view pdnsutilPath,
                 const support::System& system, Places places)
    : ExcludeZones(mergeExcluded(excludeZones)),
      configuredBinaryPath_(support::trimmed(pdnsutilPath)),
      system_(system),
      places_(std::move(places)),
      tools_(systemEnsureTools(system, rejected_,
                               [this](const std::string& confPath) {
                                 // server_ is declared after tools_ and so built after it. This
                                 // callback may therefore run only once construction is over, not
                                 // from inside systemEnsureTools.
                                 return runningServer(server_, confPath, defaults()).runsAs;
                               })),
      server_(system, EngineKind::powerdns) {
  // Edits must look for pdns.conf in the same places as the audit does.
  tools_.confCandidates = places_.confCandidates;
  tools_.defaultConfPath = places_.defaultConfPath;
  // A failed search leaves binaryPath_ empty; isExecutableFile refuses an empty path, so the first
  // pdnsutil call searches again.
  auto found = resolveBinary();
  if (!found) {
    logging::print("[pdns] unable to resolve pdnsutil binary at startup: {}", found.error().message());
    return;
  }
  binaryPath_ = *found;
}

// Before the engine is activated: a configured pdnsutil that cannot be
// used is said, and a first listing has run.
Status Backend::Validate() {
  if (!configuredBinaryPath_.empty()) {
    if (auto st = system_.files.stat(configuredBinaryPath_); !st) {
      logging::print("[dns-manager] warning: configured pdnsutil path {} is not currently usable: {}",
                     support::logQuoted(configuredBinaryPath_), support::logText(st.error().message()));
    }
  }
  // The zones are discarded here; what remains is the completeness flag and sources_. A failed
  // listing does not make Validate fail.
  ListLocalZones();
  return {};
}

Result<std::string> Backend::resolveBinary() const {
  std::vector<std::string> candidates;
  if (!configuredBinaryPath_.empty()) candidates.push_back(configuredBinaryPath_);
  const std::string env = envBinaryPath();
  if (!env.empty()) candidates.push_back(env);
  candidates.insert(candidates.end(), places_.pdnsutilCandidates.begin(), places_.pdnsutilCandidates.end());

  std::vector<std::string> reasons;
  for (const auto& candidate : candidates) {
    // A relative path would depend on the working directory. This holds for the environment's path
    // as much as for the configured one.
    if (!candidate.starts_with('/')) {
      reasons.push_back("configured pdnsutil path must be absolute: " + candidate);
      continue;
    }
    // Whoever set the environment is not root's configuration: the program
    // it names runs only when nobody but root can change it.
    if (candidate == env) {
      // The match is by text, so a configured or fixed candidate spelled like the variable has to
      // pass this check too.
      if (auto trusted = support::checkRootsProgram(candidate, system_.files); !trusted) {
        reasons.push_back(trusted.error().message());
        continue;
      }
    }
    if (isExecutableFile(system_.files, candidate)) return candidate;
    reasons.push_back("not executable or missing: " + candidate);
  }
  // PATH is the last resort, tried only after every listed candidate was refused.
  auto inPath = system_.runner.lookPath("pdnsutil");
  if (!inPath) {
    reasons.push_back(inPath.error().message());
  } else if (isExecutableFile(system_.files, *inPath)) {
    return *inPath;
  } else {
    reasons.push_back("found via PATH but not executable: " + *inPath);
  }
  return fail(support::join(reasons, "\n"));
}

std::string Backend::resolvedBinaryPath() {
  // The lock is held through the search, so resolveBinary must not take mu_ itself: a std::mutex
  // cannot be locked twice by one thread.
  std::lock_guard lock(mu_);
  if (isExecutableFile(system_.files, binaryPath_)) return binaryPath_;
  auto found = resolveBinary();
  if (!found) {
    logging::print("[pdns] pdnsutil binary not currently available: {}", found.error().message());
    // binaryPath_ is left as it was, so the next call searches again.
    return support::trimmed(binaryPath_).empty() ? "pdnsutil" : binaryPath_;
  }
  if (*found != binaryPath_) logging::print("[pdns] using pdnsutil binary: {}", support::logText(*found));
  binaryPath_ = *found;
  return binaryPath_;
}

Status Backend::HealthCheck() {
  // This searches afresh instead of trusting the stored path, so a candidate earlier in the order
  // can replace a later one that still works.
  auto found = resolveBinary();
  if (!found) return failWrap("resolve pdnsutil", found.error());
  auto version = system_.runner.run(*found, {"--version"},
                                    {.deadline = kPdnsutilDeadline, .capture = support::Capture::stdoutOnly});
  if (!version.ok() || version.timedOut) {
    return failWrap(fmt::format("execute pdnsutil at {}", support::quote(*found)),
                    support::runFailure(version, kPdnsutilDeadline));
  }
  // Taken only after the run, so that a slow pdnsutil does not block other users of mu_ for up to
  // 120 s. The path is stored only once the program has answered.
  std::lock_guard lock(mu_);
  binaryPath_ = *found;
  return {};
}

bool Backend::LastListingComplete() {
  std::lock_guard lock(mu_);
  return !listingIncomplete_;
}

ZoneList Backend::ListLocalZones() {
  {
    // The lock ends with this block because the listing reaches resolvedBinaryPath, which takes
    // mu_ too; holding it across the call would deadlock.
    std::lock_guard lock(mu_);
    listingIncomplete_ = false;
  }
  sources_ = readSources();
  ZoneListing listing = listAllZones();
  // A line too long to read may have been a zone: what was read is still
  // listed, but nothing may be taken as removed.
  if (listing.failure) {
    std::lock_guard lock(mu_);
    listingIncomplete_ = true;
  }
  // Filtering comes last so that listAllZones can still give callers the excluded zones.
  return filterExcluded(listing.zones, ExcludeZones);
}

ZoneListing Backend::listAllZones() {
  auto output = pdnsutil({"list-all-zones"});
  // The failure is what tells a listing that could not be made from a server without zones; both
  // have an empty zone list.
  if (!output) return {.zones = {}, .failure = output.error()};
  return readZoneListing(*output);
}

Result<std::string> Backend::pdnsutil(const std::vector<std::string>& args,
                                     const std::optional<support::RunWording>& wording) {
  // Data on standard output, complaints on standard error: the bind
  // backend logs there even when all goes well.
  auto run = system_.runner.run(resolvedBinaryPath(), args,
                                {.deadline = kPdnsutilDeadline, .capture = support::Capture::separate});
  // args must not be empty when no wording is given, since the default wording takes the command's
  // name from its first element.
  return support::checkedOutput(run, kPdnsutilDeadline,
                                wording ? *wording : support::toolWording("pdnsutil " + args.front(), kPdnsutilDeadline));
}

const ServerDefaults& Backend::defaults() {
  // Only the first call runs the query; reading, which needs the defaults twice, costs at most
  // one.
  if (!defaults_) defaults_ = askServerDefaults(system_.runner);
  return *defaults_;
}

ServerReading Backend::reading(const std::string& confPath) {
  return {.files = system_.files,
          .defaults = defaults(),
          .startDirectory = runningServer(server_, confPath, defaults()).directory};
}

std::unique_ptr<Backend> New(const std::vector<std::string>& excludeZones, std::string_view pdnsutilPath,
                             const support::System& system) {
  return std::make_unique<Backend>(excludeZones, pdnsutilPath, system);
}

}  // namespace vodarurer::dns::powerdns
