// The zone list's reader on its own: JSON as the standard has it, and
// errors that say where the reply went wrong. What the controller's reply
// means (which members count, what is refused) is tested through the
// client in operations_test.cpp.
#include "controller/zone_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

using namespace vodarurer;

namespace {

// The names, in order, or the error.
std::string decode(const std::string& body) {
  std::istringstream in(body);
  auto zones = controller::decodeZoneList(in);
  if (!zones) return zones.error().message();
  std::string out;
  for (const auto zone : *zones) out += (out.empty() ? "" : " ") + std::string(zone);
  return out;
}

}  // namespace

TEST(ZoneListReader, ReadsJSONAsTheStandardHasIt) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"[\n {\"zone\" : \"a.example\" } ,\r\n\t{\"zone\":\"b.example\"}\n]\n", "a.example b.example"},
      {R"([{"zone":"a\u002eexample"},{"zone":"\u00e9.example"},{"zone":"\ud83d\ude00"},{"zone":"\"\\\/\b\f\n\r\t"}])",
       "a.example \xC3\xA9.example \xF0\x9F\x98\x80 \"\\/\b\f\n\r\t"},
      {R"([{"a":[1,-2.5e+3,0.5,-0,1E9,{"b":[true,false,null,"x\"y",[],{}]}],"zone":"z.example","c":{}}])",
       "z.example"},
      {"[{}, null ,{\"owner\":\"x\"}]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.body), c.want) << c.body;
}

TEST(ZoneListReader, SaysWhereTheReplyWentWrong) {
  struct Case {
    std::string body, error;
  } cases[] = {
      {"", "unexpected end of the reply at line 1, column 1"},
      {"<html>", "unexpected character '<' at line 1, column 1"},
      {"[\n  {\"zone\": \"a\x01\"}]", "control character in a string at line 2, column 14"},
      {R"([{"zone":"a"},])", "unexpected character ']' at line 1, column 15"},
      {R"([{"zone":01}])", "unexpected character '1' at line 1, column 11"},
      {R"([{"zone":"a\q"}])", "an invalid escape in a string at line 1, column 13"},
      {R"([{"zone":"\u12g4"}])", "an invalid \\u escape at line 1, column 15"},
      {R"([{"zone":"\ud800x"}])", "unexpected character 'x' at line 1, column 17"},
      {R"([{"zone":"\ud800\u0041"}])", "a high surrogate without its low one in a \\u escape at line 1, column 23"},
      {R"([{"zone":"\udc00"}])", "a lone low surrogate in a \\u escape at line 1, column 17"},
      {R"([{"n":-}])", "unexpected character '}' at line 1, column 8"},
      {R"([{"n":1.}])", "unexpected character '}' at line 1, column 9"},
      {R"([{"n":tru}])", "unexpected character '}' at line 1, column 10"},
      {R"([{"zone":"a"})", "unexpected end of the reply at line 1, column 14"},
      {R"([{"zone":"a"}] [])", "more after the zone list at line 1, column 16"},
      {"[{\"zone\":\"a\"}]\xff", "more after the zone list at line 1, column 15"},
      {R"([{"zone" "a"}])", "unexpected character '\"' at line 1, column 10"},
      {"[{\"a\":{\"b\":[1 2]}}]", "unexpected character '2' at line 1, column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.body), "decode reply: " + c.error) << c.body;
}

// The reply is read a block at a time: wherever a block ends (in a string,
// an escape, a number, a literal, between tokens), the names are the same.
TEST(ZoneListReader, ANameCutByTheEndOfABlockIsWhole) {
  std::string entries, want;
  for (int i = 0; i < 2000; i++) {
    entries += fmt::format(R"({{"n":-12.5e3,"t":true,"u":null,"zone":"x\u0041\"y-{}.example"}},)", i);
    want += fmt::format("{}xA\"y-{}.example", i ? " " : "", i);
  }
  entries.pop_back();
  // One entry is 67 bytes or so: as many shifts put a block's end at each
  // of its bytes.
  for (int shift = 0; shift < 80; shift++) {
    ASSERT_EQ(decode("[" + std::string(std::size_t(shift), ' ') + entries + "]"), want) << "shift " << shift;
  }
}
