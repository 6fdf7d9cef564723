#pragma once

#include <memory>
#include <string>

#include "mock_controller.h"
#include "netx/http_client.h"
#include "pki.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

// The fake controller over TLS on 127.0.0.1, with a private authority made
// for the test, and HTTP clients that trust it.
class MockServer {
 public:
  static constexpr const char* kToken = "t0ken-Sekr3t";

  // The certificate is for the names (127.0.0.1 and localhost unless given).
  explicit MockServer(mock::MockOptions options = {}, std::vector<std::string> names = {});

  mock::MockController& operator*() { return *mock_; }
  mock::MockController* operator->() const { return mock_.get(); }
  // "127.0.0.1:<port>"
  std::string address() const { return mock_->address(); }
  std::string url(const std::string& path) const { return "https://" + address() + path; }
  const mock::TestPKI& pki() const { return pki_; }
  const TempDir& dir() const { return dir_; }

  // A client trusting the test authority; other settings as given.
  std::shared_ptr<netx::HTTPClient> client(netx::ClientSettings settings = {}) const;

 private:
  TempDir dir_;
  mock::TestPKI pki_;
  std::unique_ptr<mock::MockController> mock_;
};

}  // namespace vodarurer::testutil
