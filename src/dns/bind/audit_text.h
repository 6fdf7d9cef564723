#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the configuration audit reads BIND's configuration text: comments
// blanked out, the global options block, single values and brace lists,
// ACLs, and the address entries of transfer and notify lists. An address
// entry is an IP address in canonical form or a network range as written.
namespace vodarurer::dns::bind {

// ACL name (lower case, quotes removed) to its elements.
using BindACLTable = std::map<std::string, std::vector<std::string>>;

// A copy of the text of the same length and line structure in which every
// comment ("#" and "//" to the end of the line, "/* ... */") is blanked.
// Quoted strings (no escapes) are kept, so a "#" inside one is not a comment.
std::string blankBindComments(std::string_view text);

// The body of the first global options block (between its braces), or
// nothing when there is none or it is not closed.
std::optional<std::string_view> bindOptionsBody(std::string_view text);

// The lower-cased value of the last "name value;" statement in the text.
std::optional<std::string> bindOptionValue(std::string_view text, std::string_view name);

// The elements of every "name { ... }" block without nested braces, in
// order; nothing when there is no such block (an empty list when there is
// one that is empty).
std::optional<std::vector<std::string>> bindOptionList(std::string_view text, std::string_view name);

// Each ACL's address entries; an ACL without any is left out.
BindACLTable parseBindACLs(std::string_view text);
// Each ACL's raw elements, negations and names included.
BindACLTable parseBindACLTokens(std::string_view text);

// The address entries a list stands for, ACL names resolved one level deep.
std::vector<std::string> resolveBindTokens(const std::vector<std::string>& list, const BindACLTable& acls);

// Whether the list lets any host in ("any", 0.0.0.0/0, ::/0, or an ACL
// that does), following ACLs up to 5 levels deep.
bool tokensAllowWorld(const std::vector<std::string>& list, const BindACLTable& tokens, int depth = 0);

// Whether every node IP that is an address is an entry or inside one.
bool allIPsPresent(const std::vector<std::string>& entries, const std::vector<std::string>& nodeIPs);

// The canonical forms of the node IPs that no entry covers, in node order;
// texts that are not addresses are never missing.
std::vector<std::string> missingNodeIPs(const std::vector<std::string>& entries,
                                        const std::vector<std::string>& nodeIPs);

// The first element that names an ACL (not a built-in name, an address or
// a range); empty when there is none.
std::string findACLNameInTokens(const std::vector<std::string>& list);
// The same for the brace block after the first occurrence of the directive.
std::string findACLNameInBlock(std::string_view text, std::string_view directive);

// The address entries of the brace block after every occurrence of the
// directive, wherever it stands, ACL names resolved.
std::vector<std::string> extractBindBlockIPs(std::string_view text, std::string_view directive,
                                             const BindACLTable& acls);

// Who may ask for recursion when it is on: the first of allow-recursion,
// allow-query-cache and allow-query that is set, else BIND's built-in
// default { localnets; localhost; }.
std::pair<std::string, std::vector<std::string>> effectiveRecursionACL(std::string_view optionsText);

// At most six elements joined by "; ", then how many more there are.
std::string formatBindEntries(const std::vector<std::string>& list);

// yes, true or 1, in any case.
bool isBindYes(std::string_view value);

}  // namespace vodarurer::dns::bind
