/*
 * Checks how compareSerials orders 32-bit serials that wrap around. A serial is older when the
 * reference lies fewer than 2^31 steps ahead of it, newer when it lies more, and the order is
 * undefined at exactly 2^31.
 */
#include <gtest/gtest.h>

#include "propagation/serial.h"

using namespace vodarurer::propagation;

TEST(Serials, CompareInACircle) {
  struct Case {
    std::uint32_t serial, reference;
    SerialOrder order;
  };
  const Case cases[] = {
      {5, 5, SerialOrder::equal},
      {4, 5, SerialOrder::older},
      {6, 5, SerialOrder::newer},
      {2026010100, 2026010101, SerialOrder::older},
      // Past the top: 4294967295 is older than 2, which wrapped.
      {4294967295u, 2, SerialOrder::older},
      {2, 4294967295u, SerialOrder::newer},
      {0, 0x7FFFFFFFu, SerialOrder::older},
      {0, 0x80000000u, SerialOrder::undefined},
      {0, 0x80000001u, SerialOrder::newer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareSerials(c.serial, c.reference), c.order) << c.serial << " against " << c.reference;
  }
}
