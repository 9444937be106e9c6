// The source a result table of the C interface is read from: a fitted model
// or a prediction set of a model. One function serves both roads; the
// source makes the checks and the steps where the two differ.
//
// 1. A model is opened with the handle (9) and fitted (17) checks; a
//    prediction set with the prediction (15) and descriptor (14) checks.
//    Either way the source holds the model's handle, number, project and
//    descriptor (FittedModel), so the model tests (18, 21, 33, 34) and the
//    counts of components read the same on both roads. A source of aligned
//    results opens a batch evolution model (38, then 17) or a prediction
//    of one (15, then 42, then 14).
// 2. A table is handed out through the caller's slot: a model's after the
//    slot check (8), kept by the model where the request has a key; a
//    prediction's through the accessor over the prediction's own results
//    (the slot check (8), then NCError for a prediction without results).
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRKeptTables.h"
#include "handles/KRPredictionRules.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"

class KRResultSource
{
public:
    static KRResultSource Open(KR_Model hModel);
    static KRResultSource Open(KR_Prediction hPrediction);
    static KRResultSource OpenBatchEvolution(KR_Model hModel);
    static KRResultSource OpenBatchEvolution(KR_Prediction hPrediction);

    // The model (of the prediction set): its handle, number, project and
    // descriptor, and the model tests.
    const FittedModel& Model() const { return mModel; }
    // The prediction set's call; null on the model road.
    const KRPredictionCall* Prediction() const { return mCall ? &*mCall : nullptr; }

    // The caller's selection of the source's observations (null: all): the
    // model's workset observations, or the prediction set's (with its own
    // checks: 22 without results, 44 without observations).
    std::unique_ptr<ObservationInfoVector> Observations(KR_IntVector* pSlot) const;
    // The accessor over the source's results, without checks: the project's,
    // or the prediction set's own.
    GetProjectData Accessor() const;
    // The accessor a table is read through, by the checks of point 2.
    GetProjectData TableAccessor(const KR_VectorData* pSlot) const;
    // The member of the road: a model's, or its prediction set's twin.
    template <class Member>
    Member Road(Member model, Member prediction) const
    {
        return mCall ? prediction : model;
    }

    // table(accessor) into the slot, by the steps of point 2.
    template <class Table>
    void Store(KR_VectorData* pResult, const Table& table) const
    {
        const GetProjectData accessor = TableAccessor(pResult);
        StoreTable(table(accessor), pResult);
    }
    // The same with a model's slot checked after its table (a prediction's
    // accessor checks the slot first).
    template <class Table>
    void StoreAfterTable(KR_VectorData* pResult, const Table& table) const
    {
        if (mCall) {
            Store(pResult, table);
            return;
        }
        auto pTable = table(mModel.Accessor());
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        StoreTable(std::move(pTable), pResult);
    }
    // The same of a request the model keeps under key (a prediction set's
    // table is formed on every call).
    template <class Table>
    void StoreKept(KRKeptTables::RequestKey key, KR_VectorData* pResult, const Table& table) const
    {
        if (mCall) {
            Store(pResult, table);
            return;
        }
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        KRKeptTables::StoreKept(mModel, std::move(key), pResult, [&] { return table(mModel.Accessor()); });
    }

private:
    KRResultSource(FittedModel model, std::optional<KRPredictionCall> call)
        : mModel(std::move(model)), mCall(std::move(call))
    {}

    FittedModel mModel;
    std::optional<KRPredictionCall> mCall;
};
