/*
 * Picks the status word and the SOA serial out of text that dig printed.
 */
#include "testutil/dig_answers.h"

#include <sstream>

namespace vodarurer::testutil {

std::string digStatus(const std::string& output) {
  auto at = output.find("status: ");
  if (at == std::string::npos) return "";
  // The 8 skips "status: " itself, so "status: NOERROR, id: 7" gives "NOERROR".
  return output.substr(at + 8, output.find(',', at) - at - 8);
}

std::int64_t soaSerial(const std::string& shortSOA) {
  std::istringstream fields(shortSOA);
  std::string primary, mailbox;
  std::int64_t serial = 0;
  fields >> primary >> mailbox >> serial;
  return serial;
}

}  // namespace vodarurer::testutil
