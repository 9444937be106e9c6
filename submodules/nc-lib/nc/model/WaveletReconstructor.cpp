#include "nc/model/WaveletReconstructor.h"

#include <cmath>

#include "nc/mat/STRVEC.h"
#include "nc/mat/transform.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictiveModel.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WCSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSPipe.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
const char* const kReconstructorWhere = "WaveletReconstructor";

void Require(bool bOk, const char* szWhat)
{
    if (!bOk)
        throw NCInternalError(kReconstructorWhere, ExceptionMessage("{1}") % std::string(szWhat));
}

// The block of compressed variables in the list: its first position and
// its length; length 0 when the compression cannot be inverted, cannot name
// the variables it rebuilds (values without labels would no longer match
// them), or nothing of it is listed.
std::pair<int, int> Block(const WCSModel& wcs, const NCUIntVector& ids)
{
    if (!wcs.CanBackTransform() || !wcs.GetWCSOriginalVarVec(true))
        return {0, 0};
    const NCIntVector idx = wcs.GetTransformedIndexVector(&ids, true);
    if (idx.Size() == 0)
        return {0, 0};
    int first = idx[1];
    for (int p : idx)
        first = std::min(first, p);
    return {first, idx.Size()};
}

// The first variable of each term (0 for a term without variables).
void AppendFirstVariables(const ColumnTerms& terms, NCUIntVector& ids)
{
    for (int k = 1; k <= terms.Size(); ++k) {
        const NCUIntVector* pMothers = terms[k].GetMotherVariables();
        ids.resize(ids.Size() + 1, (pMothers && pMothers->Size() > 0) ? (*pMothers)[1] : 0u);
    }
}

NCDataVector<float> Concat(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    NCDataVector<float> out(a);
    out.InsertValues(a.Size() + 1, b);
    return out;
}
} // namespace

bool WaveletReconstructor::IsReconstructableModel(const WCSModel& wcs, const WorksetSpec* pSpec)
{
    if (!wcs.CanBackTransform())
        return false;
    Require(pSpec != nullptr, "No workset specification.");
    const SpectralModel::IDVector* pCompressed = wcs.GetTransformedIDs();
    auto compressed = [&](unsigned int uID) {
        return pCompressed && std::find(pCompressed->begin(), pCompressed->end(), uID) != pCompressed->end();
    };
    for (int ix = 1; ix <= pSpec->SizeTerms(); ++ix) {
        const ModelTerm* pTerm = pSpec->GetModelTerm(ix);
        if (!pTerm)
            continue;
        const NCUIntVector& mothers = pTerm->GetMotherVariables();
        if (std::none_of(mothers.begin(), mothers.end(), compressed))
            continue;
        const TransformStruct* pTransform = pSpec->GetTransform(ix);
        const bool bPlain = mothers.Size() == 1 && !pTerm->HasLags() &&
                            (!pTransform || pTransform->meType == TransformE::None) && pSpec->GetBlock(ix) != BlockE::Y;
        if (!bPlain) {
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->InformUser(
                    UserCommMessage(ExceptionMessage(
                        "Models containing expanded, transformed, or lagged terms based on wavelet compressed "
                        "variables cannot be reconstructed, nor can models containing wavelet compressed variables "
                        "in the Y block")),
                    UserCommMessage(), 0);
            return false;
        }
    }
    return true;
}

