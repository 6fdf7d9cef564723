#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How one zone stands at one slave.
namespace vodarurer::propagation {

enum class PairState : std::uint8_t {
  unchecked,    // not asked yet
  inSync,       // the slave serves the serial the local server serves
  behind,       // an older serial: the slave has not taken up a change
  ahead,        // a newer serial: the local serial went backwards, and the slave will not follow
  missing,      // the slave does not serve the zone (NXDOMAIN, REFUSED, NOTAUTH, SERVFAIL, no SOA)
  unreachable,  // the slave answers nothing
};

inline constexpr std::array<PairState, 6> kPairStates = {PairState::unchecked, PairState::inSync,
                                                         PairState::behind,    PairState::ahead,
                                                         PairState::missing,   PairState::unreachable};

// "unchecked", "in_sync", "behind", "ahead", "missing", "unreachable": the
// status file's keys and the metrics' label values.
std::string_view stateKey(PairState state);
// "not checked yet", "in sync", ...: as the administrator reads it.
std::string_view stateText(PairState state);

// The state with what shows it: "in sync (serial 3)", "behind (serial 2,
// local 3)", "ahead (serial 9, local 3)", "missing (REFUSED)",
// "unreachable (timed out)"; a part not known is left out.
std::string pairText(PairState state, std::optional<std::uint32_t> serial, std::optional<std::uint32_t> localSerial,
                     std::string_view reason);

}  // namespace vodarurer::propagation
