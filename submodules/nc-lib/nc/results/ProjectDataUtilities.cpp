// Static helpers around result tables.
#include "nc/results/ProjectDataUtilities.h"

#include <algorithm>
#include <sstream>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/results/ColumnIDsDetail.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/project/TableProjectServices.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
// The user identifier in a series, empty when there is none.
std::string UserID(const VarObsInfo& info, int iSeries)
{
    // Identifiers count from 1. A number outside the stored ones gives an empty text, so the
    // container's raw series number can be passed without testing it first.
    if (iSeries < 1 || iSeries > info.SizeUserIDs())
        return {};
    return info.GetUserID(iSeries);
}

bool IsHierarchicalType(VariableInfo::EVariableType e)
{
    // The accepted values form two ranges with 16 left out between them; a single test from 14 to
    // 20 would take in one type too many.
    return e == 14 || e == 15 || (e >= 17 && e <= 20);
}
} // namespace

// Scale 2 and offset -3 on "x" give "x × 2 - 3"; scale 1 and offset 0 give the name unchanged.
// Numbers are written with the stream's default precision of six significant digits, so the text
// need not carry the exact values.
std::string ProjectDataUtilities::GetScaleOffsetName(double dScale, double dOffset, const char* szName)
{
    if (!szName)
        return {};
    // Float epsilon relative to the larger magnitude.
    const bool bUnitScale = ColumnIDsDetail::NearlyEqual(dScale, 1.0, 1.1920928955078125e-7);
    std::ostringstream os;
    os << szName;
    if (!bUnitScale)
        os << " \xC3\x97 " << dScale;
    // The sign chooses the operator and the magnitude follows it, which avoids a text like "+ -3".
    // An offset of 0 meets neither test and adds nothing; unlike the scale, it is compared
    // exactly.
    if (dOffset < 0.0)
        os << " - " << -dOffset;
    else if (dOffset > 0.0)
        os << " + " << dOffset;
    return os.str();
}

std::string ProjectDataUtilities::GetScaleOffsetName(const ProjectData& data, int iRow, const char* szName)
{
    // Held in a local string, so the pointer handed on stays valid for the whole call, also when
    // the name comes from the row identifiers.
    const std::string name = szName ? std::string(szName) : data.mRowIDs.GetName(iRow, 1);
    return GetScaleOffsetName(data.GetScaling(iRow), data.GetOffset(iRow), name.c_str());
}

std::string ProjectDataUtilities::GetProjectVectorName(const ProjectData& data, bool bStripPrefix,
                                                       const std::string& strPrefix, int iRow, int iAlias)
{
    std::string name = data.mRowIDs.GetName(iRow, iAlias);
    // "Num" is kept even when it begins with the prefix. With prefix "M1" the name "M1.t" becomes
    // "t": the prefix and one more character, whatever that character is.
    if (name != "Num" && bStripPrefix && name.compare(0, strPrefix.size(), strPrefix) == 0) {
        // The prefix and the one separator after it go; a name that is the
        // prefix alone has no separator to drop and throws std::out_of_range.
        name = name.substr(strPrefix.size() + 1);
    }
    if (data.HasScaling(iRow))
        return GetScaleOffsetName(data, iRow, name.c_str());
    return name;
}

bool ProjectDataUtilities::GetHierarchicalSourceModels(const TableProjectServices& project, const ColumnIDs& columns,
                                                       std::vector<int>* pModels, bool bKeepOrder)
{
    // Columns of other kinds answer false here, before anything is added to pModels.
    const auto source = columns.GetSource();
    if (source != ColumnIDs::VarDS && source != ColumnIDs::ColumnTerm)
        return false;
    const NCVariables& variables = project.GetVariables();
    bool bAny = false;
    for (int i = 1; i <= columns.Size(); ++i) {
        int iModel = 0;
        const VariableInfo* pInfo = nullptr;
        if (source == ColumnIDs::VarDS) {
            pInfo = variables.GetVariableInfo(columns.GetIDs()[i]);
        } else if (const ColumnTerm* pTerm = columns.GetColumnTerm(i)) {
            // A term that SingleMother does not resolve to one variable leaves pInfo null, and its
            // column counts as not hierarchical, with model 0.
            unsigned int uVariable = 0;
            if (ColumnIDsDetail::SingleMother(*pTerm, uVariable))
                pInfo = variables.GetVariableInfo(uVariable);
        }
        if (pInfo && IsHierarchicalType(pInfo->GetVariableType())) {
            iModel = pInfo->GetOriginModel();
            bAny = true;
            if (!pModels)
                return true;
        }
        if (!pModels)
            continue;
        // Kept order means one entry per column, duplicates and zeros included. Otherwise the
        // numbers are merged as a sorted set, which needs a list that is already sorted on entry:
        // models 3, 0, 3 give {3, 0, 3} or {0, 3}.
        if (bKeepOrder) {
            pModels->push_back(iModel);
        } else {
            const auto it = std::lower_bound(pModels->begin(), pModels->end(), iModel);
            if (it == pModels->end() || *it != iModel)
                pModels->insert(it, iModel);
        }
    }
    return bAny;
}

