/*
 * Builds, from one model of a project, the numbered lists of variables or score components that a
 * what-if analysis can move, and works out the range of each. The work is done in the
 * constructors: they check the model, collect the items, then read limits from fitted data,
 * prediction data or scores. A model that does not qualify leaves the list empty, while a missing
 * project or prediction set throws. The accessors afterwards only look up stored entries, turning
 * 1-based item numbers into 0-based vector positions, and the solver alone is created later, on
 * request.
 */
#include "nc/analyses/WhatIfDataSource.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>

#include <boost/format.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ModelWalk.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/analyses/Solver.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMisInt;
using NCMissing::kMissing;
// Answers a numeric question about an item that does not exist. It differs from kMissing, which
// marks an item that exists but has no limit.
constexpr float kOutside = -1.0f;

bool IsGeneratedVariable(const VariableInfo* pInfo)
{
    // A second text made up of blanks, tabs and line ends counts as empty, so it does not make the
    // variable a generated one.
    return pInfo && pInfo->GetSecondText().find_first_not_of(" \t\r\n") != std::string::npos;
}

std::wstring Translated(const char* szText)
{
    return boost::locale::conv::utf_to_utf<wchar_t>(dv3::gettext(szText));
}

unsigned int SourceFirstMother(const ColumnTerm& t)
{
    // A term of order 0 has no first mother to ask for, so 0 stands in for the identifier.
    return t.GetTermOrder() > 0 ? t.GetMother(1) : 0u;
}

// The internal invariants of the variable source fail as assertions under the
// source's established name.
void CheckInvariant(bool bHolds, const char* szCondition, const char* szFunction)
{
    if (!bHolds)
        DvPreconditionFailed(szCondition, "submodules/nc-lib/nc/project/WhatIfDataSource", szFunction);
}
} // namespace

void WhatIfColumnMinMax(const NCDataMatrix<float>& m, int iColumn, float& rMin, float& rMax)
{
    rMin = rMax = kMissing;
    if (iColumn < 1 || iColumn > m.SizeColumns())
        return;
    bool bFirst = true;
    for (int r = 1; r <= m.SizeRows(); ++r) {
        const float v = m[r][iColumn];
        if (v == kMissing)
            continue;
        // The first present value sets both limits, which is why the two tests after it can
        // exclude each other: a later value cannot lie below the minimum and above the maximum at
        // once. For -99, 4, 2, 7 the limits go from 4 and 4 to 2 and 4, then to 2 and 7.
        if (bFirst) {
            rMin = rMax = v;
            bFirst = false;
        } else if (v < rMin) {
            rMin = v;
        } else if (v > rMax) {
            rMax = v;
        }
    }
}

float WhatIfColumnMean(const NCDataMatrix<float>& m, int iColumn)
{
    if (iColumn < 1 || iColumn > m.SizeColumns())
        return kMissing;
    double sum = 0.0;
    int n = 0;
    for (int r = 1; r <= m.SizeRows(); ++r)
        if (m[r][iColumn] != kMissing) {
            sum += m[r][iColumn];
            ++n;
        }
    // Only present values count in the divisor: 1, -99, 4 gives 5 / 2 = 2.5. A column with no
    // values would divide by zero, so it answers kMissing.
    return n > 0 ? static_cast<float>(sum / n) : kMissing;
}

MaturityInfo::MaturityInfo() : muMaturityVarID(UNIQUEID_UNKNOWN) {}
MaturityInfo::~MaturityInfo() = default;

WhatIfDataSource::~WhatIfDataSource() = default;

// ---- the variable list --------------------------------------------------------------------------

WhatIfVariableList::WhatIfVariableList(const std::shared_ptr<NCProject>& pProject, int iModel)
    : miModelNumber(iModel), mwProject(pProject)
{
    // The check belongs in this base constructor because the derived constructors dereference
    // pProject as soon as it returns.
    if (!pProject)
        throw NCError(ExceptionMessage("A what-if data source needs a project."));
}

