#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of the edit of pdns.conf: a block of our own at the end of the
// file that makes the server a primary, lets the slaves transfer and be
// notified, and takes notifies from them. Every address the file already
// lists for these settings is carried into the block, and the lines that
// set them elsewhere are removed, so that nothing above the block is
// silently overridden by it.
namespace vodarurer::dns::powerdns {

inline constexpr std::string_view kManagedBegin = "# --- moor managed begin ---";
inline constexpr std::string_view kManagedEnd = "# --- moor managed end ---";

// What a list takes. The server refuses to start on a network in
// forward-notify ("Unparseable IP in forward-notify") and cannot notify a
// network in also-notify, while both take "address:port".
enum class ItemKind {
  addressOrNetwork,  // allow-axfr-ips, allow-notify-from
  notifyTarget,      // also-notify, forward-notify: an address, or an address with a port
};

// The canonical form of an item ("10.1.2.3/8" is "10.0.0.0/8",
// "[2001:DB8::1]:053" is "[2001:db8::1]:53"), or nothing when the list
// cannot take it.
std::optional<std::string> canonicalItem(std::string_view text, ItemKind kind);

struct ManagedLists {
  std::vector<std::string> transfer;       // allow-axfr-ips
  std::vector<std::string> notifySources;  // allow-notify-from
  std::vector<std::string> notifyTargets;  // also-notify
  std::vector<std::string> forwarded;      // forward-notify
};

// The file's items of each list (wherever they stand, the old block
// included), the fixed items and the slaves, each list sorted by its text.
ManagedLists mergeLists(std::string_view content, const std::vector<std::string>& slaves);

// The block's lines, each ending in a line feed.
std::string managedBlock(const ManagedLists& lists);

// The lines that stay above the block: everything but the lines (joined
// continuations included) that set a managed key, and the old block's
// marker lines. Only lines that are exactly a marker count, so a setting of
// the administrator's written inside the old block, or a marker without its
// partner, loses nothing else.
std::string keptLines(std::string_view content);

// The whole new content for the slaves (trimmed, canonical, sorted, without
// duplicates): the kept lines, a blank line, the block, an empty line.
std::string editedConf(std::string_view content, const std::vector<std::string>& slaves);

}  // namespace vodarurer::dns::powerdns
