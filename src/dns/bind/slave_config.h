#pragma once

#include <map>
#include <optional>
#include <string>

#include "dns/bind/access_settings.h"
#include "dns/bind/config_reader.h"
#include "dns/bind/options_text.h"
#include "support/error.h"

// What the slave work reads of the configuration, in one reading: where the
// `options` block stands (for the edit), the ACLs and access settings named
// takes (for the verdicts of the edit, the coverage check and the audit
// alike), and the trail of what was read, so that a verdict can stand while
// nothing it was judged on changed. The edit and the check thus never judge
// different texts, nor the same text with different facts.
namespace vodarurer::dns::bind {

// The first `options` statement with a block, in the order named reads the
// configuration, and one whose braces stand in one file: a block that a
// file opens and an included file closes cannot be edited as one text.
struct OptionsBlock {
  std::string path;     // the file that holds the block, as it was reached (so that a link can be refused)
  std::string content;  // its whole text
  BraceSpan span;       // the block's braces in that text
};

struct SlaveConfig {
  AccessSettings access;
  std::optional<OptionsBlock> options;
  // A hash of the whole text of every file a list place (access.h) points
  // into, by the path it was reached by, as read: an edit of those lists
  // reads the file again and goes on only while it is the same.
  std::map<std::string, std::size_t, std::less<>> textHashes;
  // A file that could not be read before the block was found: the block
  // may stand in it, so the edit does not go by a later one.
  std::optional<Error> optionsUnreadable;
  WalkTrail trail;
};

// Fails only when the top-level file cannot be read; an included file that
// cannot be read adds nothing.
Result<SlaveConfig> readSlaveConfig(const ServerView& view, const std::string& confPath);

// The hash textHashes keeps.
std::size_t textHash(std::string_view text);

}  // namespace vodarurer::dns::bind
