#include "dns/bind/audit.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/checkconf.h"
#include "dns/bind/include_writers.h"
#include "dns/bind/named_conf_path.h"
#include "dns/bind/slave_config.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

// Ends each note of checkAllowNotify, to say why a gap in this list is a note there and not a
// failure.
constexpr const char* kAllowNotifyReason =
    "optional on an authoritative primary (BIND already accepts NOTIFY from a zone's primaries)";

// The checker is given the audited file: without an argument it would
// judge its built-in default file, which need not be the one audited. A
// rejection reads as the checker's own words, which name the file and line;
// how it ended only when it said nothing.
void checkSyntax(HealthReport& report, const std::string& confPath, const support::ProcessRunner& runner,
                 const NamedPlaces& named) {
  support::RunWording wording = checkerWording(kHealthCommandTimeout);
  wording.failed = [](std::string_view how, std::string_view said) { return std::string(said.empty() ? how : said); };
  auto checked = runNamedCheckconf(runner, confPath, kHealthCommandTimeout, wording, named);
  if (checked.missing) {
    report.addFailure("named-checkconf", "named-checkconf not found in PATH");
  } else if (!*checked.verdict) {
    report.addFailure("named-checkconf", checked.verdict->error().message());
  } else {
    report.addPass("named-checkconf", "syntax OK");
  }
}

// Compares exactly, without folding case: the values of an AccessScope are already in lower case.
bool isBindYes(std::string_view value) { return value == "yes" || value == "true" || value == "1"; }

// Keeps aclNamed from reporting one of BIND's own names as an ACL of the configuration. aclKey
// folds the case, so "Any" is recognised too.
bool isBuiltinName(std::string_view name) {
  const std::string key = aclKey(name);
  return key == "any" || key == "none" || key == "localhost" || key == "localnets";
}

// At most six elements joined by "; ", then how many more there are.
std::string formatEntries(const MatchList& list) {
  constexpr std::size_t kShown = 6;
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < list.size() && i < kShown; i++) shown.push_back(list[i].text);
  std::string out = support::join(shown, "; ");
  // With eight elements the first six are shown and "; … +2 more" follows; with exactly six
  // nothing is added.
  if (list.size() > kShown) out += fmt::format("; … +{} more", list.size() - kShown);
  return out;
}

// The first element that names an ACL or a key, as written; empty when
// there is none.
std::string aclNamed(const MatchList& list) {
  for (const auto& e : list) {
    // A key comes back as its whole text, the word "key" included, whereas an ACL comes back as
    // its bare name without a "!". Nested lists are not searched.
    if (e.kind == MatchElement::Kind::key) return e.text;
    if (e.kind == MatchElement::Kind::name && !isBuiltinName(e.name)) return e.name;
  }
  return "";
}

// Whether the list names an address or a network, itself or through its
// nested lists and ACLs.
bool namesAddresses(const MatchList& list, const AclTable& acls, int depth = 0) {
  // ACLs may name each other in a circle; the limit ends that recursion, and a branch cut off here
  // counts as naming no address.
  if (depth > 16) return false;
  return std::any_of(list.begin(), list.end(), [&](const MatchElement& e) {
    if (e.kind == MatchElement::Kind::address || e.kind == MatchElement::Kind::network) return true;
    if (e.kind == MatchElement::Kind::nested) return namesAddresses(e.elements, acls, depth + 1);
    // Keys and unrecognised forms get acls.end() and so end as false, the same as a name that is
    // not in the table.
    auto acl = e.kind == MatchElement::Kind::name ? acls.find(aclKey(e.name)) : acls.end();
    return acl != acls.end() && namesAddresses(acl->second, acls, depth + 1);
  });
}

// The settings the option checks read: the options, or without them what
// the views set (the last value, every list's elements).
AccessScope globalSettings(const AccessSettings& settings) {
  if (settings.haveOptions) return settings.options;
  AccessScope merged;
  auto append = [](ListRef& into, const ListRef& from) {
    if (!from) return;
    MatchList both = into ? *into : MatchList{};
    both.insert(both.end(), from->begin(), from->end());
    into = std::make_shared<const MatchList>(std::move(both));
  };
  for (const auto& view : settings.views) {
    append(merged.allowQuery, view.allowQuery);
    append(merged.allowRecursion, view.allowRecursion);
    append(merged.allowQueryCache, view.allowQueryCache);
    if (view.notify) merged.notify = view.notify;
    if (view.recursion) merged.recursion = view.recursion;
  }
  return merged;
}

