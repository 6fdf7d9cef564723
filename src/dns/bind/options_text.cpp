#include "dns/bind/options_text.h"

#include <algorithm>
#include <optional>
#include <set>

#include "dns/bind/address_match.h"
#include "dns/bind/config_lexer.h"
#include "dns/bind/config_reader.h"
#include "dns/bind/statement_cut.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

using AddressSet = std::set<std::string>;
using Span = std::pair<std::size_t, std::size_t>;

// One statement of the block's inside, at its own level.
struct OptionStatement {
  std::size_t begin = 0, end = 0;  // first token; just after its ";"
  std::string keyword{};           // lower case
  bool simpleList = false;         // "<keyword> { ... };"
  MatchList list{};
  bool notifyOff = false;  // "notify no;" (or false, or 0)
  bool notifyOn = false;   // "notify yes;" or "notify explicit;"
  bool inBlock = false;    // inside the managed block
  std::string notifyValue{};  // of a "notify <value>;", lower case
};

struct Inside {
  std::vector<OptionStatement> statements;
  std::vector<Span> blocks;        // whole lines, markers included
  std::vector<Span> ownLines;      // the blocks' marker and ownership comment lines
  std::vector<Span> strayMarkers;  // begin marker lines without an end marker
  AddressSet ownedTransfer, ownedNotify, ownedPlesk;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t lineStart(std::string_view text, std::size_t pos) {
  std::size_t nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || nl == std::string_view::npos ? 0 : nl + 1;
}

bool onlyBlanksBefore(std::string_view text, std::size_t pos) {
  for (std::size_t k = lineStart(text, pos); k < pos; k++) {
    if (!isBlank(text[k]) && text[k] != '\r') return false;
  }
  return true;
}

// A statement as the edit tells statements apart.
OptionStatement statementOf(std::string_view text, std::size_t begin) {
  OptionStatement s{.begin = begin, .end = begin + text.size()};
  ConfigLexer lexer(text);
  const Token first = *lexer.next();
  if (first.kind == TokenKind::word) s.keyword = support::toLowerASCII(first.text);
  auto second = lexer.next();
  if (!second) return s;
  if (second->kind == TokenKind::open) {
    MatchList list;
    auto after = readMatchList(lexer, list) ? lexer.next() : std::nullopt;
    if (after && after->kind == TokenKind::semicolon && !lexer.next()) {
      s.simpleList = true;
      s.list = std::move(list);
    }
    return s;
  }
  auto third = lexer.next();
  if (s.keyword == "notify" && second->kind == TokenKind::word && third && third->kind == TokenKind::semicolon) {
    const std::string value = support::toLowerASCII(second->text);
    s.notifyOff = value == "no" || value == "false" || value == "0";
    s.notifyOn = value == "yes" || value == "explicit";
    s.notifyValue = value;
  }
  return s;
}

// The statements of the block's inside, cut by the statement reader.
class InsideStatements final : public ConfigReader {
 public:
  explicit InsideStatements(std::string_view inside) : inside_(inside) { wantAllStatements(); }

  std::vector<OptionStatement> found;

  WalkStep onUnreadable(const WalkFile&, const support::FileRead&) override { return WalkStep::Continue; }

 protected:
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    if (blocks.empty()) found.push_back(statementOf(text, std::size_t(text.data() - inside_.data())));
  }

 private:
  std::string_view inside_;
};

std::vector<OptionStatement> readStatements(std::string_view inside) {
  InsideStatements reader(inside);
  reader.readText(inside);
  return std::move(reader.found);
}

// The rest of an ownership comment's line after "moor:<tag>=", when the
// comment is one.
std::optional<std::string_view> ownershipList(std::string_view comment, std::string_view tag) {
  if (!comment.starts_with("//")) return std::nullopt;
  comment.remove_prefix(2);
  while (!comment.empty() && isBlank(comment.front())) comment.remove_prefix(1);
  const std::string prefix = "moor:" + std::string(tag) + "=";
  if (!comment.starts_with(prefix)) return std::nullopt;
  comment.remove_prefix(prefix.size());
  if (comment.ends_with('\r')) comment.remove_suffix(1);
  return comment;
}

void addOwned(std::string_view list, AddressSet& owned) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    if (auto ip = support::canonicalIP(support::trimUnicodeSpace(list.substr(start, comma - start)))) owned.insert(*ip);
    start = comma + 1;
  }
}

