#pragma once

#include <cstdint>
#include <string>

// What tests read from dig's answers.
namespace vodarurer::testutil {

// The status of dig's header ("NOERROR", "REFUSED" ...), or "" when it
// printed none.
std::string digStatus(const std::string& output);

// The serial of an SOA as dig +short prints it ("<primary> <mailbox>
// <serial> ..."), or 0.
std::int64_t soaSerial(const std::string& shortSOA);

}  // namespace vodarurer::testutil
