/*
 * Reads the controller's slave texts once, in the constructor, and sorts them into those taken and
 * those refused. Each text is trimmed, parsed and tested for an address that one host can have,
 * and what fails goes to dropped_ with its reason. An oversized list ends the constructor before
 * that pass, so only sent_ and refusal_ are filled.
 */
#include "dns/slave_list.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "support/utf8.h"

namespace vodarurer::dns {

namespace {

// Why no slave can have the address; nothing when one can. An IPv4-mapped
// address is judged as the IPv4 address it carries.
std::optional<std::string> unfitForASlave(const support::IPAddress& address) {
  const auto& b = address.bytes();
  const bool mapped = !address.isV4() && std::equal(b.begin(), b.begin() + 10, std::array<std::uint8_t, 10>{}.begin()) &&
                      b[10] == 0xff && b[11] == 0xff;
  if (address.isV4() || mapped) {
    const std::uint32_t v4 = std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15];
    if (v4 == 0) return "the unspecified address";
    if (v4 == 0xffffffffu) return "the broadcast address";
    if ((v4 >> 28) == 0xe) return "a multicast address";
    return std::nullopt;
  }
  if (std::all_of(b.begin(), b.end(), [](std::uint8_t byte) { return byte == 0; })) return "the unspecified address";
  if (b[0] == 0xff) return "a multicast address";
  return std::nullopt;
}

}  // namespace

SlaveList::SlaveList(std::vector<std::string> sent) : sent_(std::move(sent)) {
  if (sent_.size() > kMaxSlaves) {
    refusal_ = fmt::format("{} entries, more than the {} the program takes", sent_.size(), kMaxSlaves);
    return;
  }
  std::map<std::string, support::IPAddress> byText;
  entries_.reserve(sent_.size());
  for (const auto& s : sent_) {
    Entry entry{.text = support::trimmed(s)};
    entry.address = support::IPAddress::parse(entry.text);
    const std::optional<std::string> unfit =
        entry.address ? unfitForASlave(*entry.address) : std::optional<std::string>("not an IP address");
    if (unfit) {
      entry.address.reset();
      dropped_.push_back({s, *unfit});
    } else {
      taken_.push_back(s);
      addresses_.push_back(*entry.address);
      byText.emplace(entry.address->str(), *entry.address);
    }
    entries_.push_back(std::move(entry));
  }
  distinct_.reserve(byText.size());
  for (const auto& [text, address] : byText) distinct_.push_back(address);
}

}  // namespace vodarurer::dns