Inside readInside(std::string_view inside) {
  Inside in;
  in.statements = readStatements(inside);
  auto withinStatement = [&](std::size_t pos) {
    return std::any_of(in.statements.begin(), in.statements.end(),
                       [&](const OptionStatement& s) { return pos >= s.begin && pos < s.end; });
  };
  // Comments that stand alone on their lines between statements: the only
  // places where the program's own marker and ownership lines can be.
  struct LineComment {
    std::size_t begin, end;
    std::string_view text;
  };
  std::vector<LineComment> comments;
  forEachCommentOrString(inside, [&](bool comment, std::size_t begin, std::size_t end) {
    if (!comment || !onlyBlanksBefore(inside, begin) || withinStatement(begin)) return;
    std::string_view text = inside.substr(begin, end - begin);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    comments.push_back({begin, end, text});
  });

  // A comment's whole line, its line feed included.
  auto lineOf = [&](std::size_t begin, std::size_t end) {
    return Span{lineStart(inside, begin), end < inside.size() ? end + 1 : end};
  };
  std::optional<std::size_t> openBegin;  // the begin marker waiting for its end
  std::size_t openEnd = 0;
  for (const auto& c : comments) {
    if (c.text == kManagedBegin) {
      if (openBegin) in.strayMarkers.push_back(lineOf(*openBegin, openEnd));
      openBegin = c.begin;
      openEnd = c.end;
    } else if (c.text == kManagedEnd && openBegin) {
      std::size_t end = c.end;
      while (end < inside.size() && (inside[end] == '\n' || inside[end] == '\r')) end++;
      in.blocks.emplace_back(lineStart(inside, *openBegin), end);
      in.ownLines.push_back(lineOf(*openBegin, openEnd));
      in.ownLines.emplace_back(lineStart(inside, c.begin), end);
      openBegin.reset();
    }
  }
  if (openBegin) in.strayMarkers.push_back(lineOf(*openBegin, openEnd));

  auto inBlock = [&](std::size_t pos) {
    return std::any_of(in.blocks.begin(), in.blocks.end(), [&](const Span& b) { return pos >= b.first && pos < b.second; });
  };
  for (auto& s : in.statements) s.inBlock = inBlock(s.begin);
  for (const auto& c : comments) {
    if (!inBlock(c.begin)) continue;
    auto transfer = ownershipList(c.text, kTransferTag);
    auto notify = ownershipList(c.text, kNotifyTag);
    auto plesk = ownershipList(c.text, kPleskTag);
    if (transfer) addOwned(*transfer, in.ownedTransfer);
    if (notify) addOwned(*notify, in.ownedNotify);
    if (plesk) addOwned(*plesk, in.ownedPlesk);
    if (transfer || notify || plesk) in.ownLines.push_back(lineOf(c.begin, c.end));
  }
  return in;
}

bool isProgramLine(std::string_view comment) {
  return comment == kManagedBegin || comment == kManagedEnd || ownershipList(comment, kTransferTag) ||
         ownershipList(comment, kNotifyTag) || ownershipList(comment, kPleskTag);
}

// A statement's cut. A marker or ownership text written as the statement's
// trailing comment goes with it: left alone on its line it would be taken
// for the program's own line.
Span removalSpan(std::string_view text, const OptionStatement& s) {
  std::size_t end = s.end;
  const std::size_t lineEnd = std::min(text.find('\n', end), text.size());
  std::string_view rest = text.substr(end, lineEnd - end);
  while (!rest.empty() && (isBlank(rest.front()))) rest.remove_prefix(1);
  while (!rest.empty() && (isBlank(rest.back()) || rest.back() == '\r')) rest.remove_suffix(1);
  if (isProgramLine(rest)) end = lineEnd;
  return statementCut(text, s.begin, end);
}

