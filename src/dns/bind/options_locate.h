#pragma once

#include <optional>
#include <string>

#include "dns/bind/config_reader.h"
#include "dns/bind/options_text.h"
#include "support/error.h"

namespace vodarurer::dns::bind {

struct OptionsBlock {
  std::string path;     // the file that holds the block
  std::string content;  // its whole text
  BraceSpan span;       // the block's braces in that text
};

// Finds the `options` block in the file or, depth first, in the files it
// includes. Nothing when there is none; an error when a file that must be
// read cannot be.
Result<std::optional<OptionsBlock>> locateOptionsBlock(const std::string& path, const ServerView& view);

}  // namespace vodarurer::dns::bind
