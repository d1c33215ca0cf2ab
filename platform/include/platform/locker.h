// A recursive lock with an explicit Lock/Unlock pair, as the shell uses it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

class Locker {
public:
    Locker() = default;
    explicit Locker(const char* name);
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    // Blocks until the calling thread holds the lock; the same thread may
    // lock again (each Lock needs its Unlock). Always true.
    bool Lock();
    void Unlock();
    // True when the calling thread holds it.
    bool IsLocked() const;

private:
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

// Scoped Lock/Unlock.
class Autolock {
public:
    explicit Autolock(Locker& locker) : held(locker) { held.Lock(); }
    ~Autolock() { held.Unlock(); }
    Autolock(const Autolock&) = delete;
    Autolock& operator=(const Autolock&) = delete;

private:
    Locker& held;
};

}  // namespace platform