// Keeps three structures in step: entry n - 1 of mVarData, position n of mvecVariableIDs and the
// map value n describe the same variable. Adding to one without the others would make the index
// lookups disagree. An identifier appended twice gets two entries, and the map then points to the
// later one.
void WhatIfVariableList::Append(unsigned int uID, float fMin, float fMax)
{
    const auto pProject = mwProject.lock();
    WhatIfVariableData d;
    d.mfMin = fMin;
    d.mfMax = fMax;
    d.mpInfo = pProject ? pProject->GetVariables().GetVariableInfo(uID) : nullptr;
    mVarData.push_back(d);
    const int n = mvecVariableIDs.Size() + 1;
    mvecVariableIDs.resize(n);
    mvecVariableIDs(n) = uID;
    mIDToIndex[uID] = n;
}

bool WhatIfVariableList::IsQualitative(int index) const
{
    if (!InRange(index))
        return false;
    const VariableInfo* p = mVarData[static_cast<std::size_t>(index - 1)].mpInfo;
    return p && p->AsQualitativeVariableInfo() != nullptr;
}

std::string WhatIfVariableList::GetName(int index) const
{
    if (!InRange(index))
        return {};
    const VariableInfo* p = mVarData[static_cast<std::size_t>(index - 1)].mpInfo;
    return p ? p->GetUserID(1) : std::string();
}

float WhatIfVariableList::GetMin(int index) const
{
    return InRange(index) ? mVarData[static_cast<std::size_t>(index - 1)].mfMin : kOutside;
}

float WhatIfVariableList::GetMax(int index) const
{
    return InRange(index) ? mVarData[static_cast<std::size_t>(index - 1)].mfMax : kOutside;
}

float WhatIfVariableList::GetCenter(int index) const
{
    if (!InRange(index))
        return kOutside;
    const WhatIfVariableData& d = mVarData[static_cast<std::size_t>(index - 1)];
    // The centre is the midpoint of the limits, not a mean of the data: 2 and 6 give 4. When both
    // limits are kMissing the result is kMissing again.
    return (d.mfMin + d.mfMax) * 0.5f;
}

unsigned int WhatIfVariableList::GetID(int index) const
{
    // Callers keep the index within 1..size(): another one is the index
    // check of the identifier list.
    return mvecVariableIDs[index];
}

float WhatIfVariableList::GetQualitativeValue(int index, const std::string& strSetting) const
{
    if (!InRange(index))
        return kOutside;
    const VariableInfo* p = mVarData[static_cast<std::size_t>(index - 1)].mpInfo;
    // A variable without information cannot encode a setting, so it gets the same answer as an
    // index out of range.
    return p ? p->Encode(strSetting) : kOutside;
}

int WhatIfVariableList::GetIndexFromID(unsigned int uID) const
{
    const auto it = mIDToIndex.find(uID);
    return it == mIDToIndex.end() ? -1 : it->second;
}

// ---- variable source ------------------------------------------------------------------------------

VariableDataSource::VariableDataSource(const std::shared_ptr<NCProject>& pProject, int iModel,
                                       const std::shared_ptr<const PredictionData>& pData)
    : WhatIfVariableList(pProject, iModel), mwPredictionData(pData)
{
    const auto pInfo = pProject->GetModelInfo(iModel);
    // Such a model leaves the list empty and miAcceptedModel at -1, which is how a caller can tell
    // it from an accepted model that merely has no variables.
    if (!pInfo || pInfo->meModelType == 32)
        return;
    mMaturityInfo.miAcceptedModel = iModel;
    NCIntegralVector<unsigned int, 0u> ids;
    GetRequiredVariables(ids);
    // Sorting fixes the item numbers by ascending identifier, whatever order the model names its
    // variables in. The limits start as missing because SetupVariableLimits can fill them only
    // once all entries exist.
    std::vector<unsigned int> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    for (const unsigned int uID : sorted)
        Append(uID, kMissing, kMissing);
    if (pProject->IsBatch())
        SetupMaturityInfo(*pProject, *pInfo);
    SetupVariableLimits();
}

VariableDataSource::~VariableDataSource() = default;

