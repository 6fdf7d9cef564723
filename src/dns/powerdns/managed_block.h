#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/server_defaults.h"
#include "dns/slave_list.h"
#include "support/ipaddr.h"

// The text of the edit of pdns.conf: a block of our own at the end of the
// file that makes the server a primary, lets the slaves transfer and be
// notified, and takes notifies from them.
//
// The administrator's own settings stay where they are, as written: the
// block comes after them and repeats each list they give the server (its
// default where they set none) with the slaves added, so that every address
// but the slaves' keeps its verdict. Every edit writes the block afresh from
// those settings and the slaves of the day: an entry of a slave the
// controller no longer names goes with it, and undoing the edit is taking
// the block out.
//
// Switching something on widens nothing: where the administrator had
// transfers off (disable-axfr), the block lets the slaves alone transfer;
// where the server was no primary, it notifies the slaves alone (also-notify
// holds them only, and only-notify is emptied so that no zone's name servers
// are notified).
//
// An include-dir file is read after pdns.conf (`pdns_server
// --config=current` shows its value winning over the block's), so nothing
// written in pdns.conf outweighs it, and the block does not try: winning
// would mean editing the administrator's own files there, or adding one
// that must sort after theirs (which the next file can undo), and either
// would override a switch set there on purpose (disable-axfr=yes,
// primary=no) and widen who may transfer. The verdict names such a file
// instead (coverage.h).
namespace vodarurer::dns::powerdns {

inline constexpr std::string_view kManagedBegin = "# --- moor managed begin ---";
inline constexpr std::string_view kManagedEnd = "# --- moor managed end ---";
// The block's second line: the slaves it serves. It tells this block from
// one of an earlier version, which held the administrator's entries and the
// slaves' together and removed the administrator's lines.
inline constexpr std::string_view kSlavesRecord = "# moor:slaves=";

// The file without the block: the administrator's own lines, in their
// order. The lines of a block of an earlier version count as the
// administrator's (only its markers go), since nothing tells its entries of
// slaves from theirs.
struct OwnText {
  std::string above;     // the lines before the block
  std::string dangling;  // a last line continued by a backslash, which the server drops
  bool olderBlock = false;
};
OwnText ownText(std::string_view content);

// How the server reads a text standing in for pdns.conf: with its
// include-dir, or alone.
using SettingsReader = std::function<EffectiveSettings(std::string_view confText)>;

// What the edit switched on that the administrator had off.
struct SwitchedOn {
  bool transfers = false;  // disable-axfr was on
  bool notifies = false;   // the server was no primary
};

struct ConfEdit {
  std::string content;
  // Refusals of exactly a slave's address that gave way to it, each after
  // its list's key ("allow-axfr-ips !192.0.2.1").
  std::vector<std::string> yielded;
  SwitchedOn switchedOn;
  bool olderBlock = false;
  // What the edit cannot keep from widening: include-dir files, read after
  // the block, whose settings take effect with a switch it turned on.
  std::vector<std::string> widened;
};

// The whole new content for the slaves (their distinct addresses): the own
// lines, a blank line, the block, an empty line, then a dangling last line,
// which stays the last so that it stays dropped. `read` gives the settings
// the server had before (the own lines and the include-dir); without it the
// text alone.
ConfEdit editedConf(std::string_view content, const SlaveList& slaves, const ServerDefaults& defaults,
                    const SettingsReader& read = {});

}  // namespace vodarurer::dns::powerdns
