/*
 * Checks encodeForm against a table: fields come out in byte order of their names, so "B" precedes
 * "a", a space becomes "+", and an empty value keeps its "=".
 */
#include "controller/form.h"

#include <gtest/gtest.h>

using vodarurer::controller::encodeForm;

TEST(EncodeForm, SortsByNameAndEscapesLikeAnHTMLForm) {
  struct Case {
    vodarurer::controller::Form form;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"zone[1]", "example.com"}, {"owner[1]", "N/A"}}, "owner%5B1%5D=N%2FA&zone%5B1%5D=example.com"},
      {{{"panel", "a b+c&d=e"}}, "panel=a+b%2Bc%26d%3De"},
      {{{"v", "-_.~üZ9"}}, "v=-_.~%C3%BCZ9"},
      {{{"b", "2"}, {"B", "1"}, {"a", ""}}, "B=1&a=&b=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeForm(c.form), c.want);
}