void VariableDataSource::SetupMaturityInfo(NCProject& rProject, const ModelInfo& rInfo)
{
    const std::shared_ptr<const ModelBase> pModel = rProject.GetModel(miModelNumber);
    const auto* pBatch = dynamic_cast<const NCBatchModel*>(pModel.get());
    if (!pBatch)
        return;
    // The maturity grid of the aligner, sorted in the maturity's direction.
    if (const BatchAligner* pAligner = pBatch->GetBatchAligner()) {
        mMaturityInfo.mbIncreasing = pAligner->IsIncreasing();
        if (const NCDataVector<float>* pGrid = pAligner->GetTimeMaturityVector()) {
            // The grid is copied before sorting, so the aligner's own vector keeps its order.
            mMaturityInfo.mpMaturityGrid = std::make_unique<NCDataVector<float>>(*pGrid);
            mMaturityInfo.mpMaturityGrid->Sort(nullptr, !mMaturityInfo.mbIncreasing);
        }
    }
    mMaturityInfo.miPhase = rInfo.miClassNumber;
    // Only a single Y term can name the maturity variable without doubt. With none or several the
    // identifier stays UNIQUEID_UNKNOWN.
    if (const ColumnTerms* pYTerms = pBatch->GetYTerms(); pYTerms && pYTerms->Size() == 1) {
        const ColumnTerm& term = (*pYTerms)[1];
        mMaturityInfo.muMaturityVarID = term.GetTermOrder() > 0 ? term.GetMother(1) : 0u;
    }
}

std::shared_ptr<const PredictionData> VariableDataSource::PredictionDataOrActive() const
{
    // The caller's data are held weakly, so the project's set takes over both when none were given
    // and when they have since been released. The returned pointer keeps the data alive while the
    // caller works with them.
    if (auto p = mwPredictionData.lock())
        return p;
    const auto pProject = mwProject.lock();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the what-if data source has been closed."));
    auto pSet = pProject->GetPredSet(-1);
    if (!pSet)
        throw NCError(ExceptionMessage("The project has no prediction set."));
    return pSet;
}

