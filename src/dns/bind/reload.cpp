/*
 * Tries four reload commands in list order under kReloadDeadline, rndc ahead of systemctl, and
 * reduces the outcome to one yes or no.
 */
#include "dns/bind/reload.h"

#include "dns/reload_methods.h"

namespace vodarurer::dns::bind {

bool reloadBind(const support::ProcessRunner& runner) {
  static const std::vector<ReloadMethod> methods = {
      {"rndc", "reconfig"},
      {"rndc", "reload"},
      {"systemctl", "reload", "named"},
      {"systemctl", "reload", "bind9"},
  };
  return tryReloadMethods(runner, "[bind][reload]", methods, kReloadDeadline).succeeded;
}

}  // namespace vodarurer::dns::bind
