#pragma once

#include <string>

#include "controller/client.h"

// The fake controller in a child process for benchmarks, so that the memory
// and CPU figures are the client's own.
namespace vodarurer::bench {

inline constexpr const char* kBenchToken = "bench-token";

class MockProcess {
 public:
  // Forks the server; call before any thread exists.
  bool start();
  // Stops the server and removes its files.
  void stop();

  const std::string& address() const { return address_; }
  const std::string& caFile() const { return caFile_; }

  // A controller client trusting the fake controller's authority.
  controller::Client client() const;
  // A control request (/_mock/...) with a JSON body for POST; the reply body.
  std::string control(const std::string& method, const std::string& path, const std::string& body = "{}") const;

 private:
  int pid_ = -1;
  std::string dir_, address_, caFile_;
};

// main() of a benchmark program that talks to the fake controller: starts it
// before anything else, runs the registered benchmarks, stops it.
int runBenchmarksWithMock(int argc, char** argv, MockProcess& mock);

}  // namespace vodarurer::bench
