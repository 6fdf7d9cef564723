/*
 * Changes environment variables of the whole process and restores them on destruction, so nested
 * objects for one name must end in reverse order.
 */
#include "testutil/scoped_env.h"

#include <cstdlib>

namespace vodarurer::testutil {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string pathWithFirst(const std::string& dir) {
  const char* path = std::getenv("PATH");
  // An empty PATH adds no trailing colon, which would mean the current directory.
  return path && *path ? dir + ":" + path : dir;
}

}  // namespace vodarurer::testutil
