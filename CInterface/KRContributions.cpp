// Contributions of a model's observations through the C interface: the
// checks of the handle, the weight, the kind and the component, then one
// contribution table of the model's project.
#include "KRContributions.h"

#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRContributionRequests.h"
#include "handles/KRConversions.h"
#include "handles/KRErrorException.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/util/NCError.h"

namespace
{
using W = WeightTypeE;

// A batch evolution model of a batch project takes its observations as
// points of its batches: each row's batch, phase iteration and maturity.
bool IsBatchPath(const FittedModel& m)
{
    return m.mrProject.IsBatch() && m.mpInfo && m.mpInfo->mbIsBatchModel;
}

struct ModelRows
{
    explicit ModelRows(const FittedModel& m) : mpModel(m.mpHandle->GetModel())
    {
        if (!mpModel)
            throw KRErrorException(KR_E_MODEL_NOT_FOUND, ExceptionMessage("Unable to get batch model."));
        mMaturity = mpModel->GetBatchYVarTreated();
    }
    const ObservationInfoVector& Infos() const { return mpModel->GetObservationInfoVector(); }

    std::shared_ptr<ModelBase> mpModel;
    NCDataVector<float> mMaturity;
};

void BatchPoints(const FittedModel& m, const IntegerList& reference, const IntegerList& comparison,
                 PointVector& rReference, PointVector& rComparison)
{
    const ModelRows rows(m);
    FillBatchContributionVectors(m.mrProject, &reference, &comparison, rows.mMaturity, rows.Infos(), &rReference,
                                 &rComparison);
}

PointVector BatchPoints(const FittedModel& m, const IntegerList& group)
{
    const ModelRows rows(m);
    PointVector points;
    FillBatchContributionVectors(m.mrProject, &group, rows.mMaturity, rows.Infos(), &points);
    return points;
}

int Kind(const FittedModel& m)
{
    return m.Kind();
}

// One integer for a Group function: a live vector of one value.

// The component of a single weight: none for Normalized and Raw; the last
// for CoeffCS and VIP on the OPLS family; 1..Ao for po; else 1..A.
void CheckScoreComponent(const FittedModel& m, W::WeightType w, int iComponent)
{
    if (w == W::Normalized || w == W::Raw)
        return;
    if (m.IsOPLS() && (w == W::CoeffCS || w == W::VIP))
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else if (w == W::Po)
        CheckComponentCount(m.XOrthogonal(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}

void CheckDModXComponent(const FittedModel& m, int iComponent)
{
    if (m.IsOPLS())
        CheckO2PLSComponentCount(m.Components(), false, iComponent);
    else
        CheckComponentCount(m.Components(), false, iComponent);
}
} // namespace

extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                   KR_IntVector* Obs2Ix, KR_WeightTypeEnum eWeightType,
                                                                   int iComponent, int iYVar,
                                                                   KR_TriStateReconstructState eReconstruct,
                                                                   KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScoresSingleWeightGroup), [&] {
        CheckContributionArguments(pResult, {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}});
        const FittedModel m = Fitted(hModel);
        const W::WeightType w = GetWeightType(eWeightType);
        if (Kind(m) == 1 && !IsWeightOneOf(w, {W::Normalized, W::Raw, W::P, W::RXCum}))
            RefuseRequest("For ScoresSingleWeight on a PCA model eWeightType must be Normalized, Raw, RX or P.");
        CheckScoreComponent(m, w, iComponent);
        IntegerList reference, comparison;
        GetContributionObservationList(*m.mpHandle, Obs1Ix, Obs2Ix, &reference, &comparison);
        if (IsBatchPath(m)) {
            PointVector r, c;
            BatchPoints(m, reference, comparison, r, c);
            StoreTable(m.Accessor().GetContributionScoresSingleWeight(m.miModel, r, c, w, iComponent, iYVar,
                                                                      GetTriState(eReconstruct), false),
                       pResult);
            return;
        }
        StoreTable(m.Accessor().GetContributionScoresSingleWeight(m.miModel, reference, comparison, w, iComponent,
                                                                  iYVar, GetTriState(eReconstruct)),
                   pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresSingleWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                              KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                              KR_TriStateReconstructState eReconstruct,
                                                              KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScoresSingleWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScoresSingleWeightGroup(hModel, Obs1Ix == 0 ? nullptr : &first, &second,
                                                              eWeightType, iComponent, iYVar, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeightGroup(KR_Model hModel, KR_IntVector* Obs1Ix,
                                                                  KR_IntVector* Obs2Ix, KR_IntVector* pWeightTypes,
                                                                  KR_IntVector* pComponents,
                                                                  KR_TriStateReconstructState eReconstruct,
                                                                  KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsScoresMultiWeightGroup), [&] {
        CheckContributionArguments(
            pResult,
            {{Obs1Ix, "Obs1Ix"}, {Obs2Ix, "Obs2Ix"}, {pWeightTypes, "pWeightTypes"}, {pComponents, "pComponents"}});
        const FittedModel m = Fitted(hModel);
        IntegerList components;
        const auto weights = GetScoreMultiWeightType(pWeightTypes, *m.mpInfo, pComponents, components);
        IntegerList reference, comparison;
        GetContributionObservationList(*m.mpHandle, Obs1Ix, Obs2Ix, &reference, &comparison);
        if (IsBatchPath(m)) {
            PointVector r, c;
            BatchPoints(m, reference, comparison, r, c);
            StoreTable(m.Accessor().GetContributionScoresMultiWeight(m.miModel, r, c, weights, components,
                                                                     GetTriState(eReconstruct), false),
                       pResult);
            return;
        }
        StoreTable(m.Accessor().GetContributionScoresMultiWeight(m.miModel, reference, comparison, weights, components,
                                                                 GetTriState(eReconstruct)),
                   pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsScoresMultiWeight(KR_Model hModel, int Obs1Ix, int Obs2Ix,
                                                             KR_IntVector* pWeightTypes, KR_IntVector* pComponents,
                                                             KR_TriStateReconstructState eReconstruct,
                                                             KR_VectorData* pResult)
{
    return CallWithOneValues(
        KR_FN(KR_GetContributionsScoresMultiWeight), Obs1Ix, Obs2Ix, [&](KR_IntVector& first, KR_IntVector& second) {
            (void)second;
            return KR_GetContributionsScoresMultiWeightGroup(hModel, Obs1Ix == 0 ? nullptr : &first, &second,
                                                             pWeightTypes, pComponents, eReconstruct, pResult);
        });
}

extern "C" KR_ErrorCode KR_GetContributionsDModXGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent, int iYVar,
                                                      KR_TriStateReconstructState eReconstruct, KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModXGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        const FittedModel m = Fitted(hModel);
        const W::WeightType w = GetWeightType(eWeightType);
        if (Kind(m) == 1 && !IsWeightOneOf(w, {W::Normalized, W::RXCum}))
            RefuseRequest("For DModX contributions on a PCA model eWeightType must be Normalized, RX.");
        if (m.IsPredictive() && !IsWeightOneOf(w, {W::Normalized, W::RXCum, W::CoeffCS, W::VIP}))
            RefuseRequest("For DModX contributions on a PLS model eWeightType must be Normalized, RX, CoeffCS or VIP.");
        CheckDModXComponent(m, iComponent);
        IntegerList group;
        GetContributionObservationList(*m.mpHandle, ObsIx, nullptr, &group, nullptr);
        if (IsBatchPath(m))
            StoreTable(m.Accessor().GetContributionDModX(m.miModel, BatchPoints(m, group), w, iComponent, iYVar,
                                                         GetTriState(eReconstruct)),
                       pResult);
        else
            StoreTable(
                m.Accessor().GetContributionDModX(m.miModel, group, w, iComponent, iYVar, GetTriState(eReconstruct)),
                pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModX(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, int iYVar, KR_TriStateReconstructState eReconstruct,
                                                 KR_VectorData* pResult)
{
    return CallWithOneValues("GetModelContributionsDModX()", ObsIx, 0, [&](KR_IntVector& first, KR_IntVector& second) {
        (void)second;
        return KR_GetContributionsDModXGroup(hModel, &first, eWeightType, iComponent, iYVar, eReconstruct, pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModYGroup(KR_Model hModel, KR_IntVector* ObsIx,
                                                      KR_WeightTypeEnum eWeightType, int iComponent,
                                                      KR_VectorData* pResult)
{
    return KRFrame::Call(KR_FN(KR_GetContributionsDModYGroup), [&] {
        CheckContributionArguments(pResult, {{ObsIx, "ObsIx"}});
        const FittedModel m = Fitted(hModel);
        m.Predictive18();
        const W::WeightType w = GetWeightType(eWeightType);
        if (!IsWeightOneOf(w, {W::Normalized, W::RYCum}))
            RefuseRequest("For DModY contributions eWeightType must be Normalized or RY.");
        if (w == W::RYCum && m.IsOPLS())
            CheckO2PLSComponentCount(m.Components(), false, iComponent);
        else
            CheckComponentCount(m.Components(), true, iComponent);
        IntegerList group;
        GetContributionObservationList(*m.mpHandle, ObsIx, nullptr, &group, nullptr);
        if (IsBatchPath(m))
            StoreTable(m.Accessor().GetContributionDModY(m.miModel, BatchPoints(m, group), w, iComponent), pResult);
        else
            StoreTable(m.Accessor().GetContributionDModY(m.miModel, group, w, iComponent), pResult);
    });
}

extern "C" KR_ErrorCode KR_GetContributionsDModY(KR_Model hModel, int ObsIx, KR_WeightTypeEnum eWeightType,
                                                 int iComponent, KR_VectorData* pResult)
{
    return CallWithOneValues("GetModelContributionsDModY()", ObsIx, 0, [&](KR_IntVector& first, KR_IntVector& second) {
        (void)second;
        return KR_GetContributionsDModYGroup(hModel, &first, eWeightType, iComponent, pResult);
    });
}
