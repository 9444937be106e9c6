// The handle of a result source as a C function takes it: a model or a
// prediction set, opened (checked) inside the call's frame
// (handles/KRResultSource.h).
#pragma once

#include "CInterface/KRTypes.h"

class KRResultSource;

class KRResultHandle
{
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a C function's handle
    KRResultHandle(KR_Model hModel) : mhModel(hModel) {}
    // NOLINTNEXTLINE(google-explicit-constructor): a C function's handle
    KRResultHandle(KR_Prediction hPrediction) : mhPrediction(hPrediction), mbPrediction(true) {}

    // The source after the checks of its road.
    KRResultSource Open() const;
    // The source of aligned results: a batch evolution model or a
    // prediction of one (handles/KRResultSource.h).
    KRResultSource OpenBatchEvolution() const;

private:
    KR_Model mhModel = nullptr;
    KR_Prediction mhPrediction = nullptr;
    bool mbPrediction = false;
};
