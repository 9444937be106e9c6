// The distance columns of speed-driven dynamic lags: a dataset of the model
// whose columns the blocks read besides the workset's own datasets.
#include <set>
#include <utility>

#include <boost/format.hpp>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/matutilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"

namespace
{
// The time-distance and speed variables of the speed-driven lags (a lag of
// 0 needs no distance).
std::set<std::pair<unsigned int, unsigned int>> SpeedLagPairs(const WorksetSpec& ws)
{
    // The set merges lags that share both variables, so two lags on time 5 and speed 9 need one
    // distance column. It orders pairs by time id, then speed id, and CreateDynamicLagData numbers
    // its columns in that order.
    std::set<std::pair<unsigned int, unsigned int>> pairs;
    for (int i = 1; i <= ws.SizeSimpleTermsLagged(); ++i) {
        const TermLagInfo lag = ws.GetModelTerm(ws.TranslateIndexSimpleTermLaggedToModelTerm(i))->GetLag(1);
        if (lag.muiSpeedVariable != UNIQUEID_UNKNOWN && lag.mdLag != 0)
            pairs.emplace(lag.muiTimeDistanceVariable, lag.muiSpeedVariable);
    }
    return pairs;
}

// "$M<model>.Distance(<time>,<speed>)", or without a time variable
// "$M<model>.Distance(<speed>)".
std::string DistanceName(int iModel, const VariableInfo* pTime, const VariableInfo& speed)
{
    return pTime ? (boost::format("$M%1%.Distance(%2%,%3%)") % iModel % pTime->GetUserID(1) % speed.GetUserID(1)).str()
                 : (boost::format("$M%1%.Distance(%2%)") % iModel % speed.GetUserID(1)).str();
}

// The first rows of the runs over which distance accumulates: those of base
// (the phases of batch data, else row 1), each split again where the time
// column iTime (none: below 1) goes back.
std::vector<int> DistanceSegments(const NCDataMatrix<float>& data, int iTime, const std::vector<int>& base, int nRows)
{
    if (iTime < 1)
        return base;
    std::vector<int> segments;
    bool bHave = false;
    float largest = 0;
    // Rows count from 1. A run ends one row before the next start and the last one ends at nRows:
    // base {1, 6} with 10 rows gives the runs 1-5 and 6-10.
    for (size_t b = 0; b < base.size(); ++b) {
        const int from = base[b];
        const int to = b + 1 < base.size() ? base[b + 1] - 1 : nRows;
        segments.push_back(from);
        for (int r = from; r <= to; ++r) {
            const float t = data[r][iTime];
            // A missing time neither starts a segment nor changes the largest time seen so far.
            if (NCDataMatrix<float>::IsMissing(t))
                continue;
            if (bHave && t < largest) {
                // The largest time carries over from one base run to the next, so the first row of
                // a new run often lies below it. That row is already a segment start and must not
                // be listed twice: base {1, 4} with times 1, 2, 3, 1, 2, 3 stays {1, 4}, while
                // base {1} with the same times becomes {1, 4}.
                if (segments.back() != r)
                    segments.push_back(r);
                bHave = false;
                continue;
            }
            largest = bHave ? std::max(largest, t) : t;
            bHave = true;
        }
    }
    return segments;
}

// Column c of rValues: the distance covered at the speed of column iSpeed
// over the time of column iTime (none: the row count), from the start of
// each segment.
void FillDistances(const NCDataMatrix<float>& data, int iSpeed, int iTime, const std::vector<int>& segments, int nRows,
                   int c, NCDataMatrix<float>& rValues)
{
    for (size_t s = 0; s < segments.size(); ++s) {
        const int from = segments[s];
        const int to = s + 1 < segments.size() ? segments[s + 1] - 1 : nRows;
        const int n = to - from + 1;
        // An empty container gives the single segment start 1 with nRows 0, hence a length of 0
        // and nothing to fill.
        if (n < 1)
            continue;
        // The callbacks turn k = 1..n into container rows, so each segment is computed as a series
        // of its own: in a segment that starts at row 4, k = 1 reads row 4. Without a time column
        // k itself is the time, and it starts again at 1 in each segment.
        const NCDataVector<float> d = NCMatUtilities::CalculateDistance(
            [&](int k) { return data[from + k - 1][iSpeed]; },
            [&](int k) { return iTime >= 1 ? data[from + k - 1][iTime] : static_cast<float>(k); }, n);
        for (int k = 1; k <= n && k <= d.Size(); ++k)
            rValues(from + k - 1, c, d[k]);
    }
}
} // namespace

