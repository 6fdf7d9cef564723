#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/access_settings.h"
#include "dns/slave_list.h"

// The text of BIND's `options` statement and the managed block in it that
// keeps allow-transfer and also-notify covering the slaves. Everything is
// read on one view of the text: the tokens named sees, with comments and
// quoted strings opaque, so that braces, markers and list entries inside
// them are never taken for the real ones.
namespace vodarurer::dns::bind {

inline constexpr std::string_view kManagedBegin = "// --- moor managed begin ---";
inline constexpr std::string_view kManagedEnd = "// --- moor managed end ---";
inline constexpr std::string_view kTransferTag = "transfer-slaves";
inline constexpr std::string_view kNotifyTag = "also-slaves";
// The addresses the program added to Plesk's transfer restrictions
// (plesk_acl.h), which Plesk keeps in its own database.
inline constexpr std::string_view kPleskTag = "plesk-acl";

struct BraceSpan {
  std::size_t open, close;  // positions of "{" and of its matching "}"
};

struct OptionsEdit {
  std::string content;  // the whole text after the edit; the old text when nothing is to be done
  // A begin marker without its end marker was found; the edit removes that
  // line only, never what follows it.
  bool strayBeginMarker = false;
};

// Edits the `options` block at `span` of `content` so that the slaves (their
// distinct addresses) are allowed to transfer and notified:
//
// - The managed block is the run of lines between a begin and an end marker
//   line that stand between statements of the block (a marker text inside a
//   comment, a string or a statement is not one). Its ownership comments
//   name the addresses the program added; only those are taken out when the
//   controller drops them. The administrator's entries, also a slave's
//   address they wrote themselves, stay theirs.
// - allow-transfer and also-notify written as "<name> { ... };" (nested
//   lists included) are taken into the block; other forms are left alone and
//   that list is not managed. The slaves follow the administrator's entries,
//   or come first when an entry of theirs may deny a slave ("none", a
//   negation), since named stops at the first element that matches; then
//   the administrator's list follows whole, so that it stands as it did
//   once the slaves are gone.
// - "notify no;" is replaced by "notify explicit;" in the block (a switch
//   an earlier edit wrote stays as it is): NOTIFY then goes to the
//   also-notify targets only, never to the zones' name servers.
// - allow-transfer is written only where the administrator set one:
//   without it named lets everyone transfer, the slaves too.
//
// Nothing is changed when the options already cover the slaves, so an edit
// applied twice equals the edit applied once. Whether they do is judged on
// `named`, the settings named takes from the configuration the block stands
// in (its ACLs and the options' lists), as the coverage check judges it:
// named lets each slave transfer by the options' allow-transfer or its
// default, notifies it, and no address
// the program added for a slave since dropped is still listed. Whether an
// entry may deny a slave is judged with the same ACLs.
//
// The block also records, in a comment of its own, the addresses added to
// Plesk's transfer restrictions: `pleskAcl` when given, else what it
// recorded before.
OptionsEdit editOptionsBlock(std::string_view content, BraceSpan span, const SlaveList& slaves,
                             const AccessSettings& named, const std::set<std::string>* pleskAcl = nullptr);

// What the block records as added to Plesk's transfer restrictions.
std::set<std::string> recordedPleskAcl(std::string_view content, BraceSpan span);

}  // namespace vodarurer::dns::bind
