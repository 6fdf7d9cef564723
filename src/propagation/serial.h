#pragma once

#include <cstdint>

// SOA serials compared as secondaries compare them (RFC 1982): in a circle
// of 2^32, so that a serial that wrapped past 4294967295 is still newer.
namespace vodarurer::propagation {

enum class SerialOrder { equal, older, newer, undefined };

// How `serial` stands to `reference`: older when a secondary holding it
// would transfer the reference's zone, newer when it would not. Serials
// exactly half the circle apart have no order.
SerialOrder compareSerials(std::uint32_t serial, std::uint32_t reference);

}  // namespace vodarurer::propagation
