// The filter functions of the C interface: creation, the settings, data,
// steps, start and finish of a KRMFilter, the plug-in listing and release.
#include "KRMFilter.h"

#include <algorithm>

#include "handles/KRCallerText.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRMFilterClass.h"
#include "handles/KRProject.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "utl/DvStdString.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

KRMFilter* CheckFilter(KR_Filter hFilter)
{
    return Check<KRMFilter>(hFilter, KR_E_INVALID_HANDLE, "hFilter");
}

// The values of a list handle; a null or invalid handle gives 15, naming
// the argument.
const std::vector<int>& Values(KR_IntVector hVector, const char* szArgument)
{
    return Check<KRIntVector>(hVector, KR_E_INVALID_HANDLE, szArgument)->mValues;
}

// The first n values of a list handle: 15 for an invalid handle, 8 for a
// count beyond the list.
const std::vector<int>& Counted(KR_IntVector hVector, int n, const char* szArgument)
{
    const std::vector<int>& values = Values(hVector, szArgument);
    Require(n <= static_cast<int>(values.size()), KR_E_INVALID_PARAMETER);
    return values;
}

// The caller's optional list: null gives none, else the handle it holds
// (a null handle gives none too).
const std::vector<int>* Optional(KR_IntVector* pVector, const char* szArgument)
{
    if (!pVector || !*pVector)
        return nullptr;
    return &Values(*pVector, szArgument);
}

KR_ErrorCode Create(const char* szName, KR_Project hProject, int eKind, int iDataset, KR_Filter* pFilter)
{
    return KRFrame::Call(szName, [&] {
        // The project first; a slot to store into before anything is made.
        KRProject* pProject = Check<KRProject>(hProject, KR_E_INVALID_HANDLE, "hProject");
        KRFrame::RequireSlot(pFilter, KR_E_INVALID_PARAMETER, "pFilter");
        auto pNew = std::make_unique<KRMFilter>(*pProject, eKind, iDataset);
        KRMFilter::ToHandle(pNew.get(), pFilter);
        pNew.release();
    });
}

