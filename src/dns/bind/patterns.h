#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <re2/re2.h>

// The patterns that recognise statements in BIND configuration text. They
// are compiled byte-wise (Latin-1), so that a byte that is not UTF-8 (a file
// name in an old encoding, say) matches "[^\"]" like any other byte instead
// of making the whole line invisible; the patterns themselves are ASCII.
namespace vodarurer::dns::bind::patterns {

// Block comments, shortest run from "/*" to "*/".
const RE2& blockComment();

// Dotted quads and runs of hexadecimal digits and colons.
const RE2& addressCandidate();

// Calls onMatch with the groups of every non-overlapping match, left to
// right. Anchors and word boundaries see the whole text, not just the part
// after the previous match.
void forEachMatch(std::string_view text, const RE2& re,
                  const std::function<void(const std::vector<std::string_view>& groups)>& onMatch);

}  // namespace vodarurer::dns::bind::patterns
