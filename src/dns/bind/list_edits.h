#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/coverage.h"
#include "dns/bind/slave_config.h"

// The slaves added where named decides for a zone: a zone's own
// allow-transfer or also-notify, its view's, or the named ACL they share.
// The options' lists are the options edit's (options_text.h).
//
// Each address the program adds is an entry of its own at the front of the
// list that decides, marked by the comment that follows it:
//
//   allow-transfer { 192.0.2.1; /* moor:slave */ 10.0.0.1; };
//
// At the front, it lets the slave in before anything could turn it away,
// and decides for no other address: every other host's first match is the
// one it had. Taking the entry out again (when the controller drops the
// slave) gives back the list byte for byte. Where zones share an ACL that
// decides nothing but transfers, as Plesk's zones all name
// "common-allow-transfer", the ACL gets the entry once instead of every zone.
namespace vodarurer::dns::bind {

// The ACL Plesk writes into every zone from its transfer restrictions.
inline constexpr std::string_view kPleskAcl = "common-allow-transfer";

// One change of a file's text.
struct Replacement {
  std::size_t begin = 0, end = 0;
  std::string text;
};

// The texts of the files a reading read, read again when an edit needs
// them, and taken only while they are what the reading read: the reading
// keeps no copy of a configuration of a million zones between ticks.
class ReadingTexts {
 public:
  ReadingTexts(const SlaveConfig& reading, const support::FileSystem& files) : reading_(reading), files_(files) {}
  // Nothing when the file cannot be read or holds something else now.
  const std::string* text(const std::string& path);

 private:
  const SlaveConfig& reading_;
  const support::FileSystem& files_;
  std::map<std::string, std::optional<std::string>, std::less<>> read_;
};

struct ListEditPlan {
  // By file (as reached), on the texts of the reading.
  std::map<std::string, std::vector<Replacement>, std::less<>> files;
  // Through Plesk's own ACL instead (pleskAcl given): the slaves to add.
  std::set<std::string> pleskAdd;
  std::size_t zones = 0, views = 0, acls = 0;  // lists the slaves are added to, for the log
};

// The edits that let each slave in where the decisions refuse it, and take
// out every marked entry of an address no longer a slave. A list whose
// options make it take no request (a port or transport) is not one the
// slaves can be added to; neither is a decision for another view or a
// zone kind, nor a zone's `notify no;`, which stay the administrator's
// and are told in the verdict. With `viaPlesk`, the slaves that Plesk's ACL
// must let in go to pleskAdd.
ListEditPlan planListEdits(const SlaveConfig& reading, const std::vector<SlaveDecisions>& decisions,
                           const SlaveList& slaves, bool viaPlesk, ReadingTexts& texts);

// The text with the replacements made (they do not overlap).
std::string applyReplacements(std::string_view text, std::vector<Replacement> replacements);

}  // namespace vodarurer::dns::bind