// The registry position of the plug-in filter named szName (without regard
// to case); -1 when none.
int FindPlugin(const char* szName)
{
    const auto& filters = SpectralFilterLoader::Instance().mFilters;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i]->GetFilterType() != SpectralModel::ePlugin)
            continue;
        if (!szName)
            throw Exception(ExceptionMessage("The plug-in name is null."));
        if (DvStdString::CompareNoCase(filters[i]->GetTransformName(SpectralModel::eShortName), szName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

PluginTransform* PluginAt(int i)
{
    const auto& p = SpectralFilterLoader::Instance().mFilters[static_cast<std::size_t>(i)];
    return const_cast<PluginTransform*>(dynamic_cast<const PluginTransform*>(p.get()));
}

// Runs a body that looks a plug-in up: a name that matches none gives 1
// without a message to the sink; the last error names the call.
template <class Body>
KR_ErrorCode WithPlugin(const char* szName, Body body)
{
    bool bFound = true;
    const KR_ErrorCode code = KRFrame::Call(szName, [&] { bFound = body(); });
    if (code == KR_OK && !bFound)
        return static_cast<KR_ErrorCode>(
            KRFrame::OnQuietFailure(szName, KR_E_UNKNOWN_EXCEPTION, "No plug-in filter of that name is registered."));
    return code;
}

template <class Op>
KR_ErrorCode OnFilter(const char* szName, KR_Filter hFilter, Op op)
{
    return KRFrame::Call(szName, [&] { op(*CheckFilter(hFilter)); });
}
} // namespace

extern "C" KR_ErrorCode KR_CreateSpectralFilter(KR_Project hProject, int iDataset, KR_Filter* pFilter)
{
    return Create(KR_FN(KR_CreateSpectralFilter), hProject, KRMI_FilterChained, iDataset, pFilter);
}

extern "C" KR_ErrorCode KR_CreateTimeSeriesFilter(KR_Project hProject, KR_TSFilterType eType, int iDataset,
                                                  KR_Filter* pFilter)
{
    // Wavelet denoising without time series has no set-up: refused, like
    // every kind other than 0 and 1 (a bad parameter).
    if (eType == KR_TSFilterWDS || eType != KR_TSFilterWDTS)
        return KRFrame::Call(KR_FN(KR_CreateTimeSeriesFilter), [&] {
            Check<KRProject>(hProject, KR_E_INVALID_HANDLE, "hProject");
            KRFrame::RequireSlot(pFilter, KR_E_INVALID_PARAMETER, "pFilter");
            throw KRErrorException(eType == KR_TSFilterWDS ? KR_E_FILTER_TYPE : KR_E_INVALID_PARAMETER);
        });
    return Create(KR_FN(KR_CreateTimeSeriesFilter), hProject, KRMI_FilterWDTS, iDataset, pFilter);
}

extern "C" KR_ErrorCode KR_SetData(KR_Filter hFilter, KR_IntVector* pX, KR_IntVector* pY, KR_IntVector* pObs)
{
    return OnFilter(KR_FN_BARE(KR_SetData), hFilter, [&](KRMFilter& f) {
        f.SetData(Optional(pX, "pXVariables"), Optional(pY, "pYVariables"), Optional(pObs, "pObservations"));
    });
}

extern "C" KR_ErrorCode KR_SetTransformation(KR_Filter hFilter, KR_IntVector hVariables, int iCount,
                                             KR_WSTransformInfo transform)
{
    return OnFilter(KR_FN_BARE(KR_SetTransformation), hFilter, [&](KRMFilter& f) {
        f.SetTransformation(Counted(hVariables, iCount, "hVariables"), iCount, transform);
    });
}

extern "C" KR_ErrorCode KR_SetScale(KR_Filter hFilter, KR_IntVector hVariables, int iCount,
                                    KR_FilterScalingTypeEnum eScaling)
{
    return OnFilter(KR_FN_BARE(KR_SetScale), hFilter,
                    [&](KRMFilter& f) { f.SetScale(Counted(hVariables, iCount, "hVariables"), iCount, eScaling); });
}

extern "C" KR_ErrorCode KR_SetLambdaValue(KR_Filter hFilter, float fLambda)
{
    return OnFilter("KRMFEWMA_SetLambdaValue", hFilter, [&](KRMFilter& f) { f.SetEWMALambda(fLambda); });
}

extern "C" KR_ErrorCode KR_SetEWMAType(KR_Filter hFilter, KR_EWMAType eType)
{
    return OnFilter(KR_FN_BARE(KR_SetEWMAType), hFilter, [&](KRMFilter& f) {
        Require(eType == KR_EWMA_Filter || eType == KR_EWMA_Predictive, KR_E_INVALID_PARAMETER);
        f.SetEWMAType(eType);
    });
}

extern "C" KR_ErrorCode KR_SetPolynomialOrder(KR_Filter hFilter, KR_FilterPolynomialOrderEnum eOrder, int iTarget)
{
    return OnFilter(KR_FN_BARE(KR_SetPolynomialOrder), hFilter,
                    [&](KRMFilter& f) { f.SetPolynomialOrder(eOrder, iTarget == 1); });
}

extern "C" KR_ErrorCode KR_SetDerivateOrder(KR_Filter hFilter, KR_FilterDerivateOrderEnum eOrder)
{
    return OnFilter("KRMFDER_SetDerivateOrder", hFilter, [&](KRMFilter& f) { f.SetDerivateOrder(eOrder); });
}

extern "C" KR_ErrorCode KR_SetSubModelPoints(KR_Filter hFilter, int iPoints, int iTarget)
{
    return OnFilter(KR_FN_BARE(KR_SetSubModelPoints), hFilter,
                    [&](KRMFilter& f) { f.SetSubModelPoints(iPoints, iTarget == 1); });
}

extern "C" KR_ErrorCode KR_SetDeltaX(KR_Filter hFilter, float fDistance)
{
    return OnFilter("KRMFDER_SetDeltaX", hFilter, [&](KRMFilter& f) { f.SetDeltaX(fDistance); });
}

extern "C" KR_ErrorCode KR_GetAngle(KR_Filter hFilter, float* pfAngle)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetAngle), [&] {
        RequireOut(pfAngle);
        *pfAngle = CheckFilter(hFilter)->GetAngle();
    });
}

extern "C" KR_ErrorCode KR_GetRemainingSS(KR_Filter hFilter, float* pfRemaining)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetRemainingSS), [&] {
        RequireOut(pfRemaining);
        *pfRemaining = CheckFilter(hFilter)->GetRemainingSS();
    });
}

extern "C" KR_ErrorCode KR_GetEigenvalue(KR_Filter hFilter, float* pfEigenvalue)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetEigenvalue), [&] {
        RequireOut(pfEigenvalue);
        *pfEigenvalue = CheckFilter(hFilter)->GetEigenvalue();
    });
}

