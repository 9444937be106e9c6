// Names of the rows of batch results and the phase lengths of batches.
#include <string>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/BatchModel.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"

namespace ModelUtilities
{
namespace
{
// The batch name of an observation: its identifier in the batch series.
std::string BatchName(const NCObservations& rObservations, const ObservationInfo* pObs)
{
    const int iSeries = rObservations.GetRawBatchID();
    return iSeries > 0 && pObs ? pObs->GetUserID(iSeries) : std::string();
}

// "<prefix>: <batch>", the batch name's "%" doubled.
std::string BatchRowName(const std::string& strPrefix, std::string strBatch)
{
    for (std::size_t pos = strBatch.find('%'); pos != std::string::npos; pos = strBatch.find('%', pos + 2))
        strBatch.insert(pos, 1, '%');
    return DatasetText::Fill("%1%: %2%", {strPrefix, strBatch});
}
} // namespace

void GetRowNames(const ModelProject& rProject, const ObservationInfoVector& rObs, const IntegerList* pRows,
                 const char* szPrefix, NCStringVector* pNames)
{
    if (!pNames)
        return;
    const NCObservations& rObservations = rProject.GetObservations();
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(rObservations, rObs);
    const int iBatches = pBeginnings ? pBeginnings->Size() : 0;
    const std::string strPrefix = szPrefix ? szPrefix : "";
    auto batchRow = [&](int b) {
        if (b > iBatches)
            throw NCInternalError("GetRowNames");
        return BatchRowName(strPrefix, BatchName(rObservations, rObs[(*pBeginnings)[b]]));
    };
    *pNames = NCStringVector();
    if (!pRows) {
        for (int b = 1; b <= iBatches; ++b)
            pNames->InsertStrings(pNames->Size() + 1, 1, batchRow(b));
        return;
    }
    const bool bIterations = rObservations.GetRawPhaseIterationID() > 0;
    for (int iRow : *pRows) {
        std::string strName;
        if (iRow == -1)
            strName = strPrefix + dv3::pgettext<char>("Average", bIterations ? " (Avg Batch)" : " (Avg)");
        else if (iRow > 0)
            strName = batchRow(iRow);
        else
            strName = strPrefix + dv3::pgettext<char>("Average", bIterations ? " (Std. Dev. Batch)" : " (Std. Dev.)");
        pNames->InsertStrings(pNames->Size() + 1, 1, strName);
    }
}

void GetPhaseLengths(const WorksetSpec& rWorkset, std::map<std::string, std::vector<int>>& rLengths)
{
    rLengths.clear();
    const auto pContainer = rWorkset.GetDataContainer();
    const auto pProject = rWorkset.GetProject();
    if (!pContainer || !pProject)
        return;
    const ObservationInfoVector& rAll = pContainer->GetObservationInfoVector();
    ObservationInfoVector obs;
    for (int i : rWorkset.GetObservations()) {
        if (i < 1 || i > rAll.Size())
            throw NCInternalError("GetPhaseLengths");
        obs.push_back(rAll[i]);
    }
    const NCObservations& rObservations = std::as_const(*pProject).GetObservations();
    const auto pBeginnings = BatchUtilities::GetPhaseBeginnings(rObservations, obs);
    if (!pBeginnings)
        return;
    const int n = pBeginnings->Size();
    for (int k = 1; k <= n;) {
        const std::string strBatch = BatchName(rObservations, obs[(*pBeginnings)[k]]);
        if (rLengths.count(strBatch) != 0) {
            ++k;
            continue;
        }
        std::vector<int>& rList = rLengths[strBatch];
        for (; k <= n && BatchName(rObservations, obs[(*pBeginnings)[k]]) == strBatch; ++k) {
            const int iEnd = k < n ? (*pBeginnings)[k + 1] : obs.Size() + 1;
            rList.push_back(iEnd - (*pBeginnings)[k]);
        }
    }
}
} // namespace ModelUtilities

std::unique_ptr<NCDataMatrix<float>> ModelUtilities::GetT2RangeMatrix(const ModelProject& rProject, int iModel, int a1,
                                                                      int a2,
                                                                      std::shared_ptr<const ProjectionModel> pModel)
{
    if (!pModel)
        pModel = GetProjectionModel(rProject, iModel);
    SortT2Components(a1, a2);
    const auto pInfo = rProject.GetModelInfo(pModel->GetModelNumber());
    if (pInfo && pInfo->mbIsBatchModel) {
        // Batch T2 of the model's observations against its own aligned
        // score trajectories.
        const auto* pBatch = dynamic_cast<const NCBatchModel*>(pModel.get());
        if (!pBatch)
            throw NCError(ExceptionMessage("Model {1} is not a batch model.") % pModel->GetModelNumber());
        std::vector<NCDataMatrix<float>> TVec;
        for (int a = 1; a <= a2; ++a)
            TVec.push_back(*pBatch->GetAlignedT(a));
        const NCDataMatrix<float> bt2 = pModel->GetBT2Range(pBatch, a1, a2, TVec, TVec, false, nullptr);
        auto pRow = std::make_unique<NCDataMatrix<float>>(1, bt2.SizeColumns());
        for (int i = 1; i <= bt2.SizeColumns(); ++i)
            (*pRow)(1, i, bt2[1][i]);
        return pRow;
    }
    const NCDataVector<float> range = pModel->GetT2Range(a1, a2);
    auto pRow = std::make_unique<NCDataMatrix<float>>(1, range.Size());
    for (int i = 1; i <= range.Size(); ++i)
        (*pRow)(1, i, range[i]);
    return pRow;
}
