// Drives a file-replacing call through every failure point of the file
// system seam: one clean run counts its write, fsync and rename calls, then
// the call is repeated once per counted call with that call failing (and once
// per write with that write coming back short).
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "utl/FileOps.h"

struct FileFaultCase
{
    DvFileOps::Op op;
    int nth;
    std::string Describe() const
    {
        static const char* const names[] = {"write", "short write", "fsync", "rename", "unlink", "read"};
        return std::string(names[static_cast<int>(op)]) + " #" + std::to_string(nth);
    }
};

// prepare() sets up the state before the call; run() makes the call and says
// whether it reported success; verify(ok, fault) checks what the disk holds.
// Returns the number of faulted runs (so a caller can see the path was reached).
// A non-zero iErrno is the error number of every failing call (ENOSPC: a
// full disk at each step); 0 keeps each call's own (ENOSPC for a write, EIO
// for the others).
inline int ForEachFileFault(const std::function<void()>& prepare, const std::function<bool()>& run,
                            const std::function<void(bool, const FileFaultCase&)>& verify, int iErrno = 0)
{
    using DvFileOps::Op;
    prepare();
    DvFileOps::ClearFaults();
    EXPECT_TRUE(run()) << "the call fails without a fault";
    const int counts[] = {DvFileOps::Calls(Op::Write), DvFileOps::Calls(Op::Fsync), DvFileOps::Calls(Op::Rename)};
    int runs = 0;
    for (const Op op : {Op::Write, Op::ShortWrite, Op::Fsync, Op::Rename}) {
        const int calls = op == Op::Fsync ? counts[1] : op == Op::Rename ? counts[2] : counts[0];
        for (int k = 1; k <= calls; ++k) {
            const FileFaultCase fault{op, k};
            SCOPED_TRACE(fault.Describe());
            prepare();
            DvFileOps::ClearFaults();
            DvFileOps::InjectFault(op, k, iErrno);
            const bool ok = run();
            EXPECT_TRUE(DvFileOps::FaultFired());
            DvFileOps::ClearFaults();
            verify(ok, fault);
            ++runs;
        }
    }
    return runs;
}