// An unset recursion counts as switched on, so it is judged by its lists just like "recursion
// yes"; only the label in the message differs.
void checkRecursion(HealthReport& report, const AccessScope& global, const AclTable& acls) {
  const auto& v = global.recursion;
  if (v && !isBindYes(*v)) {
    report.addPass("recursion", fmt::format("recursion {} (good for authoritative)", *v));
    return;
  }
  const std::string label = v ? "recursion yes" : "recursion not set (BIND defaults to yes)";
  // Who may ask for recursion: the first of these lists that is set, else
  // named's own default.
  std::string name = "the built-in default";
  // Both fields are needed: the judge looks the element up by its name, and formatEntries prints
  // its text.
  auto builtIn = [](const char* name) {
    return MatchElement{.kind = MatchElement::Kind::name, .text = name, .name = name, .elements = {}};
  };
  MatchList list{builtIn("localnets"), builtIn("localhost")};
  for (const auto& [n, l] : {std::pair{"allow-recursion", &global.allowRecursion},
                             std::pair{"allow-query-cache", &global.allowQueryCache},
                             std::pair{"allow-query", &global.allowQuery}}) {
    if (*l) {
      name = n;
      list = **l;
      break;
    }
  }
  if (verdictForEveryone(list, acls) == true) {
    report.addFailure("recursion", fmt::format("{} and {} allows any — this is an open resolver; set 'recursion no' or "
                                               "restrict allow-recursion",
                                               label, name));
  } else {
    report.addNote("recursion",
                   fmt::format("{} but {} limits it to {{ {} }} — not an open resolver", label, name, formatEntries(list)));
  }
}

// The values with a meaning of their own are matched first; whatever is left, "no" among them,
// falls through to the failure.
void checkNotify(HealthReport& report, const AccessScope& global) {
  const auto& v = global.notify;
  if (!v) {
    report.addNote("notify", "notify not set — BIND defaults to 'yes', nodes will be notified");
  } else if (isBindYes(*v)) {
    report.addPass("notify", "notify yes");
  } else if (*v == "explicit") {
    // No failure here, because whether the nodes stand in also-notify is judged separately by
    // checkNodeList.
    report.addNote("notify", "notify explicit — NOTIFY goes only to the also-notify targets (the node IPs below)");
  } else if (*v == "master-only" || *v == "primary-only") {
    report.addNote("notify", fmt::format("notify {} — only zones this server is primary for are notified (that is "
                                         "what the agent manages)",
                                         *v));
  } else {
    report.addFailure("notify", fmt::format("notify {} — slave nodes won't receive NOTIFY messages; set 'notify yes'", *v));
  }
}

void checkAllowQuery(HealthReport& report, const AccessScope& global, const SlaveList& nodes,
                     const AclTable& acls) {
  if (!global.allowQuery) {
    report.addNote("allow-query", "allow-query not set — BIND defaults to { any; }");
    return;
  }
  const MatchList& list = *global.allowQuery;
  if (verdictForEveryone(list, acls) == true) {
    report.addPass("allow-query", fmt::format("allow-query {{ {} }} — any host may query", formatEntries(list)));
    return;
  }
  const auto& addresses = nodes.addresses();
  const bool allNodes = !addresses.empty() && std::all_of(addresses.begin(), addresses.end(),
                                                          [&](const support::IPAddress& ip) { return allows(list, ip, acls); });
  if (allNodes) {
    const std::string acl = aclNamed(list);
    report.addPass("allow-query", acl.empty() ? "allow-query contains all node IPs"
                                              : fmt::format("allow-query {{ {}; }} — node IPs present via ACL", acl));
  } else if (namesAddresses(list, acls)) {
    report.addPass("allow-query", "allow-query is set (not 'any', verify nodes can query)");
  } else {
    report.addFailure("allow-query",
                      "allow-query does not contain 'any' or node IPs — nodes may not be able to query zones");
  }
}

