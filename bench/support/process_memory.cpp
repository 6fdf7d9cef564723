/*
 * Finds one line of the running process's status file and scales its kB figure to bytes.
 */
#include "support/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vodarurer::bench {

std::size_t statusBytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon test keeps a key from matching a longer one it begins.
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::size_t(std::strtoull(line.c_str() + key.size() + 1, nullptr, 10)) * 1024;
    }
  }
  return 0;
}

}  // namespace vodarurer::bench
