#include "dns/bind/plesk_acl.h"

#include <chrono>

#include "support/checked_run.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

// Plesk writes named.conf and reloads named before it answers; a minute is
// generous, and keeps a hung utility from stopping the daemon's loop.
constexpr std::chrono::seconds kPleskDeadline{60};

Status runServerDns(const support::ProcessRunner& runner, const char* option, const std::vector<std::string>& addresses) {
  if (addresses.empty()) return {};
  auto done = support::runChecked(runner, "plesk", {"bin", "server_dns", "-u", option, support::join(addresses, ",")},
                                  {.deadline = kPleskDeadline}, support::toolWording("plesk", kPleskDeadline));
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

bool pleskInstalled(const support::ProcessRunner& runner) { return runner.lookPath("plesk").has_value(); }

Status pleskAclAdd(const support::ProcessRunner& runner, const std::vector<std::string>& addresses) {
  return runServerDns(runner, "-add-acl", addresses);
}

Status pleskAclRemove(const support::ProcessRunner& runner, const std::vector<std::string>& addresses) {
  return runServerDns(runner, "-remove-acl", addresses);
}

}  // namespace vodarurer::dns::bind
