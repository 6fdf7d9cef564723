#pragma once

#include <memory>
#include <string>

#include "testutil/mock_fixture.h"
#include "testutil/process.h"

namespace vodarurer::testutil {

// nghttpx in front of the fake controller, so that clients reach it over
// HTTP/2 (the fake controller itself speaks HTTP/1.1 only): TLS on a port
// of 127.0.0.1 with the fake controller's own certificate, requests passed
// on over TLS with a "Via: 2 nghttpx" header that tells how they came in.
class HTTP2Frontend {
 public:
  // Whether nghttpx is installed (scripts/setup installs it).
  static bool available();

  explicit HTTP2Frontend(const MockServer& backend);
  // Waits (a few seconds at most) until it accepts connections.
  bool ready() const;
  // "127.0.0.1:<port>"
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<BackgroundProgram> program_;
};

}  // namespace vodarurer::testutil