NCDataVector<float>* WaveletReconstructor::ReconstructVector(const WCSModel& wcs, RecVecType eKind,
                                                             const NCDataVector<float>* pValues,
                                                             const NCUIntVector* pIDs,
                                                             std::shared_ptr<const ModelBase> pModel,
                                                             const NCDataVector<float>* pWeights)
{
    if (eKind != eWeighted && eKind != ePlain && eKind != eVIP)
        return nullptr;
    Require(pValues && pIDs && pValues->Size() == pIDs->Size(), "The values and the variables differ in length.");
    NCDataVector<float> r(*pValues);
    r.ForceUnlink();
    const auto [first, n] = Block(wcs, *pIDs);
    if (n == 0)
        return new NCDataVector<float>(r);
    if (eKind == eVIP) {
        const std::shared_ptr<const PredictiveModel> pPredictive = pModel ? pModel->GetPredictiveModel() : nullptr;
        Require(pPredictive != nullptr, "VIP needs a predictive model.");
        const int A = pPredictive->GetComponents();
        Require(A >= 1, "VIP needs a component.");
        NCDataVector<float> ssy(A + 1);
        for (int a = 0; a <= A; ++a)
            ssy(a + 1, pPredictive->GetSSY(a));
        return ReconstructVIP(wcs, pPredictive->GetW(TriState::No), ssy, pIDs, pWeights);
    }
    if (eKind == eWeighted) {
        Require(pWeights && pWeights->Size() == pValues->Size(), "The weights and the values differ in length.");
        const NCIntVector idx = wcs.GetTransformedIndexVector(pIDs, true);
        for (int p : idx)
            r(p, r[p] == kMis ? kMis : r[p] / (*pWeights)[p]);
    }
    std::unique_ptr<NCDataVector<float>> c(wcs.GetTransformedVector(&r, pIDs));
    std::unique_ptr<NCDataVector<float>> b(c ? wcs.BackwardTransform(c.get()) : nullptr);
    Require(b != nullptr, "The compressed block could not be rebuilt.");
    NCDataVector<float> before(first - 1), after(r.Size() - (first + n) + 1);
    for (int k = 1; k < first; ++k)
        before(k, r[k]);
    for (int k = first + n; k <= r.Size(); ++k)
        after(k - first - n + 1, r[k]);
    return new NCDataVector<float>(Concat(Concat(before, *b), after));
}

NCDataVector<float>* WaveletReconstructor::ReconstructVIP(const WCSModel& wcs, const NCDataMatrix<float>& W,
                                                          const NCDataVector<float>& ssy, const NCUIntVector* pIDs,
                                                          const NCDataVector<float>* pWeights)
{
    const int A = W.SizeRows();
    Require(A >= 1 && ssy.Size() == A + 1 && pIDs && W.SizeColumns() == pIDs->Size(),
            "The weights, the sums of squares and the variables disagree.");
    std::vector<double> v;
    for (int c = 1; c <= A; ++c) {
        const NCDataVector<float> row = W[c];
        std::unique_ptr<NCDataVector<float>> w(ReconstructVector(wcs, eWeighted, &row, pIDs, nullptr, pWeights));
        if (v.empty())
            v.assign(static_cast<size_t>(w->Size()), 0.0);
        double S = 0.0;
        for (int k = 1; k <= w->Size(); ++k)
            S += static_cast<double>((*w)[k]) * (*w)[k];
        const double explained = static_cast<double>(ssy[c]) - ssy[c + 1];
        for (int k = 1; k <= w->Size(); ++k)
            v[static_cast<size_t>(k - 1)] += static_cast<double>((*w)[k]) * (*w)[k] * explained / S;
    }
    const double M = static_cast<double>(v.size());
    const double T = static_cast<double>(ssy[1]) - ssy[A + 1];
    auto* pVIP = new NCDataVector<float>(static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k)
        (*pVIP)(static_cast<int>(k) + 1, static_cast<float>(std::sqrt(M * v[k] / T)));
    return pVIP;
}

NCDataVector<float>*
WaveletReconstructor::ReconstructVector(const WCSModel& wcs, RecVecType eKind, const NCDataVector<float>* pValues,
                                        const ColumnTerms* pXTerms, std::shared_ptr<const ModelBase> pModel,
                                        std::shared_ptr<const PSPipe> pPipe, const ColumnTerms* pYTerms)
{
    Require(pXTerms != nullptr, "No X terms.");
    NCUIntVector ids;
    AppendFirstVariables(*pXTerms, ids);
    if (pYTerms)
        AppendFirstVariables(*pYTerms, ids);
    std::unique_ptr<NCDataVector<float>> pWeights;
    if (pPipe) {
        NCDataVector<float> w = pPipe->GetTermWeights(pXTerms, BlockE::X);
        if (pYTerms)
            w = Concat(w, pPipe->GetTermWeights(pYTerms, BlockE::Y));
        pWeights = std::make_unique<NCDataVector<float>>(w);
    }
    return ReconstructVector(wcs, eKind, pValues, &ids, std::move(pModel), pWeights.get());
}

