/*
 * Implements the parts of prediction data that do not depend on the source: batch summaries, the
 * session number in a name, the digest of the values and the merging of columns. Each works
 * through virtual operations that the sources supply, such as DoGetData, SetColumn and
 * AppendColumns. The digest is stored only when CalculateMD5 runs, so that call must come before
 * GetDigest is used.
 */
#include "nc/dataset/PredictionData.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

// The base DoCreateBatchSummaryPredictionData returns null, which fails the first check, so a
// source whose type has the eBatch bit must override it. The result must also report exactly the
// phase iterations asked for.
std::shared_ptr<PredictionData>
PredictionData::CreateBatchSummaryPredictionData(int iModel, const std::set<int>& phaseIterations) const
{
    if ((GetDataType() & eBatch) == 0)
        return nullptr;
    auto pBatchSummaryPredictionData = DoCreateBatchSummaryPredictionData(iModel, phaseIterations);
    DV_PRECONDITION_MSG(
        pBatchSummaryPredictionData && (pBatchSummaryPredictionData->GetDataType() & eBatchLevel) != 0,
        "pBatchSummaryPredictionData && (pBatchSummaryPredictionData->GetDataType() & eBatchLevel) != 0");
    DV_PRECONDITION_MSG(
        pBatchSummaryPredictionData && phaseIterations == pBatchSummaryPredictionData->GetPhaseIterations(),
        "pBatchSummaryPredictionData && rPhaseTreatment == pBatchSummaryPredictionData->GetPhaseIterations()");
    return pBatchSummaryPredictionData;
}

int PredictionData::GetCalibrationSessionNumber() const
{
    const std::string name = GetName();
    if (name.find("_session_") == std::string::npos)
        return 0;
    // Walks back over the digits at the end: "A_session_12" has 12 characters, start stops at 10
    // and the result is 12. The digits need not follow the marker directly.
    size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    // Without digits std::stoi would throw on the empty string.
    if (start == name.size())
        return 0;
    return std::stoi(name.substr(start));
}

void PredictionData::CalculateMD5()
{
    // Fetched before the old digest is replaced, so an exception here leaves that digest in place.
    const NCDataMatrix<float> values = DoGetData(false, nullptr);
    mpDigest = std::make_unique<MD5::RawDigest>();
    MD5 md5;
    for (int r = 1; r <= values.SizeRows(); ++r) {
        const auto& row = values[r];
        for (int c = 1; c <= values.SizeColumns(); ++c) {
            const float v = row[c];
            unsigned char bytes[4];
            std::memcpy(bytes, &v, 4); // the supported platforms are little-endian
            md5.Update(bytes, 4);
        }
    }
    md5.Finalize();
    *mpDigest = *md5.GetRawDigest();
}

// Duplicate identifiers are refused because two columns would compete for one variable. Existing
// columns are overwritten first and new ones appended in a single call at the end, so the
// positions found in the loop stay valid.
void PredictionData::MergeColumns(const NCDataMatrix<float>& columns, const NCIntegralVector<unsigned int, 0u>& varIDs)
{
    std::vector<unsigned int> sorted(varIDs.begin(), varIDs.end());
    std::sort(sorted.begin(), sorted.end());
    DV_PRECONDITION_MSG(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), "IsUnique(rVarIDs)");
    DV_PRECONDITION_MSG(columns.SizeColumns() == varIDs.Size(), "rColumns.SizeColumns() == rVarIDs.size()");
    const NCIntegralVector<unsigned int, 0u> own = GetVarIDs();
    // Holds 1-based column positions sorted by variable ID: own IDs {7, 3, 9} give {2, 1, 3}.
    // Merging IDs {3, 8} then overwrites column 2 and remembers input column 2, as the search for
    // 8 stops at 9.
    std::vector<int> order(static_cast<size_t>(own.Size()));
    std::iota(order.begin(), order.end(), 1);
    std::sort(order.begin(), order.end(), [&own](int a, int b) { return own[a] < own[b]; });
    std::vector<int> remembered;
    for (int c = 1; c <= varIDs.Size(); ++c) {
        const unsigned int id = varIDs[c];
        const auto it = std::lower_bound(order.begin(), order.end(), id,
                                         [&own](int pos, unsigned int key) { return own[pos] < key; });
        if (it != order.end() && own[*it] == id) {
            NCDataVector<float> column(columns.SizeRows());
            for (int r = 1; r <= columns.SizeRows(); ++r)
                column(r, columns[r][c]);
            SetColumn(*it, column);
        } else {
            remembered.push_back(c);
        }
    }
    if (remembered.empty())
        return;
    // Nothing matched, so the input can be appended whole without copying it.
    if (static_cast<int>(remembered.size()) == varIDs.Size()) {
        AppendColumns(columns, varIDs);
        return;
    }
    NCDataMatrix<float> kept(columns);
    NCIntegralVector<int, kMisInt> positions(static_cast<int>(remembered.size()));
    NCIntegralVector<unsigned int, 0u> keptIDs(static_cast<int>(remembered.size()));
    // Fills both lists in step, so that each kept column stays paired with its variable ID in
    // input order.
    for (size_t k = 0; k < remembered.size(); ++k) {
        positions(static_cast<int>(k + 1)) = remembered[k];
        keptIDs(static_cast<int>(k + 1)) = varIDs[remembered[k]];
    }
    kept.ReduceColumns(positions);
    AppendColumns(kept, keptIDs);
}
