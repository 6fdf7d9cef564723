#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dns/powerdns/server_defaults.h"
#include "dns/slave_list.h"
#include "support/ipaddr.h"

// The text of the edit of pdns.conf: a block of our own at the end of the
// file that makes the server a primary, lets the slaves transfer and be
// notified, and takes notifies from them. Each list of the block is the one
// the file gave the server before (its default when the file set none),
// with the slaves added, so that no address changes its verdict but the
// slaves'; the lines that set these keys elsewhere are removed, so that
// nothing above the block is silently overridden by it.
namespace vodarurer::dns::powerdns {

inline constexpr std::string_view kManagedBegin = "# --- moor managed begin ---";
inline constexpr std::string_view kManagedEnd = "# --- moor managed end ---";

struct ManagedLists {
  std::vector<std::string> transfer;       // allow-axfr-ips
  std::vector<std::string> notifySources;  // allow-notify-from
  std::vector<std::string> notifyTargets;  // also-notify
  std::vector<std::string> forwarded;      // forward-notify
  // Refusals of exactly a slave's address, which gave way to it, each
  // after its list's key ("allow-axfr-ips !192.0.2.1").
  std::vector<std::string> yielded;
};

// The lists the file's own settings give the server (pdns.conf alone, "+="
// and the defaults taken into account), each with the slaves.
ManagedLists mergeLists(std::string_view content, const std::vector<support::IPAddress>& slaves,
                        const ServerDefaults& defaults);

// The block's lines, each ending in a line feed.
std::string managedBlock(const ManagedLists& lists);

// The lines that stay: everything but the lines (joined continuations
// included) that set a managed key, and the old block's marker lines. Only
// lines that are exactly a marker count, so a setting of the
// administrator's written inside the old block, or a marker without its
// partner, loses nothing else.
struct KeptLines {
  std::string above;     // the lines before the block
  std::string dangling;  // a last line continued by a backslash, which the server drops
};
KeptLines keptLines(std::string_view content);

struct ConfEdit {
  std::string content;
  std::vector<std::string> yielded;  // as in ManagedLists
};

// The whole new content for the slaves (their distinct addresses): the kept
// lines, a blank line, the block, an empty line, then a dangling last line,
// which stays the last so that it stays dropped.
ConfEdit editedConf(std::string_view content, const SlaveList& slaves, const ServerDefaults& defaults);

}  // namespace vodarurer::dns::powerdns
