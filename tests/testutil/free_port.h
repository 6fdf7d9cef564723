#pragma once

// The one way tests pick a loopback port for a server of their own or for a
// port that must refuse connections.
namespace vodarurer::testutil {

enum class LoopbackFamilies {
  ipv4,         // 127.0.0.1
  ipv4AndIPv6,  // 127.0.0.1 and ::1
};

// A port free for both TCP and UDP on the loopback addresses of the
// families, other than avoid (a port taken a moment ago and not yet bound).
// Free when asked: each socket is bound, then released, so nothing listens
// there until the caller's server does. Throws when none is found.
int freeLoopbackPort(LoopbackFamilies families = LoopbackFamilies::ipv4, int avoid = 0);

}  // namespace vodarurer::testutil
