// The system calls through which files are replaced: write, fsync, rename,
// unlink and the close that ends a written copy. Every path that replaces a
// file calls these, so that test builds (FileOps.cpp compiled with
// KR_FAULT_INJECTION) can make any one call fail, or a write come back short,
// and check that the path reports the failure and leaves the previous file
// intact. Otherwise they are the plain calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace DvFileOps
{
ssize_t Write(int fd, const void* pBytes, std::size_t nBytes);
// pwrite; faults count it as a write.
ssize_t PWrite(int fd, const void* pBytes, std::size_t nBytes, std::uint64_t nOffset);
int Fsync(int fd);
int Rename(const char* pFrom, const char* pTo);
int Unlink(const char* pPath);
// close; a failing one still releases the descriptor, as the system's does.
int Close(int fd);

// Whole-buffer forms: they retry after an interruption and after a short
// count, and say false on an error or, for reads, on the end of the file.
// The writes go through Write and PWrite above.
bool WriteAll(int fd, const void* pBytes, std::size_t nBytes);
bool WriteAllAt(int fd, const void* pBytes, std::size_t nBytes, std::uint64_t nOffset);
bool ReadAllAt(int fd, void* pBytes, std::size_t nBytes, std::uint64_t nOffset);

// Test control: defined only in test builds.
enum class Op
{
    Write,      // fails with ENOSPC
    ShortWrite, // writes half of the request (at least one byte) and returns that count
    Fsync,      // fails with EIO
    Rename,     // fails with EIO
    Unlink,     // fails with EIO
    Read,       // a read of ReadAllAt fails with EIO (a disk that cannot be read)
    Close,      // fails with EIO after releasing the descriptor (a write kept back could not be stored)
};

// Arms one fault: the nth call (counted from 1, from now on) of op fails,
// with the error number iErrno when it is not 0 (a full disk makes an fsync
// or a rename fail with ENOSPC too). A ShortWrite fault counts write calls,
// as Write does. One fault at a time; arming another replaces it.
void InjectFault(Op op, int nth, int iErrno = 0);
// Disarms the fault and restarts the call counters.
void ClearFaults();
// Calls of op (Write and ShortWrite both count writes) since ClearFaults.
int Calls(Op op);
// True once the armed fault has fired.
bool FaultFired();
} // namespace DvFileOps
