// StartedTimers: a timer service whose thread runs from its construction to its end, for the parts a test
// makes that need the program's timers (the program's composition root starts and stops its own).
#pragma once

#include "foundation/TimerService.h"

namespace testsupport {

struct StartedTimers : TimerService {
    StartedTimers() { start(); }
};

}  // namespace testsupport
