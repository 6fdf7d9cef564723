#include "agent/beat_schedule.h"

#include <unistd.h>

#include <array>
#include <cstdint>

#include "support/utf8.h"

namespace vodarurer::agent {

namespace {

// FNV-1a, 64 bits: stable across builds and machines, which std::hash is not.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 14695981039346656037ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// MurmurHash3's finaliser: every input bit reaches the low bits that the
// remainder keeps.
std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

std::string machineIdentity(const support::FileSystem& files) {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto read = files.read(path);
    if (!read.text) continue;
    std::string id(support::trimUnicodeSpace(*read.text));
    if (!id.empty()) return id;
  }
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) == 0) return host.data();
  return "";
}

std::chrono::milliseconds beatOffset(std::string_view machine, std::string_view controller,
                                     std::chrono::seconds interval) {
  const auto span = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(interval).count());
  if (span == 0) return std::chrono::milliseconds(0);
  // The separator keeps ("ab", "c") and ("a", "bc") apart.
  const std::uint64_t hash = mixed(fnv1a(controller, fnv1a("\n", fnv1a(machine))));
  return std::chrono::milliseconds(hash % span);
}

support::Clock::TimePoint firstBeat(support::Clock::TimePoint start, std::chrono::milliseconds offset,
                                    std::chrono::seconds interval) {
  return start + (offset > std::chrono::milliseconds(0) ? std::chrono::nanoseconds(offset) : interval);
}

}  // namespace vodarurer::agent
