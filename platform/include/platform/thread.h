// Threads and the clock.
//
// Threads are made suspended (SpawnThread) and run once resumed. The clock
// is reached only through SystemTime and SnoozeUntil, which go through one
// replaceable Clock, so pacing can be tested without sleeping.
#pragma once

#include <cstdint>

#include "platform/base.h"

namespace platform {

using ThreadId = int32_t;   // > 0; negative values are errors
using ThreadEntry = int32_t (*)(void* argument);

// Makes a thread that will run entry(argument) once resumed. The name (at
// most 15 characters kept) shows in debuggers; priority is accepted and
// ignored. Returns the id or StatusError.
ThreadId SpawnThread(ThreadEntry entry, const char* name, int32_t priority, void* argument);
// Lets a spawned thread run. StatusBadValue for an unknown id.
Status ResumeThread(ThreadId id);
// Waits until the thread has returned (resuming it first when it was never
// resumed) and stores its result. Each thread is waited for once; after that
// its id is unknown (StatusBadValue).
Status WaitForThread(ThreadId id, int32_t* result);

// Microseconds of a monotonic clock.
using Microseconds = int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Microseconds Now() = 0;
    // Returns when Now() >= when (at once when it already is).
    virtual void SleepUntil(Microseconds when) = 0;
};

// Installs a clock for the whole process (nullptr: the real clock again).
// Install it before any thread uses the clock; the object must outlive its
// use.
void SetClock(Clock* clock);

Microseconds SystemTime();
// Sleeps until `when`; StatusOk (interruptions are retried inside).
Status SnoozeUntil(Microseconds when);

}  // namespace platform
