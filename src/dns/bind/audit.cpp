#include "dns/bind/audit.h"

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/checkconf.h"
#include "dns/bind/named_conf_path.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

constexpr const char* kAllowNotifyReason =
    "optional on an authoritative primary (BIND already accepts NOTIFY from a zone's primaries)";

// The checker is given the audited file: without an argument it would
// judge its built-in default file, which need not be the one audited.
void checkSyntax(HealthReport& report, const std::string& confPath, const support::ProcessRunner& runner) {
  auto checked = runNamedCheckconf(runner, confPath, kHealthCommandTimeout);
  if (checked.missing) {
    report.addFailure("named-checkconf", "named-checkconf not found in PATH");
  } else if (!*checked.verdict) {
    report.addFailure("named-checkconf", checked.verdict->error().message());
  } else {
    report.addPass("named-checkconf", "syntax OK");
  }
}

void checkNotify(HealthReport& report, std::string_view optionsText) {
  auto v = bindOptionValue(optionsText, "notify");
  if (!v) {
    report.addNote("notify", "notify not set — BIND defaults to 'yes', nodes will be notified");
  } else if (isBindYes(*v)) {
    report.addPass("notify", "notify yes");
  } else if (*v == "explicit") {
    report.addNote("notify", "notify explicit — NOTIFY goes only to the also-notify targets (the node IPs below)");
  } else if (*v == "master-only" || *v == "primary-only") {
    report.addNote("notify", fmt::format("notify {} — only zones this server is primary for are notified (that is "
                                         "what the agent manages)",
                                         *v));
  } else {
    report.addFailure("notify", fmt::format("notify {} — slave nodes won't receive NOTIFY messages; set 'notify yes'", *v));
  }
}

void checkAllowQuery(HealthReport& report, std::string_view optionsText, const std::vector<std::string>& nodeIPs,
                     const BindACLTable& acls, const BindACLTable& tokens) {
  auto list = bindOptionList(optionsText, "allow-query");
  if (!list) {
    report.addNote("allow-query", "allow-query not set — BIND defaults to { any; }");
    return;
  }
  if (tokensAllowWorld(*list, tokens)) {
    report.addPass("allow-query", fmt::format("allow-query {{ {} }} — any host may query", formatBindEntries(*list)));
    return;
  }
  const auto resolved = resolveBindTokens(*list, acls);
  if (!resolved.empty() && !nodeIPs.empty() && allIPsPresent(resolved, nodeIPs)) {
    const std::string acl = findACLNameInTokens(*list);
    report.addPass("allow-query", acl.empty() ? "allow-query contains all node IPs"
                                              : fmt::format("allow-query {{ {}; }} — node IPs present via ACL", acl));
  } else if (!resolved.empty()) {
    report.addPass("allow-query", "allow-query is set (not 'any', verify nodes can query)");
  } else {
    report.addFailure("allow-query",
                      "allow-query does not contain 'any' or node IPs — nodes may not be able to query zones");
  }
}

std::string allPresent(std::size_t count, const std::string& acl) {
  if (acl.empty()) return fmt::format("all {} node IPs present", count);
  return fmt::format("all {} node IPs present (via ACL '{}')", count, acl);
}

}  // namespace

void checkBindRecursion(HealthReport& report, std::string_view optionsText, const BindACLTable& tokens) {
  auto v = bindOptionValue(optionsText, "recursion");
  if (v && !isBindYes(*v)) {
    report.addPass("recursion", fmt::format("recursion {} (good for authoritative)", *v));
    return;
  }
  const std::string label = v ? "recursion yes" : "recursion not set (BIND defaults to yes)";
  auto [name, list] = effectiveRecursionACL(optionsText);
  if (tokensAllowWorld(list, tokens)) {
    report.addFailure("recursion", fmt::format("{} and {} allows any — this is an open resolver; set 'recursion no' or "
                                               "restrict allow-recursion",
                                               label, name));
  } else {
    report.addNote("recursion",
                   fmt::format("{} but {} limits it to {{ {} }} — not an open resolver", label, name,
                               formatBindEntries(list)));
  }
}

