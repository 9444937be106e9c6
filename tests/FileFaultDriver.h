// Drives a file-replacing call through the failure points of the file
// system seam: one clean run counts its write, fsync and rename calls, then
// the call is repeated once per counted call with that call failing (and once
// per write with that write coming back short). ForEachFileFaultOfEachStep
// fails only the first, the middle and the last write of each step of a
// call that makes many, and each of its fsyncs and renames.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utl/FileOps.h"

struct FileFaultCase
{
    DvFileOps::Op op;
    int nth;
    std::string Describe() const
    {
        static const char* const names[] = {"write", "short write", "fsync", "rename", "unlink", "read", "close"};
        return std::string(names[static_cast<int>(op)]) + " #" + std::to_string(nth);
    }
};

// The kinds of failing call a run goes through.
inline constexpr std::array<DvFileOps::Op, 4> kFaultOps{DvFileOps::Op::Write, DvFileOps::Op::ShortWrite,
                                                        DvFileOps::Op::Fsync, DvFileOps::Op::Rename};

// One run with the call fault.nth of fault.op failing: prepare(), arm the fault, run(),
// check it fired, then verify(ok, fault) with the fault disarmed.
inline void RunWithFileFault(const std::function<void()>& prepare, const std::function<bool()>& run,
                             const std::function<void(bool, const FileFaultCase&)>& verify, const FileFaultCase& fault,
                             int iErrno)
{
    SCOPED_TRACE(fault.Describe());
    prepare();
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(fault.op, fault.nth, iErrno);
    const bool ok = run();
    EXPECT_TRUE(DvFileOps::FaultFired());
    DvFileOps::ClearFaults();
    verify(ok, fault);
}

// prepare() sets up the state before the call; run() makes the call and says
// whether it reported success; verify(ok, fault) checks what the disk holds.
// Returns the number of faulted runs (so a caller can see the path was reached).
// A non-zero iErrno is the error number of every failing call (ENOSPC: a
// full disk at each step); 0 keeps each call's own (ENOSPC for a write, EIO
// for the others).
inline int ForEachFileFault(const std::function<void()>& prepare, const std::function<bool()>& run,
                            const std::function<void(bool, const FileFaultCase&)>& verify, int iErrno = 0)
{
    prepare();
    DvFileOps::ClearFaults();
    EXPECT_TRUE(run()) << "the call fails without a fault";
    std::array<int, kFaultOps.size()> counts{};
    for (std::size_t i = 0; i < kFaultOps.size(); ++i)
        counts[i] = DvFileOps::Calls(kFaultOps[i]);
    int runs = 0;
    for (std::size_t i = 0; i < kFaultOps.size(); ++i) {
        for (int k = 1; k <= counts[i]; ++k) {
            RunWithFileFault(prepare, run, verify, FileFaultCase{kFaultOps[i], k}, iErrno);
            ++runs;
        }
    }
    return runs;
}

// The steps of a call (the C calls it makes, say), for a fault run bounded
// per step: run() calls EndStep() after each step; while mbCounting (the
// clean run) that records how many calls of each kind in kFaultOps the
// steps made so far.
struct FileFaultSteps
{
    void EndStep()
    {
        if (!mbCounting)
            return;
        std::array<int, kFaultOps.size()> counts{};
        for (std::size_t i = 0; i < kFaultOps.size(); ++i)
            counts[i] = DvFileOps::Calls(kFaultOps[i]);
        mEnds.push_back(counts);
    }

    bool mbCounting = false;
    std::vector<std::array<int, kFaultOps.size()>> mEnds;
};

// As ForEachFileFault, with the failing write (or short write) only the
// first, the middle and the last one of each step that makes any (the calls
// after the last EndStep form a step too), and every fsync and rename (one
// or two per file replaced): every kind of failure point of every step and
// every file, in a number of runs that does not grow with the bytes written.
inline int ForEachFileFaultOfEachStep(const std::function<void()>& prepare,
                                      const std::function<bool(FileFaultSteps&)>& run,
                                      const std::function<void(bool, const FileFaultCase&)>& verify, int iErrno = 0)
{
    FileFaultSteps steps;
    prepare();
    DvFileOps::ClearFaults();
    steps.mbCounting = true;
    EXPECT_TRUE(run(steps)) << "the call fails without a fault";
    steps.EndStep();
    steps.mbCounting = false;
    int runs = 0;
    for (std::size_t i = 0; i < kFaultOps.size(); ++i) {
        std::set<int> points;
        int nBefore = 0;
        const bool bWrite = kFaultOps[i] == DvFileOps::Op::Write || kFaultOps[i] == DvFileOps::Op::ShortWrite;
        for (const auto& end : steps.mEnds) {
            if (!bWrite)
                for (int k = nBefore + 1; k <= end[i]; ++k)
                    points.insert(k);
            else if (end[i] > nBefore)
                points.insert({nBefore + 1, (nBefore + 1 + end[i]) / 2, end[i]});
            nBefore = end[i];
        }
        for (const int k : points) {
            RunWithFileFault(
                prepare, [&] { return run(steps); }, verify, FileFaultCase{kFaultOps[i], k}, iErrno);
            ++runs;
        }
    }
    return runs;
}
