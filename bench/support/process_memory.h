#pragma once

#include <cstddef>
#include <string_view>

namespace vodarurer::bench {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it is
// not there.
std::size_t statusBytes(std::string_view key);

}  // namespace vodarurer::bench
