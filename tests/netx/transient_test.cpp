/*
 * Pins down which errors are worth repeating, with errors built by hand and no network. An errno
 * decides even when it lies under wrapped messages; an error without one is judged by its text, in
 * which upper and lower case do not matter.
 */
#include "netx/transient.h"

#include <gtest/gtest.h>

#include <cerrno>

using vodarurer::Error;
using vodarurer::netx::IsTransientNet;

// A refused connection, a missing name and an early EOF are final, while a reset, a time-out or a
// lack of file descriptors is not.
TEST(IsTransientNet, RepeatsTimeOutsTemporaryErrorsAndDroppedConnections) {
  struct Case {
    Error err;
    bool want;
  } cases[] = {
      {Error("Get \"https://h/x\": dial tcp: lookup h on 1.1.1.1:53: no such host"), false},
      {Error("Get \"https://h/x\": dial tcp 127.0.0.1:443: connect: connection refused", ECONNREFUSED), false},
      {Error("x509: certificate signed by unknown authority"), false},
      {Error("Get \"https://h/x\": EOF"), false},
      {Error::wrap("Get \"https://h/x\"", Error("dial tcp 10.0.0.1:443: i/o timeout", ETIMEDOUT)), true},
      {Error::wrap("read tcp a->b", Error::fromErrno("read", ECONNRESET)), true},
      {Error::fromErrno("accept", EMFILE), true},
      {Error::wrap("lookup h on s", Error("server misbehaving", EAGAIN)), true},
      {Error("remote error: TLS Handshake failure"), true},
      {Error("write tcp a->b: write: Broken Pipe"), true},
      {Error("something: connection reset"), true},
      {Error("lookup h on s: server misbehaving"), true},
      {Error("unexpected EOF"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTransientNet(&c.err), c.want) << c.err.message();
  EXPECT_FALSE(IsTransientNet(nullptr));
}