std::unique_ptr<ProjectData> ProjectDataUtilities::ExpandProjectData(const ProjectData& data, int iDataAlias,
                                                                     const ColumnIDs& target, int iTargetAlias)
{
    const int iRows = data.mData.SizeRows();
    NCFloatMatrix values(iRows, target.Size(), kMis);
    const NCIntVector beginnings = ProjectUtilities::GetIDBeginnings(&target, iTargetAlias, 1, -1);
    // Each column's own display name: the bulk names differ from it for
    // date-time float columns and for batch-aligned points under alias 2.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(data.mColumnIDs.Size()));
    for (int c = 1; c <= data.mColumnIDs.Size(); ++c)
        names.push_back(data.mColumnIDs.GetName(c, iDataAlias));
    for (int b = 1; b <= beginnings.Size(); ++b) {
        const int first = beginnings[b];
        const int last = b < beginnings.Size() ? beginnings[b + 1] - 1 : target.Size();
        // The run's first column names the whole run, and the first data column of that name
        // supplies the values. A run without a match keeps the kMis it was filled with.
        const auto it = std::find(names.begin(), names.end(), target.GetName(first, iTargetAlias));
        if (it == names.end())
            continue;
        const int iColumn = static_cast<int>(it - names.begin()) + 1;
        for (int r = 1; r <= iRows; ++r) {
            const float v = data.mData[r][iColumn];
            for (int t = first; t <= last; ++t)
                values(r, t, v);
        }
    }
    return std::make_unique<ProjectData>(data.mRowIDs, target, values);
}

std::unique_ptr<ProjectData> ProjectDataUtilities::UseDataFrom(const ColumnIDs& target, const ProjectData& data)
{
    const int iRows = data.mData.SizeRows();
    NCFloatMatrix values(iRows, target.Size(), kMis);
    // The lookup sorts the copy; former positions lead back to the target as
    // given. A target that is a selection object (a union of column lists)
    // is already sorted, and its own positions are the target's.
    ColumnIDs copy(target);
    // The map leads from a data column k to its target column t; target columns that no pair names
    // keep kMis.
    const auto pMap = copy.FindIndexMap(data.mColumnIDs, !copy.IsSelectionObject());
    for (int r = 1; r <= iRows; ++r)
        for (const auto& [k, t] : *pMap)
            values(r, t, data.mData[r][k]);
    return std::make_unique<ProjectData>(data.mRowIDs, target, values);
}

int ProjectDataUtilities::GetMaturityIndex(const std::shared_ptr<const TableProjectServices>& pProject,
                                           const ObservationInfoVector& observations, const NCFloatVector& maturities,
                                           const ContributionPoint& point)
{
    DV_PRECONDITION(pProject != nullptr);
    const int n = observations.Size();
    DV_PRECONDITION(maturities.Size() >= n);
    const NCObservations& container = pProject->GetObservations();
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(container, observations);
    if (!pBeginnings || pBeginnings->Size() == 0)
        return -1;
    const NCIntVector& beginnings = *pBeginnings;
    const int iBatch = container.GetRawBatchID();
    const int iIteration = container.GetRawPhaseIterationID();
    for (int b = 1; b <= beginnings.Size(); ++b) {
        const int first = beginnings[b];
        // The first observation stands for the run: its batch and phase iteration decide for the
        // whole run.
        const VarObsInfo& info = *observations[first];
        if (UserID(info, iBatch) != point.mstrBatch)
            continue;
        // Without an iteration series above 0 the batch name alone decides, and the first run of
        // that batch is taken.
        if (iIteration > 0 && UserID(info, iIteration) != point.mstrPhaseIteration)
            continue;
        const int last = b < beginnings.Size() ? beginnings[b + 1] - 1 : n;
        for (int pos = first; pos <= last; ++pos)
            if (ColumnIDs::IsEqualFloatID(maturities[pos], point.mfMaturity))
                return pos;
        // The point's run holds no equal maturity. The result is the position just past the run,
        // which for the last run is n + 1 and lies outside the list.
        return last + 1;
    }
    return -1;
}
