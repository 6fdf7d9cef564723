#include "dns/slave_list.h"

#include <map>

#include "support/utf8.h"

namespace vodarurer::dns {

SlaveList::SlaveList(std::vector<std::string> sent) : sent_(std::move(sent)) {
  std::map<std::string, support::IPAddress> byText;
  entries_.reserve(sent_.size());
  for (const auto& s : sent_) {
    Entry entry{.text = support::trimmed(s)};
    entry.address = support::IPAddress::parse(entry.text);
    if (entry.address) {
      addresses_.push_back(*entry.address);
      byText.emplace(entry.address->str(), *entry.address);
    }
    entries_.push_back(std::move(entry));
  }
  distinct_.reserve(byText.size());
  for (const auto& [text, address] : byText) distinct_.push_back(address);
}

}  // namespace vodarurer::dns