extern "C" KR_ErrorCode KR_NextFilterComponent(KR_Filter hFilter)
{
    return OnFilter(KR_FN_BARE(KR_NextFilterComponent), hFilter, [](KRMFilter& f) { f.NextComponent(); });
}

extern "C" KR_ErrorCode KR_RemoveFilterComponent(KR_Filter hFilter)
{
    return OnFilter(KR_FN_BARE(KR_RemoveFilterComponent), hFilter, [](KRMFilter& f) { f.RemoveComponent(); });
}

extern "C" KR_ErrorCode KR_SetDetrendMode(KR_Filter hFilter, KR_FilterDetrendModeEnum eMode)
{
    return OnFilter(KR_FN_BARE(KR_SetDetrendMode), hFilter, [&](KRMFilter& f) { f.SetDetrendMode(eMode); });
}

extern "C" KR_ErrorCode KR_SetWaveletFunction(KR_Filter hFilter, KR_FilterWaveletFunctionEnum eFunction, int iOrder)
{
    return OnFilter(KR_FN_BARE(KR_SetWaveletFunction), hFilter,
                    [&](KRMFilter& f) { f.SetWaveletFunction(eFunction, iOrder); });
}

extern "C" KR_ErrorCode KR_SetEnergyRetainedByVariance(KR_Filter hFilter, KR_FilterCompressionMethodEnum eMethod)
{
    return OnFilter(KR_FN_BARE(KR_SetEnergyRetainedByVariance), hFilter,
                    [&](KRMFilter& f) { f.SetEnergyRetainedByVariance(eMethod); });
}

extern "C" KR_ErrorCode KR_SetVarianceUsePadding(KR_Filter hFilter, int iPadding)
{
    return OnFilter(KR_FN_BARE(KR_SetVarianceUsePadding), hFilter,
                    [&](KRMFilter& f) { f.SetUsePadding(iPadding == 1); });
}

extern "C" KR_ErrorCode KR_SetEnergyRetainedByDetailLevel(KR_Filter hFilter)
{
    return OnFilter(KR_FN_BARE(KR_SetEnergyRetainedByDetailLevel), hFilter,
                    [](KRMFilter& f) { f.SetEnergyRetainedByDetailLevel(); });
}

extern "C" KR_ErrorCode KR_GetDetailLevelNumOfIndexes(KR_Filter hFilter, int* piCount)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetDetailLevelNumOfIndexes), [&] {
        RequireOut(piCount);
        *piCount = CheckFilter(hFilter)->GetDetailLevelNumOfIndexes();
    });
}

extern "C" KR_ErrorCode KR_SetDetailLevelIndexes(KR_Filter hFilter, KR_IntVector hLevels)
{
    return OnFilter(KR_FN_BARE(KR_SetDetailLevelIndexes), hFilter,
                    [&](KRMFilter& f) { f.SetDetailLevelIndexes(Values(hLevels, "hLevels")); });
}

extern "C" KR_ErrorCode KR_GetDetailLevelData(KR_Filter hFilter, int iLevel, int* piCoefficients, float* pfPercent)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetDetailLevelData), [&] {
        RequireOut(piCoefficients);
        RequireOut(pfPercent);
        CheckFilter(hFilter)->GetDetailLevelData(iLevel, piCoefficients, pfPercent);
    });
}

extern "C" KR_ErrorCode KR_GetDetailLevelTotalRetained(KR_Filter hFilter, float* pfRetained)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetDetailLevelTotalRetained), [&] {
        RequireOut(pfRetained);
        *pfRetained = CheckFilter(hFilter)->GetDetailLevelTotalRetained();
    });
}

extern "C" KR_ErrorCode KR_SetDetailLevelDecimation(KR_Filter hFilter, int iDecimation)
{
    return OnFilter(KR_FN_BARE(KR_SetDetailLevelDecimation), hFilter,
                    [&](KRMFilter& f) { f.SetDecimationNumber(iDecimation); });
}

extern "C" KR_ErrorCode KR_SetTargetVariable(KR_Filter hFilter, int iVariable)
{
    return OnFilter(KR_FN_BARE(KR_SetTargetVariable), hFilter, [&](KRMFilter& f) { f.SetTargetVariable(iVariable); });
}

