/*
 * Turns a panel's records into a table from lower-cased domain to owner and answers lookups in it.
 * ownerTableFor picks the source by panel name: an owner file, read again on each call, or the
 * output of Plesk's tool, cached in a PleskOwners. Tables hold owners as recorded; lookupOwner
 * passes them through knownOwner, which replaces an unsendable one by "N/A".
 */
#include <algorithm>

#include <fmt/format.h>

#include "logging/logging.h"
#include "panel/panel.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/trusted_program.h"
#include "support/utf8.h"

namespace vodarurer::panel {

namespace {

using support::trimmed;

// Splits at runs of Unicode white space.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  // start is npos between fields, otherwise the offset of the current field's first byte. For
  // "a.com  bob" a field opens at 0, closes at 5, and the next opens at 7 and is added after the
  // loop.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    auto [rune, width] = support::decodeRune(line.substr(i));
    bool space = support::isUnicodeSpace(rune);
    if (space && start != std::string_view::npos) {
      out.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += width;
  }
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

}  // namespace

std::optional<OwnerTable> loadMapFromKV(const std::string& path, char separator, const support::FileSystem& files) {
  auto text = files.readText(path);
  if (!text) return std::nullopt;
  OwnerTable table;
  support::LineScanner lines(*text, support::kMaxLine64KiB);
  while (auto raw = lines.next()) {
    std::string_view line = support::trimUnicodeSpace(*raw);
    if (line.empty() || line.front() == '#') continue;
    // Only the first separator splits: "a.com: bob" gives "a.com" and "bob", and any later
    // separator stays in the owner.
    std::size_t sep = line.find(separator);
    if (sep == std::string_view::npos) continue;
    std::string key = support::toLowerUnicode(support::trimUnicodeSpace(line.substr(0, sep)));
    std::string owner = trimmed(line.substr(sep + 1));
    if (key.empty() || owner.empty()) continue;
    // When a domain is listed twice, the later line wins.
    table[key] = owner;
  }
  return table;
}

OwnerTable parseTwoColumnOutput(std::string_view text) {
  OwnerTable table;
  support::LineScanner lines(text, support::kMaxLine64KiB);
  while (auto raw = lines.next()) {
    auto parts = fields(support::trimUnicodeSpace(*raw));
    if (parts.size() < 2) continue;
    table[support::toLowerUnicode(parts[0])] = std::string(parts[1]);
  }
  return table;
}

// Reads and sets refused_ without locking, so the caller must hold mu_, as tableFor does.
std::optional<OwnerTable> PleskOwners::query() {
  if (refused_) return std::nullopt;
  if (Status ok = support::checkRootsProgram(binary_, system_.files); !ok) {
    logging::print("[panel] Plesk owner lookup disabled: {}", support::logText(ok.error().message()));
    refused_ = true;
    return std::nullopt;
  }
  auto result = system_.runner.run(binary_, {"db", "-N", "-B", "-e", kPleskOwnerQuery},
                            {.deadline = kPleskTimeout, .capture = support::Capture::stdoutOnly});
  if (!result.ok()) return std::nullopt;
  return parseTwoColumnOutput(result.output);
}

// The lock stays held while the tool runs, so concurrent callers wait for that run instead of
// starting their own. A refresh swaps in a new table and never alters the old one, so pointers
// already handed out remain valid.
std::shared_ptr<const OwnerTable> PleskOwners::tableFor(const std::vector<std::string>& zones) {
  std::lock_guard lock(mu_);
  if (!table_) {
    // A failed first run stores an empty table, so table_ is never null below this block.
    table_ = std::make_shared<const OwnerTable>(query().value_or(OwnerTable{}));
    return table_;
  }
  // An unsendable owner also reads as "N/A" here, so such a zone asks for a new run just as an
  // absent one does.
  const bool missing = std::any_of(zones.begin(), zones.end(), [this](const std::string& zone) {
    return lookupOwner(table_.get(), zone) == kUnknown;
  });
  if (!missing) return table_;
  if (auto fresh = query()) table_ = std::make_shared<const OwnerTable>(std::move(*fresh));
  return table_;
}

std::shared_ptr<const OwnerTable> loadPleskOwners(const std::vector<std::string>& zones) {
  static PleskOwners owners(kPleskBinary);
  return owners.tableFor(zones);
}

OwnerSources ownerSourcesOf(const support::System& system) {
  OwnerSources sources;
  // Only the address is kept, so the file system must outlive these sources and their copies.
  sources.files = &system.files;
  auto owners = std::make_shared<PleskOwners>(kPleskBinary, system);
  sources.plesk = [owners](const std::vector<std::string>& zones) { return owners->tableFor(zones); };
  return sources;
}

std::shared_ptr<const OwnerTable> ownerTableFor(const std::string& panel, const std::vector<std::string>& zones,
                                                const OwnerSources& sources) {
  std::optional<OwnerTable> table;
  if (panel == kCPanel) {
    table = loadMapFromKV(sources.cpanelFile, ':', *sources.files);
  } else if (panel == kDirectAdmin) {
    table = loadMapFromKV(sources.directAdminFile, ':', *sources.files);
  } else if (panel == kPlesk) {
    return sources.plesk ? sources.plesk(zones) : loadPleskOwners(zones);
  }
  if (!table) return nullptr;
  return std::make_shared<const OwnerTable>(std::move(*table));
}

namespace {

bool sendable(std::string_view owner) {
  if (owner.empty() || owner.size() > kMaxOwnerBytes) return false;
  while (!owner.empty()) {
    const auto [rune, width] = support::decodeRune(owner);
    // The error rune alone does not prove a bad byte, since the text may contain that character
    // itself; the width of 1 tells them apart.
    const bool invalid = rune == support::kRuneError && width == 1;
    if (invalid || !support::isPrintRune(rune)) return false;
    owner.remove_prefix(width);
  }
  return true;
}

}  // namespace

std::string knownOwner(std::string_view recorded) {
  // Trimming comes first, so that a surrounding line break or space neither fails the printable
  // test nor counts towards the length limit.
  std::string owner = trimmed(recorded);
  return sendable(owner) ? owner : std::string(kUnknown);
}

std::string lookupOwner(const OwnerTable* table, std::string_view zone) {
  if (!table) return std::string(kUnknown);
  auto it = table->find(support::foldedName(zone));
  // A missing entry becomes an empty view, which sendable refuses, so absent and empty owners both
  // end as "N/A".
  return knownOwner(it == table->end() ? std::string_view() : std::string_view(it->second));
}

std::string FindOwner(std::string_view zone, const std::string& panel) {
  auto table = ownerTableFor(panel, {std::string(zone)});
  return lookupOwner(table.get(), zone);
}

}  // namespace vodarurer::panel