void VariableDataSource::GetRequiredVariables(NCIntegralVector<unsigned int, 0u>& rIDs) const
{
    const auto pProject = mwProject.lock();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the what-if data source has been closed."));
    ModelUtilities::LagList lags;
    ModelUtilities::GetRequiredVariables(*pProject, miModelNumber, rIDs, lags, true);
    const auto pData = PredictionDataOrActive();
    const NCIntegralVector<unsigned int, 0u> available = pData->GetVarIDs();
    std::vector<unsigned int> sorted(available.begin(), available.end());
    // A batch-level model reads the batch summary of batch data too.
    if (const auto pSummary = BatchSummary(*pProject, *pData)) {
        const NCIntegralVector<unsigned int, 0u> summary = pSummary->GetVarIDs();
        sorted.insert(sorted.end(), summary.begin(), summary.end());
    }
    // The sort is needed by the binary search below; identifiers present in both the data and the
    // summary do no harm there. The required variables keep their own order: 7, 3, 9 against
    // available 3 and 7 leaves 7, 3.
    std::sort(sorted.begin(), sorted.end());
    std::vector<unsigned int> kept;
    for (const unsigned int uID : rIDs)
        if (std::binary_search(sorted.begin(), sorted.end(), uID))
            kept.push_back(uID);
    rIDs = NCIntegralVector<unsigned int, 0u>(static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
        rIDs(static_cast<int>(i + 1)) = kept[i];
}

std::shared_ptr<const PredictionData> VariableDataSource::BatchSummary(const NCProject& rProject,
                                                                       const PredictionData& rData) const
{
    // Both conditions must hold, batch data and a batch-level model. Callers take null to mean
    // that there is no summary to add, not that something failed.
    if ((rData.GetDataType() & NCDataContainerBase::eBatch) == 0)
        return nullptr;
    const auto pInfo = rProject.GetModelInfo(miModelNumber);
    if (!pInfo || !pInfo->IsBatchLevelModel(rProject))
        return nullptr;
    return rData.CreateBatchSummaryPredictionData(miModelNumber, {-1});
}

std::shared_ptr<const FullCompoundDataset>
VariableDataSource::UnfilteredContainer(NCProject& rProject, std::shared_ptr<const FullCompoundDataset> pContainer)
{
    // The limits of raw variables come from the data the filters read: each
    // filtered member dataset gives way to the filter's source datasets.
    if (!pContainer)
        return pContainer;
    const std::vector<int>& old = pContainer->GetDatasets();
    std::vector<int> replaced;
    // Skips datasets already listed and keeps the order of first appearance. If the members are 4
    // and 2, and 4 is filtered from 1 and 2, the result is 1, 2.
    auto add = [&replaced](int d) {
        if (std::find(replaced.begin(), replaced.end(), d) == replaced.end())
            replaced.push_back(d);
    };
    for (const int d : old) {
        const auto pInfo = rProject.GetDataSetInfo(d);
        CheckInvariant(pInfo != nullptr, "false", __func__);
        std::shared_ptr<const SpectralModel> pFilter;
        if ((pInfo->GetDataType() & NCDataContainerBase::eSpectral) != 0)
            pFilter = rProject.GetSpectralFilter(ModelUtilities::Walk::SourceID(rProject, d), true);
        if (pFilter)
            for (const int s : pFilter->GetDatasetNumbers())
                add(s);
        else
            add(d);
    }
    // An unchanged list returns the container it was given, so a new compound dataset is built
    // only when a filter was really replaced. The new one takes over the phase iterations of the
    // old.
    if (replaced == old)
        return pContainer;
    return std::make_shared<FullCompoundDataset>(rProject.GetSelf(), replaced, pContainer->GetPhaseIterations());
}

void VariableDataSource::SetupVariableLimits()
{
    const auto pProject = mwProject.lock();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the what-if data source has been closed."));
    CheckInvariant(static_cast<std::int32_t>(mVarData.size()) == mvecVariableIDs.Size(),
                   "static_cast<int32>(mVarData.size()) == mvecVariableIDs.Size()", __func__);
    // The set starts with the model itself and gains the models it depends on. Being ordered, it
    // also fixes the order in which their data are searched below: ascending model number.
    std::set<int> models{miModelNumber};
    ModelUtilities::GetReverseModelDependencies(*pProject, miModelNumber, models);
    const auto pInfo = pProject->GetModelInfo(miModelNumber);
    if (pInfo && pInfo->IsBatchLevelModel(*pProject)) {
        // A batch-level model's limits come from the data of the batch
        // evolution models it summarises.
        std::set<int> replaced;
        for (const int m : models) {
            const NCIntegralVector<int, kMisInt> feeding = ModelUtilities::GetBatchLevelSourceModels(*pProject, m);
            // A model with no feeding models adds nothing to the replacement set. If that is true
            // of all of them, only the prediction data and their summary are left to give limits.
            if (feeding.Size() == 0)
                continue;
            const auto pFirst = pProject->GetModelInfo(feeding[1]);
            // When the first feeding model has a class mother, that mother and the first model's
            // dependencies stand for the whole group. Otherwise each feeding model is added with
            // its own dependencies.
            if (pFirst && pFirst->HasClassMother()) {
                replaced.insert(pFirst->miMotherModel);
                ModelUtilities::GetReverseModelDependencies(*pProject, feeding[1], replaced);
            } else {
                for (int k = 1; k <= feeding.Size(); ++k) {
                    replaced.insert(feeding[k]);
                    ModelUtilities::GetReverseModelDependencies(*pProject, feeding[k], replaced);
                }
            }
        }
        models = replaced;
    }

    // One place to look for a variable, with its identifiers read once so that the search for each
    // variable need not fetch them again. The position in mIDs plus one is the data column, so
    // mIDs must not be reordered; mbSorted only records whether a binary search is possible.
    struct Source
    {
        std::shared_ptr<const NCFullDataContainerBase> mpData;
        std::shared_ptr<const WorksetSpec> mpWorkset;
        std::vector<unsigned int> mIDs;
        bool mbSorted = false;
    };
    std::vector<Source> sources;
    auto add = [&sources](std::shared_ptr<const NCFullDataContainerBase> pData,
                          std::shared_ptr<const WorksetSpec> pWorkset) {
        Source s;
        const NCIntegralVector<unsigned int, 0u> ids = pData->GetVarIDs();
        s.mIDs.assign(ids.begin(), ids.end());
        s.mbSorted = std::is_sorted(s.mIDs.begin(), s.mIDs.end());
        s.mpData = std::move(pData);
        s.mpWorkset = std::move(pWorkset);
        sources.push_back(std::move(s));
    };
    for (const int m : models) {
        auto pContainer = pProject->GetFullModelDataContainer(m);
        if (!pContainer)
            continue;
        // Replacing the filters comes before the type test below, since the container that results
        // may have a different data type from the filtered one.
        if ((pContainer->GetDataType() & NCDataContainerBase::eSpectral) != 0)
            pContainer = UnfilteredContainer(*pProject, std::move(pContainer));
        if ((pContainer->GetDataType() & (NCDataContainerBase::eRegular | NCDataContainerBase::eBatch)) != 0)
            add(pContainer, pProject->GetWSSpec(m));
    }
    const auto pPrediction = PredictionDataOrActive();
    // Prediction data go in last, so they give limits only for variables that no model container
    // holds. They have no workset, which makes SetupMinMax read all their rows.
    add(pPrediction, nullptr);
    if (auto pSummary = BatchSummary(*pProject, *pPrediction))
        add(std::move(pSummary), nullptr);

    for (std::size_t v = 0; v < mVarData.size(); ++v) {
        const unsigned int uID = mvecVariableIDs[static_cast<int>(v + 1)];
        bool bFound = false;
        for (const Source& s : sources) {
            int iColumn = 0;
            // Both searches give the same 1-based column, for example 3 for an identifier at
            // position 2; 0 means that this source lacks the variable. An unsorted list needs the
            // linear search because lower_bound relies on order.
            if (s.mbSorted) {
                const auto it = std::lower_bound(s.mIDs.begin(), s.mIDs.end(), uID);
                if (it != s.mIDs.end() && *it == uID)
                    iColumn = static_cast<int>(it - s.mIDs.begin()) + 1;
            } else {
                const auto it = std::find(s.mIDs.begin(), s.mIDs.end(), uID);
                if (it != s.mIDs.end())
                    iColumn = static_cast<int>(it - s.mIDs.begin()) + 1;
            }
            // The first source that has the column decides, and ranges are not merged across
            // sources. If that column holds no values the limits stay missing and later sources
            // are not asked.
            if (iColumn > 0) {
                SetupMinMax(mVarData[v].mfMin, mVarData[v].mfMax, s.mpData, iColumn, s.mpWorkset);
                bFound = true;
                break;
            }
        }
        // The prediction data, always in the list, hold every variable.
        CheckInvariant(bFound, "bFound", __func__);
    }
}

void VariableDataSource::SetupMinMax(float& rMin, float& rMax,
                                     const std::shared_ptr<const NCFullDataContainerBase>& pData, int iColumn,
                                     const std::shared_ptr<const WorksetSpec>& pWorkset)
{
    // Set before anything can return, so the caller gets defined limits even for a column that
    // does not exist.
    rMin = rMax = kMissing;
    const NCDataMatrix<float> data = pData->DoGetData(false, nullptr);
    if (iColumn < 1 || iColumn > data.SizeColumns())
        return;
    if (!pWorkset) {
        WhatIfColumnMinMax(data, iColumn, rMin, rMax);
        return;
    }
    // The limits start crossed, so that any real value replaces both and hi >= lo afterwards
    // proves that one was found. The negated maximum is needed for hi:
    // numeric_limits<float>::min() is a small positive number and would hide negative values.
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    const NCIntVector& rows = pWorkset->GetObservations();
    for (int i = 1; i <= rows.Size(); ++i) {
        // Workset entries are 1-based row numbers of the container. Rows outside the workset are
        // never read, so an extreme value there does not widen the range.
        const int r = rows[i];
        CheckInvariant(r >= 1 && r <= data.SizeRows(), "false", __func__);
        const float v = data[r][iColumn];
        if (v == kMissing)
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (hi >= lo) {
        rMin = lo;
        rMax = hi;
    }
}

// ---- score source ---------------------------------------------------------------------------------

bool ScoreDataSource::ValidModel(const NCProject& project, int iModel, std::wstring& message, std::wstring& caption)
{
    // A refusal writes the message and returns false, leaving the caption alone. Returning true
    // with a message is therefore a warning, and true with none is plain acceptance.
    auto refuse = [&message](const char* szText) {
        message = Translated(szText);
        return false;
    };
    if (!project.IsModelFitted(iModel))
        return refuse("The active model is not fitted.");
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo || pInfo->meModelType == 32)
        return refuse("MOCA models are not supported.");
    const auto pModel =
        std::dynamic_pointer_cast<const ProjectionModel>(const_cast<NCProject&>(project).GetModel(iModel));
    // A fitted model of another kind passes without a message. The constructor repeats the cast
    // and leaves its list empty for it.
    if (!pModel)
        return true;
    if (const auto pContainer = project.GetModelDataContainer(iModel)) {
        const int t = pContainer->GetDataType();
        if (t & NCDataContainerBase::eBatchLevel)
            return refuse("Batch level models are not supported.");
        if (t & NCDataContainerBase::eHierarchical)
            return refuse("Hierarchical models are not supported.");
        if (t & NCDataContainerBase::eSpectral)
            return refuse("Preprocessed models are not supported.");
    }
    const ColumnTerms* pX = pModel->GetXTerms();
    const NCVariables& variables = project.GetVariables();
    // The flags are gathered over all terms before any is judged, because the order of the
    // refusals matters. A model with only x1*x2 is told that it has only constructed variables,
    // while x1 together with x1*x2 gets the message on higher order terms. Without X terms bPlain
    // stays false and the model is refused.
    bool bPlain = false, bHigher = false, bGenerated = false;
    for (int k = 1; pX && k <= pX->Size(); ++k) {
        const ColumnTerm& t = (*pX)[k];
        const VariableInfo* pVar = variables.GetVariableInfo(SourceFirstMother(t));
        if (t.GetTermOrder() == 1 && !t.HasLags() && pVar && !IsGeneratedVariable(pVar))
            bPlain = true;
        if (t.GetTermOrder() > 1)
            bHigher = true;
        if (IsGeneratedVariable(pVar))
            bGenerated = true;
    }
    if (!bPlain)
        return refuse("Models containing only constructed variables(lags, expanded and generated variables) are not "
                      "supported");
    if (bHigher)
        return refuse("Higher order terms are not supported, only linear.");
    if (bGenerated)
        return refuse("Generated variables are not supported.");
    // The first term that is lagged or qualitative decides the warning, and later terms are not
    // looked at. A lagged first term gets a caption of its own.
    for (int k = 1; pX && k <= pX->Size(); ++k) {
        const ColumnTerm& t = (*pX)[k];
        if (t.HasLags()) {
            caption = Translated(k == 1 ? "Score marker missing" : "Score might not match settings");
            message = Translated("With lagged variables you may experience that the score point moves away from the "
                                 "selected location. Predictions are calculated using original variables only.");
            return true;
        }
        if (t.IsQualitative()) {
            caption = Translated("Score might not match settings");
            message = Translated("With qualitative variables you may experience that the score point moves away from "
                                 "the selected location. Predictions are calculated from the qualitative setting "
                                 "closest to the estimated.");
            return true;
        }
    }
    return true;
}

ScoreDataSource::ScoreDataSource(const std::shared_ptr<NCProject>& pProject, int iModel)
    : miModelNumber(iModel), mwProject(pProject)
{
    if (!pProject)
        throw NCError(ExceptionMessage("A what-if data source needs a project."));
    std::wstring message, caption;
    // The texts are dropped here; a caller that wants to show the reason has to call ValidModel
    // itself. A refused model gives a source of size 0.
    if (!ValidModel(*pProject, iModel, message, caption))
        return;
    const auto pInfo = pProject->GetModelInfo(iModel);
    const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(pProject->GetModel(iModel));
    if (!pInfo || pInfo->meModelType == 32 || !pModel)
        return;
    const NCDataMatrix<float> T = pModel->GetT();
    // Zero rows make the second component loop below do nothing for a model that is not an
    // NCO2PLSModel.
    NCDataMatrix<float> To(0, T.SizeColumns());
    if (const auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pModel))
        To = pO2PLS->GetTo();
    // Turns one row of scores, one component over the observations, into its name, mean and range.
    // A row with no values still yields an entry, with missing limits, so the components after it
    // keep their numbers.
    auto component = [](const NCDataVector<float>& row, bool bWiden, int c, const char* szPattern) {
        ComponentData d;
        d.miComponentNumber = c;
        d.mName = (boost::format(szPattern) % c).str();
        std::vector<double> v;
        for (int i = 1; i <= row.Size(); ++i)
            if (row[i] != kMissing)
                v.push_back(row[i]);
        if (v.empty())
            return d;
        double sum = 0.0;
        for (const double x : v)
            sum += x;
        const double m = sum / static_cast<double>(v.size());
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        d.mfCenter = static_cast<float>(m);
        d.mfMin = static_cast<float>(*lo);
        d.mfMax = static_cast<float>(*hi);
        // Widens the range to three sample standard deviations either side of the mean, but never
        // inside the observed values. Scores 1, 2, 3 have mean 2 and deviation 1, giving -1 to 5.
        // At least two values are needed, as the divisor is the count less one.
        if (bWiden && v.size() >= 2) {
            double ss = 0.0;
            for (const double x : v)
                ss += (x - m) * (x - m);
            const double dd = 3.0 * std::sqrt(ss / static_cast<double>(v.size() - 1));
            d.mfMax = static_cast<float>(std::max(m + dd, *hi));
            d.mfMin = static_cast<float>(std::min(m - dd, *lo));
        }
        return d;
    };
    for (int i = 1; i <= T.SizeRows(); ++i)
        mComponents.push_back(component(T[i], true, i, "t[%1%]"));
    // These follow the t components in the list, but their names count from 1 again and their
    // range is not widened. With two t rows, to[1] is item 3.
    for (int j = 1; j <= To.SizeRows(); ++j)
        mComponents.push_back(component(To[j], false, j, "to[%1%]"));
    mvecComponentIDs = NCIntegralVector<unsigned int, 0u>(static_cast<int>(mComponents.size()));
    for (int k = 1; k <= mvecComponentIDs.Size(); ++k)
        mvecComponentIDs(k) = static_cast<unsigned int>(k);
}

