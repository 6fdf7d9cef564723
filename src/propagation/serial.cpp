/*
 * Orders two serials by their unsigned difference.
 */
#include "propagation/serial.h"

namespace vodarurer::propagation {

SerialOrder compareSerials(std::uint32_t serial, std::uint32_t reference) {
  if (serial == reference) return SerialOrder::equal;
  // Serial 5 against 4294967290 gives 11, so newer; swapped, it gives 4294967285, so older.
  const std::uint32_t ahead = serial - reference;  // modulo 2^32
  if (ahead == 0x80000000u) return SerialOrder::undefined;
  return ahead < 0x80000000u ? SerialOrder::newer : SerialOrder::older;
}

}  // namespace vodarurer::propagation
