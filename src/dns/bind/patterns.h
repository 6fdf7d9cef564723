#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <re2/re2.h>

// The patterns that recognise statements in BIND configuration text. They
// are compiled byte-wise (Latin-1), so that a byte that is not UTF-8 (a file
// name in an old encoding, say) matches "[^\"]" like any other byte instead
// of making the whole line invisible; the patterns themselves are ASCII.
namespace vodarurer::dns::bind::patterns {

// Whether the ASCII lower-case word occurs in the text in any letter case.
// A cheap test that lets most lines skip a pattern or a tokeniser.
bool containsFold(std::string_view text, std::string_view lowerWord);

// The quoted path of an include line of the listing and the view detection:
// keyword in any case, blanks, the quoted path, the semicolon right after the
// closing quote. The line has been trimmed.
std::optional<std::string_view> includeLinePath(std::string_view trimmedLine);

// The quoted name of a "view "name" {" found anywhere in the line.
std::optional<std::string_view> viewLineName(std::string_view line);

// Block comments, shortest run from "/*" to "*/".
const RE2& blockComment();

// The include of the health check: blanks allowed before the semicolon.
const RE2& includeLineLoose();

// Include statements of the coverage check, at the start of any line of a
// whole text, lower case only.
const RE2& includeStatementAnyLine();

// allow-transfer / allow-notify / also-notify lists closed by "};".
const RE2& transferOrNotifyList();

// Dotted quads and runs of hexadecimal digits and colons.
const RE2& addressCandidate();

// Calls onMatch with the groups of every non-overlapping match, left to
// right. Anchors and word boundaries see the whole text, not just the part
// after the previous match.
void forEachMatch(std::string_view text, const RE2& re,
                  const std::function<void(const std::vector<std::string_view>& groups)>& onMatch);

}  // namespace vodarurer::dns::bind::patterns