// How the nodes fare with one kind of list wherever named takes it from.
struct NodeVerdict {
  bool set = false;  // some scope sets a list with an element
  // Canonical addresses of the nodes that at least one list keeps out, in the order the nodes were
  // given.
  std::vector<std::string> missing;
  std::string acl;            // the first ACL or key the lists name
  bool namesAddress = false;  // the lists name some address or network
};

using ListOf = std::function<const ListRef&(const AccessScope&)>;

// The lists of that kind that are set, wherever named takes them from.
NodeVerdict listsOf(const AccessSettings& settings, const ListOf& listOf) {
  NodeVerdict verdict;
  auto scopes = settings.servingScopes();
  scopes.insert(scopes.end(), settings.zones.begin(), settings.zones.end());
  for (const auto& scope : scopes) {
    const auto& list = listOf(scope);
    if (!list || list->empty()) continue;
    verdict.set = true;
    if (verdict.acl.empty()) verdict.acl = aclNamed(*list);
    verdict.namesAddress = verdict.namesAddress || namesAddresses(*list, settings.acls);
  }
  return verdict;
}

// allow-notify has no part in serving the slaves; a node is missing when
// some list that is set does not let it in.
NodeVerdict judgeAllowNotify(const AccessSettings& settings, const SlaveList& nodes) {
  NodeVerdict verdict = listsOf(settings, [](const AccessScope& s) -> const auto& { return s.allowNotify; });
  auto scopes = settings.servingScopes();
  scopes.insert(scopes.end(), settings.zones.begin(), settings.zones.end());
  for (const auto& ip : nodes.addresses()) {
    const bool let = std::all_of(scopes.begin(), scopes.end(), [&](const AccessScope& scope) {
      return !scope.allowNotify || scope.allowNotify->empty() || allows(*scope.allowNotify, ip, settings.acls);
    });
    if (!let) verdict.missing.push_back(ip.str());
  }
  return verdict;
}

// The name is mentioned whenever the lists hold an ACL or a key, even if some nodes are let in by
// a plain address.
std::string allPresent(std::size_t count, const std::string& acl) {
  if (acl.empty()) return fmt::format("all {} node IPs present", count);
  return fmt::format("all {} node IPs present (via ACL '{}')", count, acl);
}

// The transfer or notify side of the coverage verdict, as the audit tells
// it: the nodes the server-wide lists leave out in the line it has always
// had, every other reason in a line of its own.
void checkNodeList(HealthReport& report, const std::string& directive, NodeVerdict v, const CoverageVerdict& coverage,
                   bool transfer, std::size_t nodes) {
  std::vector<std::string> others;
  for (const auto& slave : coverage.slaves) {
    for (const auto& gap : slave.gaps) {
      if (!(transfer ? gap.transfer : gap.notify)) continue;
      // The options' notify switch has a check of its own; its gap is the
      // nodes' missing NOTIFY as much as a missing list's.
      if (gap.reason == CoverageReason::serverLists && (gap.detail.empty() || !transfer)) {
        if (v.missing.empty() || v.missing.back() != slave.slave) v.missing.push_back(slave.slave);
      } else {
        others.push_back(coverageGapText(slave.slave, gap));
      }
    }
  }
  if (!v.set && transfer) {
    // named's default: not a missing list.
    report.addNote(directive, "allow-transfer not set — BIND defaults to { any; }: the node IPs may transfer, and so may "
                              "any other host");
  } else if (!v.set) {
    report.addFailure(directive, fmt::format("'{}' block not found or empty in options", directive));
  } else if (v.missing.empty() && others.empty()) {
    report.addPass(directive, allPresent(nodes, v.acl));
  } else if (!v.missing.empty() && !v.namesAddress && !v.acl.empty()) {
    report.addFailure(directive,
                      fmt::format("'{} {{ {}; }}' — ACL '{}' found but contains no recognized IPs", directive, v.acl, v.acl));
  } else if (!v.missing.empty()) {
    report.addFailure(directive, "MISSING node IPs: " + support::join(v.missing, ", "));
  }
  for (const auto& line : others) report.addFailure(directive, line);
}