// The text without the spans; spans that overlap (two statements on one
// line share the blanks between them) are removed as their union.
std::string withoutSpans(std::string_view text, std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  std::string out;
  std::size_t pos = 0;
  for (const auto& [begin, end] : spans) {
    if (begin < pos) {
      pos = std::max(pos, end);
      continue;
    }
    out.append(text.substr(pos, begin - pos));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

bool isAddress(const MatchElement& e) { return e.kind == MatchElement::Kind::address && !e.negated; }

AddressSet literalAddresses(const MatchList& list) {
  AddressSet set;
  for (const auto& e : list) {
    if (isAddress(e)) set.insert(e.name);
  }
  return set;
}

// The entries of every list of the directive, in their order.
MatchList listOf(const Inside& in, std::string_view directive, std::optional<bool> inBlock = std::nullopt) {
  MatchList list;
  for (const auto& s : in.statements) {
    if (s.keyword != directive || !s.simpleList || (inBlock && s.inBlock != *inBlock)) continue;
    list.insert(list.end(), s.list.begin(), s.list.end());
  }
  return list;
}

bool manageable(const Inside& in, std::string_view directive) {
  return std::all_of(in.statements.begin(), in.statements.end(),
                     [&](const OptionStatement& s) { return s.keyword != directive || s.simpleList; });
}

// The statements the program writes into its block: the notify switch and
// the lists it manages. Any other statement there is the administrator's
// and stays.
bool writtenByTheProgram(const OptionStatement& s) {
  if (s.keyword == "notify") return s.notifyOn || s.notifyOff;
  return (s.keyword == "allow-transfer" || s.keyword == "also-notify") && s.simpleList;
}

// Whether the options already do what the edit would do: named lets every
// slave transfer by the options' own list (or, without one, by its default)
// and notifies it, and no address the program added for a slave that has
// been dropped is still listed.
bool coversSlaves(const Inside& in, const std::vector<support::IPAddress>& slaves, const AccessSettings& named) {
  if (slaves.empty()) return false;
  MatchJudge judge(named.acls);
  const AccessScope& o = named.options;
  const int notifyPort = o.notifyOptions.port.value_or(named.notifyPort);
  for (const auto& address : slaves) {
    const bool transfer = !o.allowTransfer || (!o.transferOptions.unknown && judge.allows(*o.allowTransfer, address));
    const bool notified = !switchedOff(o.notify) && o.alsoNotify && !o.notifyOptions.unknown &&
                          notifiesOnDnsPort(*o.alsoNotify, address, notifyPort);
    if (!transfer || !notified) return false;
  }
  const AddressSet notify = literalAddresses(listOf(in, "also-notify"));
  const AddressSet transferSet = literalAddresses(listOf(in, "allow-transfer"));
  AddressSet current;
  for (const auto& address : slaves) current.insert(address.str());
  for (const auto& [owned, listed] : {std::pair{&in.ownedTransfer, &transferSet}, std::pair{&in.ownedNotify, &notify}}) {
    for (const auto& ip : *owned) {
      if (!current.contains(ip) && listed->contains(ip)) return false;
    }
  }
  return true;
}

// The administrator's entries of a directive: those outside the managed
// block, and those inside it that the program did not add.
//
// The program's own entry for an address is its first in the block: a slave
// the administrator listed too is written twice when it must stand first
// (named stops at the first match), so that taking the program's entry out
// gives the administrator's list back as it stood.
MatchList administratorEntries(const Inside& in, std::string_view directive, const AddressSet& owned) {
  MatchList entries = listOf(in, directive, true);
  AddressSet taken;
  std::erase_if(entries, [&](const MatchElement& e) {
    return isAddress(e) && owned.contains(e.name) && taken.insert(e.name).second;
  });
  MatchList outside = listOf(in, directive, false);
  entries.insert(entries.end(), outside.begin(), outside.end());
  return entries;
}

// Entry texts in order, each address and each other text once. An entry is
// written as the administrator wrote it: "::ffff:127.0.0.2" is no
// "127.0.0.2" to named, and the edit takes no part in how it is spelled.
void appendOnce(std::vector<std::string>& out, AddressSet& seenAddresses, std::set<std::string>& seenTexts,
                const MatchElement& e) {
  if (isAddress(e) ? seenAddresses.insert(e.name).second : seenTexts.insert(e.text).second) out.push_back(e.text);
}

struct ManagedList {
  std::vector<std::string> entries;  // texts as written into the block
  std::vector<std::string> added;    // the slaves the program adds
};

// The administrator's entries and the slaves, each once. When an entry of
// the administrator's may deny a slave, every slave goes first, as the
// program's own entry also where the administrator listed it: named stops
// at the first element that matches, and a slave behind "none" is refused.
// The administrator's list follows as it stood, so that taking the slaves
// out again restores it, whatever the controller does later. Otherwise the
// slaves the administrator did not list follow their entries.
ManagedList manage(const MatchList& admin, const std::vector<support::IPAddress>& slaves, bool slavesFirst) {
  ManagedList m;
  const AddressSet adminAddresses = literalAddresses(admin);
  AddressSet seenAddresses;
  std::set<std::string> seenTexts;
  std::vector<std::string> slaveTexts;
  for (const auto& address : slaves) {
    const std::string slave = address.str();
    if (!slavesFirst && adminAddresses.contains(slave)) continue;
    m.added.push_back(slave);
    slaveTexts.push_back(slave);
  }
  if (slavesFirst) m.entries = slaveTexts;
  for (const auto& e : admin) appendOnce(m.entries, seenAddresses, seenTexts, e);
  if (!slavesFirst) m.entries.insert(m.entries.end(), slaveTexts.begin(), slaveTexts.end());
  return m;
}

// Whether an administrator's entry may deny a slave ahead of its own entry.
bool mayDenyASlave(const MatchList& admin, const std::vector<support::IPAddress>& slaves, const AclTable& acls) {
  return std::any_of(slaves.begin(), slaves.end(),
                     [&](const support::IPAddress& slave) { return verdictsFor(admin, slave, acls).deny; });
}

std::string joinEntries(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) out += e + "; ";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string joinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

std::string trimEnds(std::string text) {
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) start++;
  return text.substr(start);
}

}  // namespace