NCDataMatrix<float> WaveletReconstructor::ReconstructMatrix(
    const NCDataMatrix<float>& M, RecVecType eKind, bool bByColumns, bool bKeepFirst,
    const std::vector<std::shared_ptr<const SpectralModel>>& filters, const ColumnTerms* pXTerms,
    std::shared_ptr<const ModelBase> pModel, std::shared_ptr<const PSPipe> pPipe)
{
    Require(pXTerms != nullptr, "No X terms.");
    NCDataMatrix<float> W(M);
    W.ForceUnlink();
    NCDataVector<float> first;
    const bool bSetAside = bKeepFirst && (bByColumns ? W.SizeRows() : W.SizeColumns()) > 0;
    if (bSetAside) {
        first = bByColumns ? NCDataVector<float>(W[1]) : W.GetColumn(1);
        if (bByColumns)
            W.RemoveRows(1, 1);
        else
            W.RemoveColumns(1, 1);
    }
    if (bByColumns)
        W.Transpose();
    NCDataMatrix<float> R;
    for (int r = 1; r <= W.SizeRows(); ++r) {
        NCDataVector<float> v = W[r];
        ColumnTerms terms(*pXTerms);
        RecVecType eStep = eKind;
        std::shared_ptr<const PSPipe> pStepPipe = pPipe;
        for (const auto& pFilter : filters) {
            const std::shared_ptr<const WCSModel> pWCS = pFilter ? pFilter->GetWCSModel() : nullptr;
            if (!pWCS)
                continue;
            std::unique_ptr<NCDataVector<float>> pNext(
                ReconstructVector(*pWCS, eStep, &v, &terms, pModel, pStepPipe, nullptr));
            std::unique_ptr<ColumnTerms> pTerms(ReconstructVariableNames(*pWCS, &terms, nullptr, true));
            v = *pNext;
            terms = *pTerms;
            eStep = ePlain;
            pStepPipe.reset();
        }
        R.InsertRow(R.SizeRows() + 1, v);
    }
    if (bByColumns)
        R.Transpose();
    if (bSetAside) {
        if (bByColumns)
            R.InsertRow(1, first);
        else
            R.InsertColumn(1, first);
    }
    return R;
}

NCUIntVector* WaveletReconstructor::ReconstructVariableNames(const WCSModel& wcs, const NCUIntVector* pIDs,
                                                             bool bUnique)
{
    Require(pIDs != nullptr, "No variables.");
    const auto [first, n] = Block(wcs, *pIDs);
    const SpectralModel::IDVector* pOrig = wcs.GetWCSOriginalVarVec(bUnique);
    if (n == 0 || !pOrig)
        return new NCUIntVector(*pIDs);
    auto* pOut = new NCUIntVector();
    for (int k = 1; k < first; ++k)
        pOut->resize(pOut->Size() + 1, (*pIDs)[k]);
    for (unsigned int u : *pOrig)
        pOut->resize(pOut->Size() + 1, u);
    for (int k = first + n; k <= pIDs->Size(); ++k)
        pOut->resize(pOut->Size() + 1, (*pIDs)[k]);
    return pOut;
}

ColumnTerms* WaveletReconstructor::ReconstructVariableNames(const WCSModel& wcs, const ColumnTerms* pXTerms,
                                                            const ColumnTerms* pYTerms, bool bUnique)
{
    Require(pXTerms != nullptr, "No X terms.");
    NCUIntVector ids;
    AppendFirstVariables(*pXTerms, ids);
    const auto [first, n] = Block(wcs, ids);
    const SpectralModel::IDVector* pOrig = wcs.GetWCSOriginalVarVec(bUnique);
    std::unique_ptr<ColumnTerms> pOut;
    if (n == 0 || !pOrig) {
        pOut = std::make_unique<ColumnTerms>(*pXTerms);
    } else {
        pOut = std::make_unique<ColumnTerms>();
        for (int k = 1; k < first; ++k)
            pOut->AppendTerm((*pXTerms)[k]);
        for (unsigned int u : *pOrig)
            pOut->AppendTerm(ColumnTerm(NCUIntVector{u}, static_cast<const NCIntVector*>(nullptr), nullptr));
        for (int k = first + n; k <= pXTerms->Size(); ++k)
            pOut->AppendTerm((*pXTerms)[k]);
    }
    if (pYTerms)
        pOut->Concat(*pYTerms);
    return pOut.release();
}

NCStringVector* WaveletReconstructor::ReconstructVariableNames(const WCSModel& wcs, const NCVariables* pVariables,
                                                               const NCUIntVector* pIDs, int iAlias,
                                                               const NCStringVector* pNames)
{
    return wcs.GetOriginalVarIDs(pVariables, iAlias, pIDs, pNames);
}
