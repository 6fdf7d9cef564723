#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Reading and rewriting the text of BIND's `options` statement for the
// transfer and notify lists the program manages.
namespace vodarurer::dns::bind {

inline constexpr std::string_view kManagedBegin = "// --- moor managed begin ---";
inline constexpr std::string_view kManagedEnd = "// --- moor managed end ---";
inline constexpr std::string_view kTransferTag = "transfer-slaves";
inline constexpr std::string_view kNotifyTag = "also-slaves";

using AddressSet = std::set<std::string>;

struct BraceSpan {
  std::size_t open, close;  // positions of "{" and of its matching "}"
};

// The entries of every "<directive> { ... }" list, in order.
std::vector<std::string> parseBraceList(std::string_view text, std::string_view directive);

// Whether every mention of the directive is a simple "<directive> { ... };"
// statement (or there is none), so that the program may rewrite it.
bool canManageDirective(std::string_view text, std::string_view directive);

// The addresses recorded in the block's ownership comment for the tag.
AddressSet parseOwnedSlaves(std::string_view text, std::string_view tag);

std::vector<std::string> subtractOwned(const std::vector<std::string>& entries, const AddressSet& owned);
std::vector<std::string> mergeEntries(const std::vector<std::string>& existing,
                                      const std::vector<std::string>& additions);
// "a; b;"
std::string joinEntries(const std::vector<std::string>& entries);
// Trimmed, parsed, canonical, without duplicates, sorted; non-addresses dropped.
std::vector<std::string> normalizeIPs(const std::vector<std::string>& ips);
// The canonical addresses among the entries.
AddressSet ipMemberSet(const std::vector<std::string>& entries);

std::string stripManagedBlock(std::string_view text);
std::string stripOptionsDirective(std::string_view text, std::string_view directive);

// Whether notification is switched off ("notify no;", "false" or "0").
bool notifyDisabled(std::string_view text);
// The text without its switched-off notify statements.
std::string removeNotifyDisabled(std::string_view text);

// Whether the inside of `options` already covers the slaves: each is a
// literal entry of both lists, notification is on, and no dropped slave that
// the program added is still listed.
bool optionsCoverSlaves(std::string_view inside, const std::vector<std::string>& slaves,
                        const AddressSet& ownedTransfer, const AddressSet& ownedNotify);

}  // namespace vodarurer::dns::bind