// Goes through the same cases as checkNodeList, but none of them is a failure.
void checkAllowNotify(HealthReport& report, const NodeVerdict& v, std::size_t nodes) {
  if (!v.set) {
    report.addNote("allow-notify", std::string("not set — ") + kAllowNotifyReason);
  } else if (v.missing.empty()) {
    report.addPass("allow-notify", allPresent(nodes, v.acl));
  } else if (!v.namesAddress && !v.acl.empty()) {
    report.addNote("allow-notify", fmt::format("'allow-notify {{ {}; }}' — ACL '{}' has no recognized IPs; {}", v.acl,
                                               v.acl, kAllowNotifyReason));
  } else {
    report.addNote("allow-notify",
                   fmt::format("set but without node IPs {} — {}", support::join(v.missing, ", "), kAllowNotifyReason));
  }
}

}  // namespace

void auditBindSettings(HealthReport& report, const std::string& confPath, const AccessSettings& settings,
                       const std::vector<SlaveDecisions>& decisions, const SlaveList& nodes,
                       const support::ProcessRunner& runner, const NamedPlaces& named) {
  if (!settings.missingIncludes.empty()) {
    const MissingInclude& first = settings.missingIncludes.front();
    std::string more;
    if (settings.missingIncludes.size() > 1) more = fmt::format(" (and {} more)", settings.missingIncludes.size() - 1);
    report.addFailure("includes", fmt::format("include {} in {} not found (read as {}){} — named will not load this "
                                              "configuration",
                                              support::quote(first.written), first.from, first.path, more));
  }
  if (!settings.haveOptions) {
    report.addNote("options-block", "no global options{} block found — option checks fall back to the whole config");
  }
  const AccessScope global = globalSettings(settings);
  checkSyntax(report, confPath, runner, named);
  checkRecursion(report, global, settings.acls);
  checkNotify(report, global);
  checkAllowQuery(report, global, nodes, settings.acls);
  if (nodes.empty()) {
    report.addFailure("node-ips", "No node IPs available — skipping allow-transfer/also-notify/allow-notify checks");
    return;
  }
  const CoverageVerdict coverage = coverageVerdict(decisions);
  checkNodeList(report, "allow-transfer", listsOf(settings, [](const AccessScope& s) -> const auto& { return s.allowTransfer; }),
                coverage, true, nodes.sent().size());
  checkNodeList(report, "also-notify", listsOf(settings, [](const AccessScope& s) -> const auto& { return s.alsoNotify; }),
                coverage, false, nodes.sent().size());
  checkAllowNotify(report, judgeAllowNotify(settings, nodes), nodes.sent().size());
}

std::string auditConfPath(const std::string& configured, const support::FileSystem& files) {
  // A configured path is returned without a look at the disk; checkBIND finds out whether it
  // exists.
  if (!configured.empty()) return configured;
  return findNamedConf(files).value_or("");
}

HealthReport checkBIND(const SlaveList& nodes, const std::string& confPath, const support::ProcessRunner& runner,
                       const ServerView& view, const AuditScope& scope) {
  HealthReport report{"bind", confPath, nodes.sent(), {}, {}, true};
  if (confPath.empty() || !view.files.exists(confPath)) {
    report.addFailure("config-file", "named.conf not found at " + confPath);
    return report;
  }
  report.addPass("config-file", confPath);
  // A file that exists but cannot be read sets nothing; the checker says why.
  auto reading = readSlaveConfig(view, confPath);
  const AccessSettings settings = reading ? reading->access : AccessSettings{};
  const UploadedZones zones{.view = preferredView(declaredViews(settings), scope.zones.view),
                            .excluded = scope.zones.excluded};
  auditBindSettings(report, confPath, settings, decideCoverage(settings, zones, nodes, scope.facts), nodes, runner,
                    scope.named);
  if (reading) checkIncludeWriters(report, reading->trail, view.files);
  return report;
}

HealthReport Backend::Audit(const SlaveList& nodes) {
  named_.find();
  const AuditScope scope{.zones = {.view = configuredView_, .excluded = ExcludeZones},
                         .facts = serverFacts(),
                         .named = named_.places()};
  return checkBIND(nodes, named_.insideRoot(auditConfPath(named_.configuredPath(), system_.files)), system_.runner,
                   named_.view(), scope);
}

}  // namespace vodarurer::dns::bind
