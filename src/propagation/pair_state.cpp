/*
 * Turns a pair's state into words: a key, a phrase, and the phrase with its evidence in brackets.
 * pairText builds on stateText and adds the brackets only when there is something to put in them.
 * The switches name every state and have no default, so that a compiler can warn about a new state
 * left out.
 */
#include "propagation/pair_state.h"

#include <fmt/format.h>

namespace vodarurer::propagation {

std::string_view stateKey(PairState state) {
  switch (state) {
    case PairState::unchecked: return "unchecked";
    case PairState::inSync: return "in_sync";
    case PairState::behind: return "behind";
    case PairState::ahead: return "ahead";
    case PairState::missing: return "missing";
    case PairState::unreachable: return "unreachable";
  }
  // Reached only with a value outside the enum.
  return "";
}

std::string_view stateText(PairState state) {
  switch (state) {
    case PairState::unchecked: return "not checked yet";
    case PairState::inSync: return "in sync";
    case PairState::behind: return "behind";
    case PairState::ahead: return "ahead";
    case PairState::missing: return "missing";
    case PairState::unreachable: return "unreachable";
  }
  return "";
}

std::string pairText(PairState state, std::optional<std::uint32_t> serial, std::optional<std::uint32_t> localSerial,
                     std::string_view reason) {
  std::string detail;
  switch (state) {
    case PairState::inSync:
      if (serial) detail = fmt::format("serial {}", *serial);
      break;
    case PairState::behind:
    case PairState::ahead:
      if (serial) detail = fmt::format("serial {}", *serial);
      // The local serial follows only when the slave's own is known, so the detail cannot begin
      // with a comma.
      if (serial && localSerial) detail += fmt::format(", local {}", *localSerial);
      break;
    case PairState::missing:
    case PairState::unreachable:
      detail = reason;
      break;
    case PairState::unchecked:
      break;
  }
  std::string out(stateText(state));
  if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

}  // namespace vodarurer::propagation
