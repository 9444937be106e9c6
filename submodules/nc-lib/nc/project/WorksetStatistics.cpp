#include "nc/project/WorksetStatistics.h"

#include <cmath>

#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
// A genuine result of exactly -99 reads as missing; the float next below
// it is handed out instead.
constexpr float kNotMissing = -99.00001f;

// A column statistic as a float: -99 stays missing; anything else that
// rounds to -99 becomes the float next below it.
float Stat(long double v)
{
    if (v == kMisDouble)
        return kMis;
    const float f = static_cast<float>(v);
    return f == kMis ? kNotMissing : f;
}

// The class whose data a class model describes.
int ClassOfModel(const ModelInfo& info, const WorksetSpec& workset)
{
    if (info.miClassNumber >= 1)
        return info.miClassNumber;
    if (workset.GetMaxClassNum() < 1 || info.mClassNumbers.Size() == 0)
        return 1;
    return info.mClassNumbers[1];
}
} // namespace

WorksetStatistics::WorksetStatistics(const std::shared_ptr<NCProject>& pProject, int iModel, bool bNotClassModel)
{
    Initialize(pProject, iModel, bNotClassModel, false);
}

void WorksetStatistics::Initialize(const std::shared_ptr<NCProject>& pProject, int iModel, bool bNotClassModel,
                                   bool bMotherData)
{
    mpProject = pProject;
    miModel = iModel;
    mpData.reset();
    miNumObservations = miNumXColTerms = miNumYColTerms = 0;
    if (!pProject)
        return;
    std::shared_ptr<const WorksetSpec> pWorkset = pProject->GetWSSpec(iModel);
    const std::shared_ptr<const ModelInfo> pInfo = pProject->GetModelInfo(iModel);
    if (!pWorkset || !pInfo)
        return;
    int iClass = 0;
    if (pProject->GetActiveModelFlag() && !bMotherData) {
        if (!bNotClassModel)
            iClass = ClassOfModel(*pInfo, *pWorkset);
        else if (pInfo->HasClassMother()) {
            if (auto pMother = pProject->GetMotherWSSpec(*pInfo))
                pWorkset = std::move(pMother);
        }
    } else if (!bNotClassModel) {
        iClass = ClassOfModel(*pInfo, *pWorkset);
    }
    std::shared_ptr<PSData> pData;
    if (!pWorkset->GetPipe(&pData, iClass, 2, false, true, true) || !pData)
        return;
    mpData = std::move(pData);
    if (const BlockData* pX = mpData->GetXBlock()) {
        miNumXColTerms = pX->mColumnTerms.Size();
        miNumObservations = pX->mMatrix.SizeRows();
    }
    if (const BlockData* pY = mpData->GetYBlock()) {
        miNumYColTerms = pY->mColumnTerms.Size();
        miNumObservations = pY->mMatrix.SizeRows();
    }
}

const NCDataMatrix<float>& WorksetStatistics::GetData(int iTerm, int& rColumn) const
{
    if (iTerm <= miNumXColTerms) {
        rColumn = iTerm;
        return mpData->GetXBlock()->mMatrix;
    }
    rColumn = iTerm - miNumXColTerms;
    return mpData->GetYBlock()->mMatrix;
}

std::string WorksetStatistics::GetName(int iTerm) const
{
    const ColumnTerm* pTerm = mpData ? mpData->GetColumnTerm(iTerm) : nullptr;
    const auto pProject = mpProject.lock();
    if (!pTerm || !pProject)
        return {};
    return pTerm->GetPrimaryName(&std::as_const(*pProject).GetVariables());
}

void WorksetStatistics::GetMinMax(int iTerm, float& rMin, float& rMax) const
{
    int c = 0;
    GetData(iTerm, c).GetColumn(c).GetMinMax(rMin, rMax);
}

float WorksetStatistics::GetMin(int iTerm) const
{
    float fMin = kMis, fMax = kMis;
    GetMinMax(iTerm, fMin, fMax);
    return fMin;
}

float WorksetStatistics::GetMax(int iTerm) const
{
    float fMin = kMis, fMax = kMis;
    GetMinMax(iTerm, fMin, fMax);
    return fMax;
}

float WorksetStatistics::GetMean(int iTerm) const
{
    int c = 0;
    return Stat(GetData(iTerm, c).GetColumnMean(c));
}

float WorksetStatistics::GetMedian(int iTerm) const
{
    int c = 0;
    return Stat(GetData(iTerm, c).GetColumnMedian(c));
}

int WorksetStatistics::GetNumMisVal(int iTerm) const
{
    int c = 0;
    const NCDataMatrix<float>& m = GetData(iTerm, c);
    int n = 0;
    for (int i = 1; i <= m.SizeRows(); ++i)
        if (m[i][c] == kMis)
            ++n;
    return n;
}

float WorksetStatistics::GetStdDev(int iTerm) const
{
    int c = 0;
    return Stat(GetData(iTerm, c).GetColumnStdDev(c, -1.0f));
}

float WorksetStatistics::GetSkewness(int iTerm) const
{
    int c = 0;
    return Stat(GetData(iTerm, c).GetColumnSkewness(c, -1));
}

float WorksetStatistics::GetSkewnessTest(int iTerm) const
{
    const float fG1 = GetSkewness(iTerm);
    int c = 0;
    const int v = GetData(iTerm, c).SizeRows() - GetNumMisVal(iTerm);
    if (v < 3 || fG1 == kMis)
        return fG1;
    const double n = v;
    const double se = std::sqrt(6.0 * n * (n - 1.0) / ((n - 2.0) * (n + 1.0) * (n + 3.0)));
    const float fTest = static_cast<float>(fG1 / se);
    return fTest == kMis ? kNotMissing : fTest;
}

float WorksetStatistics::GetKurtosis(int iTerm) const
{
    int c = 0;
    return Stat(GetData(iTerm, c).GetColumnKurtosis(c));
}
