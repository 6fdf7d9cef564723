#include "support/utf8.h"

#include <gtest/gtest.h>

using namespace vodarurer;

namespace {

// The input fed in pieces, as a reply arrives: what is not taken is put in
// front of the next piece.
std::string repairInPieces(const std::vector<std::string>& pieces) {
  std::string out, carry;
  for (std::size_t i = 0; i < pieces.size(); i++) {
    std::string in = carry + pieces[i];
    carry = in.substr(support::appendRepairedUTF8(out, in, i + 1 == pieces.size()));
  }
  EXPECT_TRUE(carry.empty());
  return out;
}

}  // namespace

TEST(AppendRepairedUTF8, EveryInvalidByteBecomesOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {{"plain ascii"}, "plain ascii"},
      {{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {{"a\xFF" "b"}, "a" + fffd + "b"},
      {{"\xC0\xAF"}, fffd + fffd},                    // overlong
      {{"\xED\xA0\x80"}, fffd + fffd + fffd},         // a surrogate
      {{"\xE2\x82"}, fffd + fffd},                    // cut off at the very end
      {{"\xEF\xBF\xBD"}, fffd},                       // a real replacement character stays one
      // Characters split between pieces are put together again.
      {{"x\xE2", "\x82\xAC"}, "x\xE2\x82\xAC"},
      {{"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},
      {{"\xE2\x82", "z"}, fffd + fffd + "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repairInPieces(c.pieces), c.want) << c.pieces[0];
  }
}