void checkBindDirectiveIPs(HealthReport& report, std::string_view auditText, const std::string& directive,
                           const std::vector<std::string>& nodeIPs, const BindACLTable& acls) {
  const auto entries = extractBindBlockIPs(auditText, directive, acls);
  const std::string acl = findACLNameInBlock(auditText, directive);
  if (!entries.empty()) {
    const auto missing = missingNodeIPs(entries, nodeIPs);
    if (missing.empty()) {
      report.addPass(directive, allPresent(nodeIPs.size(), acl));
    } else {
      report.addFailure(directive, "MISSING node IPs: " + support::join(missing, ", "));
    }
  } else if (!acl.empty()) {
    report.addFailure(directive, fmt::format("'{} {{ {}; }}' — ACL '{}' found but contains no recognized IPs",
                                             directive, acl, acl));
  } else {
    report.addFailure(directive, fmt::format("'{}' block not found or empty in options", directive));
  }
}

void checkBindAllowNotify(HealthReport& report, std::string_view auditText, const std::vector<std::string>& nodeIPs,
                          const BindACLTable& acls) {
  const auto entries = extractBindBlockIPs(auditText, "allow-notify", acls);
  const std::string acl = findACLNameInBlock(auditText, "allow-notify");
  if (!entries.empty()) {
    const auto missing = missingNodeIPs(entries, nodeIPs);
    if (missing.empty()) {
      report.addPass("allow-notify", allPresent(nodeIPs.size(), acl));
    } else {
      report.addNote("allow-notify",
                     fmt::format("set but without node IPs {} — {}", support::join(missing, ", "), kAllowNotifyReason));
    }
  } else if (!acl.empty()) {
    report.addNote("allow-notify", fmt::format("'allow-notify {{ {}; }}' — ACL '{}' has no recognized IPs; {}", acl,
                                               acl, kAllowNotifyReason));
  } else {
    report.addNote("allow-notify", std::string("not set — ") + kAllowNotifyReason);
  }
}

void auditBindText(HealthReport& report, const std::string& confPath, std::string_view expandedText,
                   const std::vector<std::string>& nodeIPs, const support::ProcessRunner& runner) {
  const std::string auditText = blankBindComments(expandedText);
  std::string_view optionsText = auditText;
  if (auto body = bindOptionsBody(auditText)) {
    optionsText = *body;
  } else {
    report.addNote("options-block", "no global options{} block found — option checks fall back to the whole config");
  }
  const BindACLTable acls = parseBindACLs(auditText);
  const BindACLTable tokens = parseBindACLTokens(auditText);

  checkSyntax(report, confPath, runner);
  checkBindRecursion(report, optionsText, tokens);
  checkNotify(report, optionsText);
  checkAllowQuery(report, optionsText, nodeIPs, acls, tokens);
  if (nodeIPs.empty()) {
    report.addFailure("node-ips", "No node IPs available — skipping allow-transfer/also-notify/allow-notify checks");
    return;
  }
  checkBindDirectiveIPs(report, auditText, "allow-transfer", nodeIPs, acls);
  checkBindDirectiveIPs(report, auditText, "also-notify", nodeIPs, acls);
  checkBindAllowNotify(report, auditText, nodeIPs, acls);
}

std::string auditConfPath(const std::string& configured, const support::FileSystem& files) {
  if (!configured.empty()) return configured;
  return findNamedConf(files).value_or("");
}

HealthReport checkBIND(const std::vector<std::string>& nodeIPs, const std::string& confPath,
                       const support::ProcessRunner& runner, const support::FileSystem& files) {
  HealthReport report{"bind", confPath, nodeIPs, {}, {}, true};
  if (confPath.empty() || !files.exists(confPath)) {
    report.addFailure("config-file", "named.conf not found at " + confPath);
    return report;
  }
  report.addPass("config-file", confPath);
  auditBindText(report, confPath, readNamedConfRec(confPath, files), nodeIPs, runner);
  return report;
}

HealthReport Backend::Audit(const std::vector<std::string>& nodeIPs) {
  return checkBIND(nodeIPs, auditConfPath(ConfPath, system_.files), system_.runner, system_.files);
}

}  // namespace vodarurer::dns::bind
