#include "utl/FileOps.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#ifdef KR_FAULT_INJECTION
#include <array>
#include <mutex>
#endif

namespace DvFileOps
{
#ifdef KR_FAULT_INJECTION
namespace
{
// Counters and the armed fault. Faults are armed by tests around one call
// path; the mutex keeps the counts whole when other threads write files too.
struct FaultState
{
    std::mutex mutex;
    std::array<int, 5> calls{};
    bool armed = false;
    bool fired = false;
    Op op = Op::Write;
    int nth = 0;
};

FaultState& State()
{
    static FaultState state;
    return state;
}

int Slot(Op op)
{
    return op == Op::ShortWrite ? static_cast<int>(Op::Write) : static_cast<int>(op);
}

// Counts a call of op (not a write) and says whether the armed fault fires on it.
bool Fails(Op op)
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int n = ++s.calls[Slot(op)];
    if (!s.armed || s.fired || s.op != op || n != s.nth)
        return false;
    s.fired = true;
    return true;
}
} // namespace

void InjectFault(Op op, int nth)
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed = true;
    s.fired = false;
    s.op = op;
    s.nth = s.calls[Slot(op)] + nth;
}

void ClearFaults()
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls = {};
    s.armed = false;
    s.fired = false;
}

int Calls(Op op)
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls[Slot(op)];
}

bool FaultFired()
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fired;
}

ssize_t Write(int fd, const void* pBytes, std::size_t nBytes)
{
    FaultState& s = State();
    bool fail = false;
    bool shorten = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const int n = ++s.calls[Slot(Op::Write)];
        if (s.armed && !s.fired && Slot(s.op) == Slot(Op::Write) && n == s.nth) {
            s.fired = true;
            fail = s.op == Op::Write;
            shorten = s.op == Op::ShortWrite;
        }
    }
    if (fail) {
        errno = ENOSPC;
        return -1;
    }
    if (shorten && nBytes > 1)
        nBytes /= 2;
    return ::write(fd, pBytes, nBytes);
}

int Fsync(int fd)
{
    if (Fails(Op::Fsync)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int Rename(const char* pFrom, const char* pTo)
{
    if (Fails(Op::Rename)) {
        errno = EIO;
        return -1;
    }
    return std::rename(pFrom, pTo);
}

int Unlink(const char* pPath)
{
    if (Fails(Op::Unlink)) {
        errno = EIO;
        return -1;
    }
    return ::unlink(pPath);
}
#else
ssize_t Write(int fd, const void* pBytes, std::size_t nBytes)
{
    return ::write(fd, pBytes, nBytes);
}
int Fsync(int fd)
{
    return ::fsync(fd);
}
int Rename(const char* pFrom, const char* pTo)
{
    return std::rename(pFrom, pTo);
}
int Unlink(const char* pPath)
{
    return ::unlink(pPath);
}
#endif
} // namespace DvFileOps
