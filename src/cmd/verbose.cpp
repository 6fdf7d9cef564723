#include "cmd/verbose.h"

#include <iostream>

#include "config/locator.h"
#include "support/files.h"

namespace vodarurer::cmd {

void runVerbose(const std::string& cfgPath, bool allowUnsafe) {
  auto loaded = config::LoadDefault(cfgPath, allowUnsafe);
  if (!loaded) {
    std::cout << "Config: could not load (" << loaded.error().message() << ")\n";
    return;
  }
  auto abs = support::absolutePath(loaded->path);
  std::cout << "Config: " << (abs ? *abs : loaded->path) << "\n\n";
}

}  // namespace vodarurer::cmd
