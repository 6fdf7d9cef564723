#pragma once

namespace vodarurer::cmd {

// Fixed when the executable is built.
struct BuildInfo {
  const char* version;    // 2031.01.02.0304
  const char* buildTime;  // 2031-01-02T03:04:05
  const char* commit;     // first seven hexadecimal digits of the revision
};

extern const BuildInfo kBuildInfo;

}  // namespace vodarurer::cmd