ScoreDataSource::~ScoreDataSource() = default;

int ScoreDataSource::GetIndex(const std::string& strName) const
{
    for (std::size_t k = 0; k < mComponents.size(); ++k)
        if (mComponents[k].mName == strName)
            return static_cast<int>(k + 1);
    return -1;
}

std::string ScoreDataSource::GetName(int index) const
{
    return InRange(index) ? mComponents[static_cast<std::size_t>(index - 1)].mName : std::string();
}

float ScoreDataSource::GetMin(int index) const
{
    return InRange(index) ? mComponents[static_cast<std::size_t>(index - 1)].mfMin : kOutside;
}

float ScoreDataSource::GetMax(int index) const
{
    return InRange(index) ? mComponents[static_cast<std::size_t>(index - 1)].mfMax : kOutside;
}

float ScoreDataSource::GetCenter(int index) const
{
    // For scores this is the stored mean, which need not be the midpoint: an unwidened row of 1,
    // 2, 6 has centre 3, while its limits average 3.5.
    return InRange(index) ? mComponents[static_cast<std::size_t>(index - 1)].mfCenter : kOutside;
}

unsigned int ScoreDataSource::GetID(int index) const
{
    // An item's identifier is its index.
    return static_cast<unsigned int>(index);
}

float ScoreDataSource::GetQualitativeValue(int, const std::string&) const
{
    // Callers ask only items that are qualitative, which no score is.
    CheckInvariant(false, "false", __func__);
    return kOutside;
}