// Rebuilds the distance columns from the current lags: datasets of an earlier call leave the
// container, one column is computed for each pair of SpeedLagPairs, and the result is saved as a
// dataset whose number is appended to the container's list. The method is const but replaces the
// container through const_cast. The old datasets go first, so an exception further down leaves the
// workset without distance columns.
void WorksetSpec::CreateDynamicLagData() const
{
    // The container the blocks read is replaced (never changed in place):
    // other holders of the old container keep what they hold.
    WorksetSpec& self = const_cast<WorksetSpec&>(*this);
    auto pContainer = GetDataContainer();
    const auto pProject = pContainer->GetProject();
    DV_PRECONDITION(pProject);
    if (pContainer->GetDataType() & NCDataContainerBase::eDynamicLag) {
        std::vector<int> kept;
        for (const int d : pContainer->GetDatasets()) {
            const auto pInfo = pProject->GetDataSetInfo(d);
            // A dataset number the project does not know is kept; only those known to be
            // dynamic-lag data are dropped.
            if (!pInfo || !(pInfo->GetDataType() & NCDataContainerBase::eDynamicLag))
                kept.push_back(d);
        }
        // A container made up of dynamic-lag datasets only is left as it is, so no compound is
        // built from an empty list.
        if (kept.size() != pContainer->GetDatasets().size() && !kept.empty()) {
            // The local pointer must follow the replacement: data, ids and the dataset list are
            // read from it below, and the old container would bring the dropped datasets back.
            pContainer = std::make_shared<FullCompoundDataset>(pProject, kept, pContainer->GetPhaseIterations());
            self.UpdateDataConteinerWithoutReset(pContainer);
        }
    }

    const std::set<std::pair<unsigned int, unsigned int>> pairs = SpeedLagPairs(*this);
    // Without speed-driven lags the work ends here, with the old datasets removed and no new one
    // created.
    if (pairs.empty())
        return;
    mpXBlock->OnBCDatasetChanged();
    mpYBlock->OnBCDatasetChanged();

    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    const std::string name = (boost::format("$M%1%DynamicLags") % miModelNumber).str();
    DatasetComponents bundle(*pContainer, true, name);
    // The new dataset holds distance columns only, so the variable list starts empty and gets one
    // entry per pair. The observation list is refilled with clones, one for each container row.
    bundle.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    bundle.mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    const int nRows = pContainer->SizeObservations();
    // The matrix covers all rows of the container, not just the observations selected in the
    // workset, so that its rows line up with those of the other datasets.
    auto pValues = std::make_unique<NCDataMatrix<float>>(nRows, static_cast<int>(pairs.size()));
    for (int i = 1; i <= nRows; ++i) {
        const ObservationInfo* pInfo = pContainer->GetObservationInfo(i);
        if (!pInfo)
            throw NCInternalError("WorksetSpec::CreateDynamicLagData", ExceptionMessage("pObsInfo != NULL"));
        bundle.mpObservationInfos->emplace_back(pInfo->Clone());
    }
    const NCDataMatrix<float> data = pContainer->DoGetData(false, nullptr);
    const NCUIntVector ids = pContainer->GetVarIDs();
    // The position of an id in ids is used directly as a column of data, so both must come from
    // the same container and keep the same order.
    auto columnOf = [&](unsigned int id) {
        for (int k = 1; k <= ids.Size(); ++k)
            if (ids[k] == id)
                return k;
        return -1;
    };
    const bool bBatchLevel =
        (pContainer->GetDataType() & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
    // In a batch project: a batch-condition dataset for batch-level and
    // batch-condition containers, an observation-level batch dataset otherwise.
    if (bundle.mpBatchImportSettings)
        bundle.mpBatchImportSettings->meProjectType =
            bBatchLevel ? BatchImportSettings::eBatchConditionProject : BatchImportSettings::eBatchProject;
    int c = 0;
    for (const auto& [uTime, uSpeed] : pairs) {
        ++c;
        // SpeedLagPairs lets no pair without a speed variable through; this check guards that
        // rule.
        if (uSpeed == UNIQUEID_UNKNOWN)
            throw NCInternalError("WorksetSpec::CreateDynamicLagData",
                                  ExceptionMessage("rItem.second != UNIQUEID_UNKNOWN"));
        const VariableInfo* pSpeed = variables.GetVariableInfo(uSpeed);
        // An unknown time id is legal and means that rows are counted instead. A known id whose
        // variable cannot be found is an error.
        const VariableInfo* pTime = uTime != UNIQUEID_UNKNOWN ? variables.GetVariableInfo(uTime) : nullptr;
        if (!pSpeed || (uTime != UNIQUEID_UNKNOWN && !pTime))
            throw NCInternalError("WorksetSpec::CreateDynamicLagData");
        const std::string varName = DistanceName(miModelNumber, pTime, *pSpeed);
        std::vector<int> base;
        if (pProject->IsBatch() && !bBatchLevel) {
            const auto pBeginnings =
                BatchUtilities::GetPhaseBeginnings(observations, pContainer->GetObservationInfoVector());
            if (pBeginnings)
                base.assign(pBeginnings->begin(), pBeginnings->end());
        }
        // Data outside batch projects, batch-level data and a lookup without phase starts all
        // become one run from row 1.
        if (base.empty())
            base.push_back(1);
        const int iSpeed = columnOf(uSpeed);
        if (iSpeed < 1)
            throw NCInternalError("WorksetSpec::CreateDynamicLagData");
        // For a pair without a time variable, -1 tells both helpers that there is no time column:
        // segments are not split and the row count serves as time.
        const int iTime = uTime != UNIQUEID_UNKNOWN ? columnOf(uTime) : -1;
        FillDistances(data, iSpeed, iTime, DistanceSegments(data, iTime, base, nRows), nRows, c, *pValues);
        // The variable records its origin, the speed id here and the time id through SetTreatment.
        // Its type DYNAMIC_LAG is what makes AddTerm refuse the column as a model term.
        auto pVar = std::make_unique<QuantitativeVariableInfo>(varName, pProject->GenerateUniqueID(), "", miModelNumber,
                                                               static_cast<int>(uSpeed), VariableInfo::DYNAMIC_LAG);
        pVar->SetTreatment(static_cast<int>(uTime));
        const int nSeries = bundle.mpVariableLabels ? static_cast<int>(bundle.mpVariableLabels->size()) : 1;
        // The constructor was given the name once; the further label series, from 2 on, get the
        // same one.
        for (int sr = 2; sr <= nSeries; ++sr)
            pVar->SetUserID(varName, sr, nullptr);
        bundle.mpVariableInfos->push_back(std::move(pVar));
    }
    bundle.mpDataMatrix = std::move(pValues);
    const auto pDS = pProject->CreateDataset(&bundle, false, -1);
    if (!pDS)
        throw NCInternalError("WorksetSpec::CreateDynamicLagData",
                              ExceptionMessage("The dataset {1} could not be created.") % name);
    if (pContainer->GetBatchInfoVector()) {
        pDS->SetBatchInfoVector(pContainer->GetBatchInfoVector().get());
        pDS->SetPhaseInfoVector(pContainer->GetPhaseInfoVector().get());
        // The update comes after both the batch and the phase vectors have been set.
        pDS->UpdateBatchInfoVec();
    }
    pDS->SetSource(NCDataContainerBase::eDynamicLag, static_cast<unsigned int>(miModelNumber));
    pDS->SetUsedAliases(pContainer->GetUsedObsAliases(), pContainer->GetUsedVarAliases());
    pProject->SaveDataSet(pDS);
    // The compound is built from the project and dataset numbers alone, so the new dataset is
    // saved in the project first. Its number goes last, which leaves the order of the existing
    // datasets unchanged.
    std::vector<int> datasets = pContainer->GetDatasets();
    datasets.push_back(pDS->GetNumber());
    self.UpdateDataConteinerWithoutReset(
        std::make_shared<FullCompoundDataset>(pProject, datasets, pContainer->GetPhaseIterations()));
    pProject->Save();
}
