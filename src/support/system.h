#pragma once

#include "support/clock.h"
#include "support/file_system.h"
#include "support/folder_watch.h"
#include "support/interfaces.h"
#include "support/runner.h"
#include "support/wall_clock.h"

namespace vodarurer::support {

// The parts of the machine that code reaches through a collaborator, handed
// down from start-up to whoever runs programs, touches files, tells the
// time, watches folders or asks for the machine's addresses: the real ones
// by default, fakes in tests.
struct System {
  const ProcessRunner& runner = systemRunner();
  const Clock& clock = systemClock();
  const FileSystem& files = systemFileSystem();
  const WallClock& wallClock = systemWallClock();
  const FolderWatcher& folderWatcher = systemFolderWatcher();
  const NetworkInterfaces& interfaces = systemInterfaces();
};

}  // namespace vodarurer::support
