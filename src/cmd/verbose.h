#pragma once

#include <string>

namespace vodarurer::cmd {

// `vodarurer -v`: the administrator's quick check of an installation.
void runVerbose(const std::string& cfgPath, bool allowUnsafe);

}  // namespace vodarurer::cmd
