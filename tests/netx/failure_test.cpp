#include "netx/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "netx/transient.h"

using vodarurer::netx::describeFailure;
using vodarurer::netx::FailureFacts;
using vodarurer::netx::Phase;

// The server's word about our certificate is named whatever libcurl's code;
// a connection it closed right after a handshake that showed our
// certificate stands for that word when libcurl never read it.
TEST(DescribeFailure, ARefusedClientCertificateIsNamedAndNotRetried) {
  struct Case {
    CURLcode code;
    std::string detail;
    bool clientCertificateUnanswered;
    std::string want;
  } cases[] = {
      {CURLE_RECV_ERROR,
       "OpenSSL SSL_read: error:0A00045C:SSL routines::tlsv13 alert certificate required, errno 0", true,
       "remote error: tls: certificate required"},
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0: error:0A000418:SSL routines::tlsv1 alert unknown ca", false,
       "remote error: tls: unknown ca"},
      {CURLE_SEND_ERROR, "Send failure: Broken pipe", true,
       "tls: connection closed right after the handshake that showed our client certificate"},
      {CURLE_GOT_NOTHING, "Empty reply from server", true,
       "tls: connection closed right after the handshake that showed our client certificate"},
      // Without the certificate shown, the same drop is an ordinary one.
      {CURLE_SEND_ERROR, "Send failure: Broken pipe", false, "write tcp 127.0.0.1:5->127.0.0.1:443: write: broken pipe"},
      // An alert about anything but our certificate is no refusal of it.
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL/3.0: error:0A000410:SSL routines::sslv3 alert handshake failure", true,
       "tls handshake failure: OpenSSL/3.0: error:0A000410:SSL routines::sslv3 alert handshake failure"},
  };
  for (const Case& c : cases) {
    FailureFacts f;
    f.code = c.code;
    f.phase = Phase::sendingRequest;
    f.osErrno = c.code == CURLE_SEND_ERROR ? EPIPE : 0;
    f.detail = c.detail;
    f.host = "127.0.0.1";
    f.dialTarget = f.remote = "127.0.0.1:443";
    f.local = "127.0.0.1:5";
    f.clientCertificateUnanswered = c.clientCertificateUnanswered;
    const auto err = describeFailure(f);
    EXPECT_EQ(err.message(), c.want) << c.detail;
    if (c.want.starts_with("remote error") || c.want.starts_with("tls: connection closed")) {
      EXPECT_FALSE(vodarurer::netx::IsTransientNet(&err)) << c.detail;
    }
  }
}
