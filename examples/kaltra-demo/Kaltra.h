// The few helpers a C++ host wants around the library's exported C
// functions:
// 1. Check turns a code other than KR_OK into a DemoError that names the
//    call and carries the library's reason, on one line.
// 2. Owned<> holds a handle the host must release and releases it on every
//    path out of a scope, so that a failure half-way leaks nothing.
// 3. ReadTable copies a result table into rows of doubles (NaN where the
//    library has its missing value -99) and releases nothing it does not own.
#pragma once

#include <string>
#include <vector>

#include <KRCommon.h>
#include <KRErrorCodes.h>
#include <KRFloatMatrix.h>
#include <KRMImport.h>
#include <KRMWorkset.h>
#include <KRPrediction.h>
#include <KRPreparePrediction.h>
#include <KRProjectFunctions.h>
#include <KRStringMatrix.h>
#include <KRVectorData.h>
#include <KRVectors.h>

#include "Blocks.h"

namespace demo
{
// Throws DemoError "<call> failed: <reason>" unless code is KR_OK; the reason
// is the library's last-error text when it is about this call, else the
// fixed description of the code. A subject (a file name) follows the call:
// "<call> failed for <subject>: <reason>".
void Check(KR_ErrorCode code, const char* call, const std::string& subject = {});

template <typename H, KR_ErrorCode (*Release)(H*)>
class Owned
{
public:
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    ~Owned() { Reset(); }

    H Get() const { return handle_; }
    // The caller's slot for functions that hand out a new handle.
    H* Slot() { return &handle_; }
    // Releases the handle now; failures of a release are not reported.
    void Reset()
    {
        if (handle_)
            Release(&handle_);
        handle_ = nullptr;
    }

private:
    H handle_ = nullptr;
};

using FloatMatrix = Owned<KR_FloatMatrix, KR_ClearFloatMatrix>;
using StringMatrix = Owned<KR_StringMatrix, KR_ClearStringMatrix>;
using IntVector = Owned<KR_IntVector, KR_ClearIntVector>;
using ComponentVector = Owned<KR_ComponentVector, KR_ClearComponentVector>;
using ResultTable = Owned<KR_VectorData, KR_ClearVectorData>;
using Prediction = Owned<KR_Prediction, KR_ClearPrediction>;
using PreparePrediction = Owned<KR_PreparePrediction, KR_ClearPreparePrediction>;
// Closing a project opened in place stores what the calls wrote, with the
// project's own records when they hold changes (as KR_Save would): a
// project dropped on a failure keeps the work done up to it. An update
// therefore works on a copy (ProjectFile.h), which replaces the user's file
// only after a completed save and close. A process that ends without
// closing leaves a project file as the last save left it.
using Project = Owned<KR_Project, KR_CloseProject>;

// A workset is released by value.
class Workset
{
public:
    Workset() = default;
    Workset(const Workset&) = delete;
    Workset& operator=(const Workset&) = delete;
    ~Workset()
    {
        if (handle_)
            KR_ReleaseWorkset(handle_);
    }
    KR_Workset Get() const { return handle_; }
    KR_Workset* Slot() { return &handle_; }

private:
    KR_Workset handle_ = nullptr;
};

IntVector MakeIntVector(const std::vector<int>& values);

// The values of a result table, row by row; the table stays the caller's.
Matrix ReadTable(KR_VectorData table);
// The last column of a result table as a list.
std::vector<double> ReadColumn(KR_VectorData table);
} // namespace demo
