#pragma once

#include "support/clock.h"
#include "support/runner.h"

namespace vodarurer::support {

// The parts of the machine that code reaches through a collaborator, handed
// down from start-up to whoever runs programs or waits: the real ones by
// default, fakes in tests.
struct System {
  const ProcessRunner& runner = systemRunner();
  const Clock& clock = systemClock();
};

}  // namespace vodarurer::support
