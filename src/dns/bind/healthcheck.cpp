// The backend's health check: named.conf and every file it includes can be
// opened and read, and the braces of each file balance. Stricter than the
// listing: an include of a missing file is a failure here, as it is for
// named. Includes below the walk's depth bound are no failure: named reads
// them, and the listing, incomplete without them, holds removals.
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/config_reader.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

class HealthValidator final : public ConfigReader {
 public:
  std::optional<Error> failure;

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    return failed(read.opened ? Error::wrap("scan " + file.path, read.text.error()) : read.text.error());
  }

 protected:
  void onFileStart(const WalkFile&) override { balances_.push_back(0); }
  void onBlockOpen(const std::vector<OpenBlock>&) override { balances_.back()++; }
  void onBlockClose(const std::vector<OpenBlock>&, std::size_t) override {
    if (--balances_.back() < 0) unbalanced();
  }
  void onFileEnd(const WalkFile& file) override {
    if (!failure && balances_.back() != 0) unbalanced(file.path);
    balances_.pop_back();
  }
  void onStructureError(const WalkFile& file, const StructureError& error) override {
    if (error.braces) {
      unbalanced(file.path);
    } else {
      failed(Error::wrap("scan " + file.path, Error(std::string(error.what))));
    }
  }

 private:
  WalkStep failed(Error e) {
    if (!failure) failure = std::move(e);
    stop();
    return WalkStep::Stop;
  }
  void unbalanced(const std::string& path) { failed(Error(fmt::format("unbalanced braces in {}", path))); }
  void unbalanced() { unbalanced(currentWalkFile().path); }

  std::vector<long> balances_;  // one per file being read, innermost last
};

}  // namespace

Status Backend::HealthCheck() {
  if (named_.configuredPath().empty()) return fail("named_conf_path is empty");
  HealthValidator validator;
  validator.read(named_.view(), named_.confPath(), WalkRules{.followMissing = true});
  if (validator.failure) return failWrap("bind config health check failed", *validator.failure);
  return {};
}

}  // namespace vodarurer::dns::bind
