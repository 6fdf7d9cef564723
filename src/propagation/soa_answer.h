#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a name server said when asked for a zone's SOA record.
namespace vodarurer::propagation {

enum class Reply : std::uint8_t {
  serial,  // an authoritative SOA record of the zone: the server serves it
  // The server does not serve the zone:
  nxdomain,
  refused,
  notauth,
  servfail,
  otherRcode,        // another error code (FORMERR, NOTIMP ...)
  noSoa,             // an answer without the zone's SOA record
  notAuthoritative,  // an answer that is not the server's own (a cache's, a referral)
  // No answer:
  timedOut,
  failed,  // the connection was refused or failed, or the answer could not be read
  // Not asked: the server was given up, or the time ran out first.
  notAsked,
};

struct SoaAnswer {
  Reply reply = Reply::notAsked;
  std::uint32_t serial = 0;  // with Reply::serial
  std::uint8_t rcode = 0;    // the response code, with Reply::otherRcode

  bool operator==(const SoaAnswer&) const = default;
};

// The server answered that it does not serve the zone.
bool servesNot(Reply reply);
// The server gave no answer.
bool unanswered(Reply reply);

// "NXDOMAIN", "REFUSED", "NOTAUTH", "SERVFAIL", "rcode 4", "no SOA record",
// "not authoritative", "timed out", "no connection", "not asked"; for a
// serial "serial 2026010101".
std::string answerText(const SoaAnswer& answer);

// The answer a DNS response to the zone's SOA query gives: its response
// code, its authority bit and the SOA record of the zone in its answer
// section. Anything that does not read as a response is Reply::failed.
SoaAnswer readSoaResponse(const unsigned char* message, std::size_t length, std::string_view zone);

}  // namespace vodarurer::propagation