int ScoreDataSource::GetIndexFromID(unsigned int uID) const
{
    // The reverse of GetID, without a lookup: an identifier that belongs to no component comes
    // back as an index for which the accessors give their out-of-range answers.
    return static_cast<int>(uID);
}

// ---- solver source --------------------------------------------------------------------------------

SolverDataSource::SolverDataSource(const std::shared_ptr<NCProject>& pProject, int iModel)
    : WhatIfVariableList(pProject, iModel)
{
    const auto pInfo = pProject->GetModelInfo(iModel);
    // A model type with neither bit of this mask leaves the source empty, as do a failed
    // validation and a model that is not an NCO2PLSModel.
    if (!pInfo || (pInfo->meModelType & 0x18) == 0)
        return;
    std::string message;
    if (!Solver::ValidateModel(*pProject, iModel, message))
        return;
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(pProject->GetModel(iModel));
    if (!pModel)
        return;
    // Term c and data column c belong together, so c advances over skipped terms too. Neighbouring
    // terms of the same variable are folded into one entry, whose limits come from the first of
    // them: mothers 5, 8, 8, 3 give items 5, 8, 3.
    auto walk = [this, &pProject](const ColumnTerms* pTerms, const NCDataMatrix<float>& data) {
        for (int c = 1; pTerms && c <= pTerms->Size(); ++c) {
            const unsigned int v = SourceFirstMother((*pTerms)[c]);
            if (!mVarData.empty() && mvecVariableIDs[mvecVariableIDs.Size()] == v)
                continue;
            const VariableInfo* pVar = pProject->GetVariables().GetVariableInfo(v);
            if (!pVar)
                throw NCError(ExceptionMessage("A model term names a variable the project does not have."));
            float lo = kMissing, hi = kMissing;
            // A qualitative variable ranges over its setting numbers instead of its data: three
            // settings give 1 to 3, and so a centre of 2.
            if (const auto* pQual = pVar->AsQualitativeVariableInfo()) {
                lo = 1.0f;
                hi = static_cast<float>(pQual->SizeSettings());
            } else if (c <= data.SizeColumns()) {
                WhatIfColumnMinMax(data, c, lo, hi);
            }
            Append(v, lo, hi);
        }
    };
    walk(pModel->GetXTerms(), pModel->GetXVariables(true, true, TriState::No, TriState::No));
    // Runs second so that the Y variables are numbered after the X variables in the same list.
    walk(pModel->GetYTerms(), pModel->GetYVariables(true, true));
    const ColumnTerms* pY = pModel->GetYTerms();
    std::vector<unsigned int> defaults;
    for (int c = 1; pY && c <= pY->Size(); ++c) {
        const unsigned int v = SourceFirstMother((*pY)[c]);
        // The defaults are the Y variables. Comparing with the last one kept folds neighbouring
        // terms of one variable, as in the walk above.
        if (defaults.empty() || defaults.back() != v)
            defaults.push_back(v);
    }
    mvecDefaultIDs = NCIntegralVector<unsigned int, 0u>(static_cast<int>(defaults.size()));
    for (std::size_t i = 0; i < defaults.size(); ++i)
        mvecDefaultIDs(static_cast<int>(i + 1)) = defaults[i];
}

// Defined here, where Solver is a complete type: the unique_ptr member has to delete it, and the
// header only declares the class.
SolverDataSource::~SolverDataSource() = default;

Solver* SolverDataSource::GetSolver()
{
    // A solver that already exists is returned without looking at the project, which is locked
    // only to create the first one. The source keeps ownership, so the pointer must not be deleted
    // by the caller or used after the source is gone.
    if (mpSolver)
        return mpSolver.get();
    const auto pProject = mwProject.lock();
    if (!pProject)
        return nullptr;
    mpSolver = std::make_unique<Solver>(*pProject, miModelNumber);
    return mpSolver.get();
}
