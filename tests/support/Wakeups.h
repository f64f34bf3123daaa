// Wake-ups of threads and processes, as the kernel counts them: tests of loops that
// should sleep while idle count these instead of timing anything.
#pragma once

#include <sys/types.h>

namespace testing_support {

/// The context switches (voluntary and forced) of thread tid of this process so far; -1
/// when they cannot be read.
long ThreadWakeups(pid_t tid);

/// The same, summed over every thread of process pid.
long ProcessWakeups(pid_t pid);

}  // namespace testing_support