std::set<std::string> recordedPleskAcl(std::string_view content, BraceSpan span) {
  return readInside(content.substr(span.open + 1, span.close - span.open - 1)).ownedPlesk;
}

OptionsEdit editOptionsBlock(std::string_view content, BraceSpan span, const SlaveList& slaveList,
                             const AccessSettings& named, const std::set<std::string>* pleskAcl) {
  OptionsEdit edit{.content = std::string(content)};
  const std::vector<support::IPAddress>& slaves = slaveList.distinct();
  const std::string_view inside = content.substr(span.open + 1, span.close - span.open - 1);
  const Inside in = readInside(inside);
  const bool hadBlock = !in.blocks.empty() || !in.strayMarkers.empty();
  const AddressSet plesk = pleskAcl ? *pleskAcl : in.ownedPlesk;
  const bool pleskSame = plesk == in.ownedPlesk;
  if (pleskSame && ((slaves.empty() && !hadBlock) || coversSlaves(in, slaves, named))) return edit;

  // The block goes, its lines written anew below; what the administrator
  // added to it stays where it stood.
  std::vector<Span> removed = in.ownLines;
  removed.insert(removed.end(), in.strayMarkers.begin(), in.strayMarkers.end());
  for (const auto& s : in.statements) {
    if (s.inBlock && writtenByTheProgram(s)) removed.push_back(removalSpan(inside, s));
  }
  edit.strayBeginMarker = !in.strayMarkers.empty();
  auto take = [&](std::string_view directive, const AddressSet& owned, bool mayPutSlavesFirst) {
    if (!manageable(in, directive)) return ManagedList{};
    for (const auto& s : in.statements) {
      if (s.keyword == directive && !s.inBlock) removed.push_back(removalSpan(inside, s));
    }
    const MatchList admin = administratorEntries(in, directive, owned);
    return manage(admin, slaves, mayPutSlavesFirst && mayDenyASlave(admin, slaves, named.acls));
  };
  // Without an allow-transfer, named lets every host transfer, the slaves
  // too: writing one would shut out everyone else.
  const bool transferSet = std::any_of(in.statements.begin(), in.statements.end(),
                                       [](const OptionStatement& s) { return s.keyword == "allow-transfer"; });
  const ManagedList transfer = transferSet ? take("allow-transfer", in.ownedTransfer, true) : ManagedList{};
  const ManagedList notify = take("also-notify", in.ownedNotify, false);
  // Once written, the switch stays (notification is on by default anyway), so
  // that a later edit never undoes an earlier one. A new one is "explicit":
  // NOTIFY goes to the also-notify targets only, not to the zones' name
  // servers, which notification switched off kept from receiving any.
  std::string notifySwitch;
  for (const auto& s : in.statements) {
    if (s.inBlock && s.notifyOn) notifySwitch = s.notifyValue;
  }
  const bool switchedOn = notifySwitch.empty() && std::any_of(in.statements.begin(), in.statements.end(),
                                                              [](const OptionStatement& s) { return s.notifyOff; });
  if (switchedOn) notifySwitch = "explicit";
  for (const auto& s : in.statements) {
    if (s.notifyOff && !s.inBlock) removed.push_back(removalSpan(inside, s));
  }
  const std::string remainder = trimEnds(withoutSpans(inside, removed));

  std::vector<std::string> lines;
  if (!notifySwitch.empty()) lines.push_back("    notify " + notifySwitch + ";");
  if (!transfer.entries.empty()) {
    lines.push_back("    // moor:" + std::string(kTransferTag) + "=" + joinComma(transfer.added));
    lines.push_back("    allow-transfer { " + joinEntries(transfer.entries) + " };");
  }
  if (!notify.entries.empty()) {
    lines.push_back("    // moor:" + std::string(kNotifyTag) + "=" + joinComma(notify.added));
    lines.push_back("    also-notify { " + joinEntries(notify.entries) + " };");
  }
  if (!plesk.empty()) {
    lines.push_back("    // moor:" + std::string(kPleskTag) + "=" + joinComma({plesk.begin(), plesk.end()}));
  }
  if (lines.empty() && !hadBlock) return edit;

  std::string block = "    " + std::string(kManagedBegin) + "\n";
  for (const auto& line : lines) block += line + "\n";
  block += "    " + std::string(kManagedEnd);
  const std::string newInside = remainder.empty() ? "\n" + block + "\n" : "\n" + remainder + "\n" + block + "\n";
  edit.content = std::string(content.substr(0, span.open + 1)) + newInside + std::string(content.substr(span.close));
  return edit;
}

}  // namespace vodarurer::dns::bind
