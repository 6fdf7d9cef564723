#include "dns/powerdns/audit.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"
#include "support/files.h"
#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

// What the server uses for a list it is not given.
std::string_view defaultOf(std::string_view name) {
  if (name == "allow-axfr-ips") return "127.0.0.0/8,::1";
  if (name == "allow-notify-from") return "0.0.0.0/0,::/0";
  return "";
}

// The server cuts its lists at commas, blanks and tabs.
std::vector<std::string_view> listItems(std::string_view value) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) items.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// An address list of who may do something (allow-axfr-ips,
// allow-notify-from): the most specific entry holding an address decides,
// and an entry written with "!" refuses it; of equally specific entries the
// later one counts.
struct AccessList {
  struct Entry {
    support::IPNetwork network;
    bool allow;
  };
  std::vector<Entry> entries;

  explicit AccessList(std::string_view value) {
    for (auto item : listItems(value)) {
      const bool allow = !item.starts_with('!');
      if (!allow) item.remove_prefix(1);
      if (auto network = support::IPNetwork::parse(item)) {
        entries.push_back({*network, allow});
      } else if (auto address = support::IPAddress::parse(item)) {
        entries.push_back({*support::IPNetwork::parse(address->str() + (address->isV4() ? "/32" : "/128")), allow});
      }
    }
  }

  bool covers(const support::IPAddress& address) const {
    int best = -1;
    bool allowed = false;
    for (const auto& e : entries) {
      if (e.network.prefixLength() >= best && e.network.contains(address)) {
        best = e.network.prefixLength();
        allowed = e.allow;
      }
    }
    return allowed;
  }
};

// The addresses a notify list (also-notify, forward-notify) sends to on the
// DNS port: an address, or one written with port 53. A network notifies no
// one, and another port misses the node's server.
struct NotifyList {
  std::vector<std::string> addresses;

  explicit NotifyList(std::string_view value) {
    for (auto item : listItems(value)) {
      auto target = canonicalItem(item, ItemKind::notifyTarget);
      if (!target) continue;
      if (support::canonicalIP(*target)) {
        addresses.push_back(*target);
      } else if (target->ends_with(":53")) {
        std::string host = target->substr(0, target->size() - 3);
        if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
        addresses.push_back(host);
      }
    }
  }

  bool covers(const support::IPAddress& address) const {
    return std::find(addresses.begin(), addresses.end(), address.str()) != addresses.end();
  }
};

const std::string* find(const SettingsTable& settings, std::string_view name) {
  auto it = settings.find(name);
  return it == settings.end() ? nullptr : &it->second;
}

template <class List>
std::vector<std::string> missingNodes(const List& list, const std::vector<std::string>& nodeIPs) {
  std::vector<std::string> missing;
  for (const auto& node : nodeIPs) {
    auto address = support::IPAddress::parse(support::trimUnicodeSpace(node));
    if (address && !list.covers(*address)) missing.push_back(address->str());
  }
  return missing;
}

std::vector<std::string> missingFrom(std::string_view name, std::string_view value,
                                     const std::vector<std::string>& nodeIPs) {
  if (name == "also-notify" || name == "forward-notify") return missingNodes(NotifyList(value), nodeIPs);
  return missingNodes(AccessList(value), nodeIPs);
}

}  // namespace

bool pdnsSwitchOn(std::string_view value) { return value != "no" && value != "off"; }

void checkPDNSDirectiveIPs(HealthReport& report, const SettingsTable& settings, std::string_view name,
                           const std::vector<std::string>& nodeIPs) {
  const std::string* set = find(settings, name);
  const std::string_view value = set ? std::string_view(*set) : defaultOf(name);
  const std::string notSet = fmt::format("'{}' not set in pdns.conf", name);
  if (support::trimUnicodeSpace(value).empty()) {
    report.addFailure(std::string(name), notSet);
    return;
  }
  const auto missing = missingFrom(name, value, nodeIPs);
  if (!set) {
    // The server's own default may serve the nodes (everyone may notify).
    if (missing.empty()) {
      report.addPass(std::string(name), fmt::format("not set (defaults to {} — all {} node IPs present)", value,
                                                    nodeIPs.size()));
    } else {
      report.addFailure(std::string(name), notSet);
    }
  } else if (missing.empty()) {
    report.addPass(std::string(name), fmt::format("all {} node IPs present", nodeIPs.size()));
  } else {
    report.addFailure(std::string(name), "MISSING node IPs: " + support::join(missing, ", "));
  }
}

void auditPDNSSettings(HealthReport& report, const SettingsTable& settings, const std::vector<std::string>& nodeIPs) {
  // The server takes either name for the role: one switched on makes it a
  // primary, whatever the other says.
  const std::string* primary = find(settings, "primary");
  const std::string* master = find(settings, "master");
  if (primary && pdnsSwitchOn(*primary)) {
    report.addPass("primary", "primary=yes");
  } else if (master && pdnsSwitchOn(*master)) {
    report.addPass("primary", "master=yes (legacy key — consider renaming to primary=yes)");
  } else {
    report.addFailure("primary", "primary=yes NOT SET — this server won't serve as a primary. This is required!");
  }

  if (const std::string* v = find(settings, "disable-axfr"); !v) {
    report.addPass("disable-axfr", "disable-axfr not set (defaults to no — OK)");
  } else if (pdnsSwitchOn(*v)) {
    report.addFailure("disable-axfr", "disable-axfr is not 'no' — AXFR transfers to nodes will fail");
  } else {
    report.addPass("disable-axfr", "disable-axfr=no");
  }

  if (const std::string* v = find(settings, "allow-unsigned-notify"); !v) {
    report.addPass("allow-unsigned-notify", "allow-unsigned-notify not set (defaults to yes — OK)");
  } else if (pdnsSwitchOn(*v)) {
    report.addPass("allow-unsigned-notify", "allow-unsigned-notify=yes");
  } else {
    report.addFailure("allow-unsigned-notify", "allow-unsigned-notify is not 'yes' — NOTIFY to nodes may be rejected");
  }

  if (nodeIPs.empty()) {
    report.addFailure("node-ips", "No node IPs available — skipping IP presence checks");
    return;
  }
  for (const char* name : {"allow-axfr-ips", "allow-notify-from", "also-notify", "forward-notify"}) {
    checkPDNSDirectiveIPs(report, settings, name, nodeIPs);
  }
}

HealthReport checkPowerDNS(const std::vector<std::string>& nodeIPs, const std::string& confPath,
                           const support::FileSystem& files) {
  HealthReport report{"powerdns", confPath, nodeIPs, {}, {}, true};
  if (!files.exists(confPath)) {
    report.addFailure("config-file", "pdns.conf not found at " + confPath);
    return report;
  }
  report.addPass("config-file", confPath);
  // A file that exists but cannot be read sets nothing.
  auto settings = readEffectiveSettings(confPath, files);
  auditPDNSSettings(report, settings ? settings->values : SettingsTable{}, nodeIPs);
  return report;
}

HealthReport Backend::Audit(const std::vector<std::string>& nodeIPs) {
  std::string path = FindPDNSConfPath(places_.confCandidates, system_.files);
  if (path.empty()) path = places_.defaultConfPath;
  return checkPowerDNS(nodeIPs, path, system_.files);
}

}  // namespace vodarurer::dns::powerdns