extern "C" KR_ErrorCode KR_SetVarianceCoeffs(KR_Filter hFilter, int iCoefficients, float* pfRetained)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetVarianceCoeffs), [&] {
        RequireOut(pfRetained);
        *pfRetained = CheckFilter(hFilter)->SetVarianceCoeffs(iCoefficients);
    });
}

extern "C" KR_ErrorCode KR_SetDataset(KR_Filter hFilter, int iDataset)
{
    return OnFilter(KR_FN_BARE(KR_SetDataset), hFilter, [&](KRMFilter& f) { f.SetDataset(iDataset); });
}

extern "C" KR_ErrorCode KR_SetChainOrder(KR_Filter hFilter, KR_FilterType eType)
{
    return KRFrame::Call(KR_FN_BARE(KR_SetChainOrder), [&] {
        Require(eType >= KR_FilterMSC && eType <= KR_FilterRowCenter, KR_E_INVALID_PARAMETER);
        CheckFilter(hFilter)->SetChainOrder(eType, -1);
    });
}

extern "C" KR_ErrorCode KR_SetChainOrderPlugin(KR_Filter hFilter, const char* szPluginName)
{
    return WithPlugin(KR_FN_BARE(KR_SetChainOrderPlugin), [&] {
        KRMFilter* pFilter = CheckFilter(hFilter);
        const int i = FindPlugin(szPluginName);
        if (i < 0)
            return false;
        pFilter->SetChainOrder(KRMI_FilterPlugin, i);
        return true;
    });
}

extern "C" KR_ErrorCode KR_GetPluginFilterNames(KR_StringVector* pNames)
{
    return KRFrame::Call(KR_FN_BARE(KR_GetPluginFilterNames), [&] {
        RequireOut(pNames);
        *pNames = nullptr;
        std::vector<std::string> names;
        for (const auto& p : SpectralFilterLoader::Instance().mFilters)
            if (p->GetFilterType() == SpectralModel::ePlugin)
                names.push_back(p->GetTransformName(SpectralModel::eShortName));
        if (names.empty())
            return;
        *pNames = ToOpaque<KR_StringVector>(new KRStringVector(std::move(names), true));
    });
}

extern "C" KR_ErrorCode KR_GetPluginFilterOptions(void*, const char* szPluginName, char* szOptions, int iSize)
{
    return WithPlugin(KR_FN_BARE(KR_GetPluginFilterOptions), [&] {
        RequireOut(szOptions);
        Require(iSize >= 1, KR_E_INVALID_PARAMETER);
        const int i = FindPlugin(szPluginName);
        if (i < 0)
            return false;
        const PluginTransform* pPlugin = PluginAt(i);
        const std::string strSettings = pPlugin ? pPlugin->GetSettings() : std::string();
        // Cut to iSize - 1 bytes; zero bytes fill the rest of iSize.
        KRCallerText::Copy(strSettings, szOptions, iSize);
        return true;
    });
}

extern "C" KR_ErrorCode KR_SetPluginFilterOptions(void*, const char* szPluginName, const char* szSettings)
{
    return WithPlugin(KR_FN_BARE(KR_SetPluginFilterOptions), [&] {
        const int i = FindPlugin(szPluginName);
        if (i < 0)
            return false;
        const char* szText = KRCallerText::InputText(szSettings, "szSettings");
        if (PluginTransform* pPlugin = PluginAt(i))
            pPlugin->SetSettings(szText);
        return true;
    });
}

extern "C" KR_ErrorCode KR_SetDatasetName(KR_Filter hFilter, const char* szName)
{
    return OnFilter(KR_FN_BARE(KR_SetDatasetName), hFilter,
                    [&](KRMFilter& f) { f.SetDatasetName(KRCallerText::InputText(szName, "szName")); });
}

extern "C" KR_ErrorCode KR_StartFiltering(KR_Filter hFilter)
{
    return OnFilter(KR_FN_BARE(KR_StartFiltering), hFilter, [](KRMFilter& f) { f.StartFiltering(); });
}

extern "C" KR_ErrorCode KR_FinishFiltering(KR_Filter hFilter)
{
    return OnFilter(KR_FN_BARE(KR_FinishFiltering), hFilter, [](KRMFilter& f) { f.FinishFiltering(); });
}

extern "C" KR_ErrorCode KR_ReleaseFilterHandle(KR_Filter hFilter)
{
    return KRFrame::Call(KR_FN_BARE(KR_ReleaseFilterHandle), [&] { KRHandleBase::DeleteHandle(CheckFilter(hFilter)); });
}
