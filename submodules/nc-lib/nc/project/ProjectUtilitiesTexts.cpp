// Model titles, filter session summaries and batch contribution legends.
#include <cstdio>
#include <locale>
#include <string>
#include <vector>

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ContributionPoint.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/dataset/dataset.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using NCMissing::kMis;

namespace
{
// The number of the first dataset of a model's data: the first of a
// compound dataset's list, else the container's own number.
int SessionModelFirstDataset(const NCDataContainerBase& container)
{
    if (const auto* pCompound = dynamic_cast<const CompoundDataset*>(&container))
        return pCompound->GetDatasets().empty() ? -1 : pCompound->GetDatasets().front();
    return container.GetNumber();
}

struct TitleParts
{
    std::string strProject;
    std::string strModel;
    std::string strType; // empty for a mother model
    std::string strDescription;
    bool bBEM = false;
    bool bBLM = false;
    bool bWithType = false;
};

TitleParts GetTitleParts(NCProject& project, int iModel)
{
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    TitleParts t;
    t.strProject = project.GetName();
    t.strModel = pInfo->mstrName;
    t.strType = pInfo->GetModelType();
    t.strDescription = pInfo->GetCleanDescription();
    t.bBEM = pInfo->mbIsBatchModel && pInfo->miClassNumber != 0 && project.HasPhases();
    t.bBLM = pInfo->IsBatchLevelModel(project);
    t.bWithType = iModel > 0;
    return t;
}

std::string Translated(const char* szContext, const char* szText)
{
    return ExceptionMessage(szContext, szText).ToString(std::locale());
}

std::string AddMaturity(float fMaturity)
{
    if (fMaturity == kMis)
        return "--";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(fMaturity));
    return buffer;
}

std::string Label(const std::string& strBatch, const ContributionPoint& point)
{
    std::string s = strBatch;
    if (!point.mstrPhaseIteration.empty())
        s += ':' + point.mstrPhaseIteration;
    return s + ":" + AddMaturity(point.mfMaturity);
}

// One side of the legend. Up to three points are listed ("{...}" for two
// or three), further points of the current batch and phase by their
// maturity only; four or more read as a group. On the reference side an
// empty batch name stands for the average.
std::string Side(const std::vector<ContributionPoint>& points, bool bReference, bool bOtherIsGroup,
                 const char* szGroupNumber)
{
    if (points.empty())
        return {};
    const std::string strAvg = Translated("Average", "Avg");
    const std::string strGroup = Translated("Group of observations", "Group");
    const auto batchOf = [&](const ContributionPoint& p) {
        return bReference && p.mstrBatch.empty() ? strAvg : p.mstrBatch;
    };
    if (points.size() >= 4) {
        bool bSameBatch = true;
        for (const auto& p : points)
            bSameBatch = bSameBatch && p.mstrBatch == points.front().mstrBatch;
        if (bSameBatch)
            return batchOf(points.front()) + ":" + strGroup;
        return bOtherIsGroup ? strGroup + " " + szGroupNumber : strGroup;
    }
    const bool bBraces = points.size() > 1;
    std::string s = bBraces ? "{" : "";
    std::string strBatch = batchOf(points.front());
    std::string strPhase = points.front().mstrPhaseIteration;
    s += Label(strBatch, points.front());
    for (std::size_t k = 1; k < points.size(); ++k) {
        const ContributionPoint& p = points[k];
        const bool bAvgGroup = bReference && p.mstrBatch.empty() && strBatch == strAvg;
        if (bAvgGroup || (batchOf(p) == strBatch && p.mstrPhaseIteration == strPhase)) {
            s += ':' + AddMaturity(p.mfMaturity);
        } else {
            strBatch = batchOf(p);
            strPhase = p.mstrPhaseIteration;
            s += "; " + Label(strBatch, p);
        }
    }
    return bBraces ? s + "}" : s;
}
} // namespace

std::string ProjectUtilities::GetModelTitle(NCProject& project, int iModel)
{
    const TitleParts t = GetTitleParts(project, iModel);
    std::string s = t.strProject + "." + t.strModel;
    if (t.bBEM)
        s += " (BEM)";
    else if (t.bWithType)
        s += " (" + t.strType + ")";
    if (t.bBLM)
        s += "(BLM)";
    if (!t.strDescription.empty())
        s += ", " + t.strDescription;
    return s;
}

std::string ProjectUtilities::GetModelTitle2(NCProject& project, int iModel)
{
    const TitleParts t = GetTitleParts(project, iModel);
    const bool bLongName = t.strProject.size() > 40;
    std::string s = bLongName ? "" : t.strProject + " (";
    s += t.strModel;
    if (t.bBEM)
        s += ", BEM";
    else if (t.bWithType)
        s += ", " + t.strType;
    if (t.bBLM)
        s += ", BLM";
    s += bLongName ? '\n' + t.strProject : ")";
    if (!t.strDescription.empty())
        s += ", " + t.strDescription;
    return s;
}

std::string ProjectUtilities::GetSpectralSessionSummary(const std::shared_ptr<const NCProject>& pProject, int iSession,
                                                        int nCalibration, int nValidation, bool bOptionsChanged,
                                                        int iFormat, bool bDetails)
{
    DV_PRECONDITION(pProject);
    const auto eFormat = static_cast<SummaryFormat>(iFormat);
    const SummaryFormatter f(eFormat);
    std::string s = SpectralModel::GetSummaryHeader(eFormat);
    s += f.mstrHeadingStart + "Summary" + f.mstrHeadingEnd;
    s += f.mstrParagraphStart + f.mstrBoldStart + "Model observations: " + f.mstrBoldEnd +
         "calibration: " + std::to_string(nCalibration) + ", validation: " + std::to_string(nValidation) +
         f.mstrParagraphEnd;
    if (bOptionsChanged)
        s += f.mstrParagraphStart + f.mstrBoldStart +
             "CV groups or other model options were changed for one or more models." + f.mstrBoldEnd +
             f.mstrParagraphEnd;
    // Each model of the session names its filter through the first dataset
    // of its loaded model's data. The filter is read quietly: one that cannot
    // be read is left out of the summary, as is a model that cannot be
    // loaded (the load reports why) or has no data.
    for (int i = 1; i <= pProject->GetNumModels(); ++i) {
        const int iModel = pProject->GetModelNumber(i);
        const auto pInfo = pProject->GetModelInfo(iModel);
        if (!pInfo || pInfo->GetSessionNumber() != iSession)
            continue;
        const auto pModel = pProject->GetModel(iModel);
        const auto pContainer = pModel ? pModel->GetModelDataContainer() : nullptr;
        const int iDataSet = pContainer ? SessionModelFirstDataset(*pContainer) : -1;
        const auto pDataSet = iDataSet > 0 ? pProject->GetDataSet(iDataSet) : nullptr;
        if (!pDataSet)
            continue;
        if (const auto pFilter = pProject->GetSpectralFilter(pDataSet->GetSourceID(), true))
            s += pFilter->GetTotalSummary(pProject, eFormat, pInfo->mstrName + ": ", bDetails);
    }
    return s + SpectralModel::GetSummaryEnd(eFormat);
}

std::string ProjectUtilities::AddContributionBatchPoints(const std::vector<ContributionPoint>& reference,
                                                         const std::vector<ContributionPoint>& compared)
{
    const std::string strCompared = Side(compared, false, reference.size() >= 4, "2");
    const std::string strReference = Side(reference, true, compared.size() >= 4, "1");
    return '(' + strCompared + (!strCompared.empty() && !strReference.empty() ? " - " : "") + strReference + ")";
}
