/*
 * Builds a statistics record for selected workset columns of a model. Statistics checks both
 * selections against the model's own term counts, turns an empty selection into all columns, and
 * then opens the workset statistics and appends one element per column to each vector of the
 * record. X terms go in first and Y terms after them, so one position means the same column in
 * every vector. A bad index is refused before the workset statistics are built.
 */
#include "handles/KRModelStatisticsRecord.h"

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/WorksetStatistics.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;

// The caller's 1-based indices, each in 1..iCount (8 with the message);
// empty without a selection.
std::vector<int> Indices(KR_IntVector* pSlot, int iCount, const char* szMessage)
{
    if (!pSlot || !*pSlot)
        return {};
    // An empty vector passes this check and comes back empty, so it reads like no selection at
    // all.
    const KRIntVector* p = KRFrame::Check<KRIntVector>(*pSlot, KR_E_INVALID_HANDLE, "pSlot");
    for (const int i : p->mValues)
        if (i < 1 || i > iCount)
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage(szMessage));
    return p->mValues;
}

// a / b; -99 when either is missing or b is 0.
float Ratio(float a, float b)
{
    // The zero test keeps the division from giving an infinity: 2 and 8 give 0.25, while 2 and 0
    // give the missing value.
    return a == kMis || b == kMis || b == 0.0f ? kMis : a / b;
}

void Append(KRModelStatistics& r, const WorksetStatistics& s, int iTerm)
{
    // N counts the rows with and without a value: for N 20 and 3 missing values the record gets 17
    // observations and a missing share of 15 percent.
    const int N = s.SizeObservations();
    const int nMissing = s.GetNumMisVal(iTerm);
    float fMin = kMis, fMax = kMis;
    s.GetMinMax(iTerm, fMin, fMax);
    const float fMean = s.GetMean(iTerm), fStdDev = s.GetStdDev(iTerm);
    r.mObservations.push_back(N - nMissing);
    // No observations: no share of them is missing.
    r.mMissing.push_back(N > 0 ? static_cast<float>(nMissing) / static_cast<float>(N) * 100.0f : kMis);
    r.mMin.push_back(fMin);
    r.mMax.push_back(fMax);
    r.mMinMax.push_back(Ratio(fMin, fMax));
    r.mMean.push_back(fMean);
    r.mMedian.push_back(s.GetMedian(iTerm));
    r.mStdDev.push_back(fStdDev);
    r.mStdDevMean.push_back(Ratio(fStdDev, fMean));
    r.mSkewness.push_back(s.GetSkewness(iTerm));
    r.mSkewnessTest.push_back(s.GetSkewnessTest(iTerm));
    r.mKurtosis.push_back(s.GetKurtosis(iTerm));
}
} // namespace

std::unique_ptr<KRModelStatistics> KRModelServices::Statistics(const KRModel& model, const ModelInfo& info,
                                                               KR_IntVector* pXIndices, KR_IntVector* pYIndices,
                                                               const void* pSlot)
{
    const auto& core = model.GetModel();
    if (!core)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % model.GetModelNumber());
    const int nX = core->GetXTerms() ? core->GetXTerms()->Size() : 0;
    // Only the second byte tells the kind of workset: a type of 0x0502 gives 0x500 and so has no Y
    // part, whatever its number of Y columns.
    const int iWorkset = static_cast<int>(static_cast<unsigned int>(info.meModelType) & 0xFF00u);
    // The Y part: models with Y that are not discriminant models; checked first.
    const bool bY = info.miNumYColumns >= 1 && iWorkset != 0x500;
    const int nY = bY && core->GetYTerms() ? core->GetYTerms()->Size() : 0;
    std::vector<int> yTerms;
    if (bY)
        yTerms = Indices(pYIndices, nY, "Invalid values in ColumnYIndices.");
    std::vector<int> xTerms = Indices(pXIndices, nX, "Invalid values in ColumnXIndices.");
    // The slot is only tested for presence; the record itself goes back as the return value.
    KRFrame::Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    if (xTerms.empty())
        for (int i = 1; i <= nX; ++i)
            xTerms.push_back(i);
    if (bY && yTerms.empty())
        for (int j = 1; j <= nY; ++j)
            yTerms.push_back(j);
    const WorksetStatistics statistics(model.GetProjectHandle().GetProject().GetSelf(), model.GetModelNumber(),
                                       iWorkset != 0x400);
    // The data's columns must be the model's: a term beyond them is refused.
    auto pRecord = std::make_unique<KRModelStatistics>();
    for (const int i : xTerms) {
        if (i > statistics.SizeXTerms())
            throw NCError(ExceptionMessage("The workset data of model {1} has {2} X columns, not {3}.") %
                          model.GetModelNumber() % statistics.SizeXTerms() % i);
        Append(*pRecord, statistics, i);
    }
    for (const int j : yTerms) {
        if (j > statistics.SizeYTerms())
            throw NCError(ExceptionMessage("The workset data of model {1} has {2} Y columns, not {3}.") %
                          model.GetModelNumber() % statistics.SizeYTerms() % j);
        // The statistics number the Y columns after the X columns: with 5 X columns, Y term 2 is
        // column 7.
        Append(*pRecord, statistics, statistics.SizeXTerms() + j);
    }
    return pRecord;
}
