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
    std::array<int, 7> calls{};
    bool armed = false;
    bool fired = false;
    Op op = Op::Write;
    int nth = 0;
    int error = 0; // errno of the failing call, 0 for the op's own
};

FaultState& State()
{
    // Never destroyed: calls made while the process exits use it.
    static FaultState& state = *new FaultState();
    return state;
}

int Slot(Op op)
{
    return op == Op::ShortWrite ? static_cast<int>(Op::Write) : static_cast<int>(op);
}

// Counts a call of op (not a write) and says whether the armed fault fires
// on it; if so, errno is set (EIO unless the fault names another).
bool Fails(Op op)
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int n = ++s.calls[Slot(op)];
    if (!s.armed || s.fired || s.op != op || n != s.nth)
        return false;
    s.fired = true;
    errno = s.error != 0 ? s.error : EIO;
    return true;
}
} // namespace

void InjectFault(Op op, int nth, int iErrno)
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed = true;
    s.fired = false;
    s.op = op;
    s.error = iErrno;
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

// Counts a write and says how the armed fault treats it: 1 fails it (errno
// set, ENOSPC unless the fault names another), 2 halves it, 0 leaves it alone.
int WriteFault()
{
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int n = ++s.calls[Slot(Op::Write)];
    if (!s.armed || s.fired || Slot(s.op) != Slot(Op::Write) || n != s.nth)
        return 0;
    s.fired = true;
    if (s.op != Op::Write)
        return 2;
    errno = s.error != 0 ? s.error : ENOSPC;
    return 1;
}

// Applies an injected write fault: false for a failed write (a full disk
// unless the fault names another error), otherwise true with nBytes halved
// for a short write.
static bool PassesWriteFault(std::size_t& nBytes)
{
    const int fault = WriteFault();
    if (fault == 1)
        return false;
    if (fault == 2 && nBytes > 1)
        nBytes /= 2;
    return true;
}

ssize_t Write(int fd, const void* pBytes, std::size_t nBytes)
{
    if (!PassesWriteFault(nBytes))
        return -1;
    return ::write(fd, pBytes, nBytes);
}

ssize_t PWrite(int fd, const void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    if (!PassesWriteFault(nBytes))
        return -1;
    return ::pwrite(fd, pBytes, nBytes, static_cast<off_t>(nOffset));
}

int Fsync(int fd)
{
    if (Fails(Op::Fsync))
        return -1;
    return ::fsync(fd);
}

int Rename(const char* pFrom, const char* pTo)
{
    if (Fails(Op::Rename))
        return -1;
    return std::rename(pFrom, pTo);
}

int Unlink(const char* pPath)
{
    if (Fails(Op::Unlink))
        return -1;
    return ::unlink(pPath);
}

int Close(int fd)
{
    if (Fails(Op::Close)) {
        const int iError = errno;
        ::close(fd);
        errno = iError;
        return -1;
    }
    return ::close(fd);
}

static ssize_t PRead(int fd, void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    if (Fails(Op::Read))
        return -1;
    return ::pread(fd, pBytes, nBytes, static_cast<off_t>(nOffset));
}
#else
ssize_t Write(int fd, const void* pBytes, std::size_t nBytes)
{
    return ::write(fd, pBytes, nBytes);
}
ssize_t PWrite(int fd, const void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    return ::pwrite(fd, pBytes, nBytes, static_cast<off_t>(nOffset));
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
int Close(int fd)
{
    return ::close(fd);
}
static ssize_t PRead(int fd, void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    return ::pread(fd, pBytes, nBytes, static_cast<off_t>(nOffset));
}
#endif

namespace
{
// Runs step(p, n, offset) until n bytes are done; step is one system call.
template <typename Byte, typename Step>
bool Whole(Byte* p, std::size_t n, std::uint64_t nOffset, Step step)
{
    while (n > 0) {
        const ssize_t done = step(p, n, nOffset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        nOffset += static_cast<std::uint64_t>(done);
    }
    return true;
}
} // namespace

bool WriteAll(int fd, const void* pBytes, std::size_t nBytes)
{
    return Whole(static_cast<const char*>(pBytes), nBytes, 0,
                 [fd](const char* p, std::size_t n, std::uint64_t) { return Write(fd, p, n); });
}

bool WriteAllAt(int fd, const void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    return Whole(static_cast<const char*>(pBytes), nBytes, nOffset,
                 [fd](const char* p, std::size_t n, std::uint64_t off) { return PWrite(fd, p, n, off); });
}

bool ReadAllAt(int fd, void* pBytes, std::size_t nBytes, std::uint64_t nOffset)
{
    return Whole(static_cast<char*>(pBytes), nBytes, nOffset,
                 [fd](char* p, std::size_t n, std::uint64_t off) { return PRead(fd, p, n, off); });
}
} // namespace DvFileOps
