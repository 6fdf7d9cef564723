#pragma once

#include <optional>
#include <string>

namespace vodarurer::testutil {

// Sets an environment variable for the life of the object and puts the old
// value (or its absence) back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// PATH with dir in front of the current one.
std::string pathWithFirst(const std::string& dir);

}  // namespace vodarurer::testutil
