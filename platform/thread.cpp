// Threads made suspended, and the replaceable clock.
#include "platform/thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

// Starts threads that stay parked until released, and sends time reads and sleeps through a clock
// that can be swapped at run time. SpawnThread files a shared record in a table; the new thread
// waits on that record until ResumeThread or WaitForThread sets go, then runs its entry and stores
// the result. WaitForThread takes the record out of the table before joining, so a second wait for
// the same id gets StatusBadValue. threadsMutex guards the table and the id counter; the record's
// own mutex guards go.
struct ThreadRecord {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable resumed;
    bool go = false;
    int32_t result = 0;
};

std::mutex threadsMutex;
std::map<ThreadId, std::shared_ptr<ThreadRecord>> threads;
ThreadId nextThreadId = 1;

class RealClock final : public Clock {
public:
    Microseconds Now() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepUntil(Microseconds when) override {
        using namespace std::chrono;
        std::this_thread::sleep_until(steady_clock::time_point(microseconds(when)));
    }
};

RealClock realClock;
std::atomic<Clock*> currentClock{&realClock};

}  // namespace

ThreadId SpawnThread(ThreadEntry entry, const char* name, int32_t, void* argument) {
    if (!entry) return StatusBadValue;
    auto record = std::make_shared<ThreadRecord>();
    // Linux limits a thread name to 15 characters plus the terminator and refuses longer ones, so
    // the name is cut.
    std::string threadName = name ? std::string(name).substr(0, 15) : std::string();
    try {
        record->thread = std::thread([record, entry, argument, threadName] {
            if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.c_str());
            {
                std::unique_lock<std::mutex> hold(record->mutex);
                // If the resume comes before the thread gets here, go is already true and the wait
                // returns at once.
                record->resumed.wait(hold, [&] { return record->go; });
            }
            record->result = entry(argument);
        });
    } catch (...) {
        return StatusError;
    }
    std::lock_guard<std::mutex> hold(threadsMutex);
    ThreadId id = nextThreadId++;
    threads[id] = record;
    return id;
}

static std::shared_ptr<ThreadRecord> FindThread(ThreadId id) {
    std::lock_guard<std::mutex> hold(threadsMutex);
    auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second;
}

Status ResumeThread(ThreadId id) {
    auto record = FindThread(id);
    if (!record) return StatusBadValue;
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        record->go = true;
    }
    record->resumed.notify_all();
    return StatusOk;
}

Status WaitForThread(ThreadId id, int32_t* result) {
    std::shared_ptr<ThreadRecord> record;
    {
        std::lock_guard<std::mutex> hold(threadsMutex);
        auto it = threads.find(id);
        if (it == threads.end()) return StatusBadValue;
        record = it->second;
        // A thread cannot join itself. Testing before the erase leaves the id valid after the
        // refusal.
        if (record->thread.get_id() == std::this_thread::get_id()) return StatusNotAllowed;
        threads.erase(it);
    }
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        // Releases a thread that was never resumed; otherwise the join would block forever.
        record->go = true;
    }
    record->resumed.notify_all();
    record->thread.join();
    if (result) *result = record->result;
    return StatusOk;
}

void SetClock(Clock* clock) { currentClock.store(clock ? clock : &realClock); }

Microseconds SystemTime() { return currentClock.load()->Now(); }

Status SnoozeUntil(Microseconds when) {
    currentClock.load()->SleepUntil(when);
    return StatusOk;
}

}  // namespace platform
