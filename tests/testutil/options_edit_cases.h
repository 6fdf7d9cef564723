#pragma once

#include <string>
#include <vector>

// Edits of BIND's options block, byte for byte: the unit tests check the
// text, the integration tests check both sides with the real
// named-checkconf (a key "k" and the ACLs the cases name are defined there).
namespace vodarurer::testutil {

struct OptionsEditCase {
  const char* name;
  std::string before;
  std::vector<std::string> slaves;
  std::string after;
};

const std::vector<OptionsEditCase>& optionsEditCases();

}  // namespace vodarurer::testutil
