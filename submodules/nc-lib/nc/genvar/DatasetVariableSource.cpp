/*
 * Answers questions about one stored dataset: sizes, phases, variable identities and column
 * values. Rows and positions count from 1, and one out of range gets a neutral answer instead of
 * an exception. Questions with a dataset number go through the project's summary, a number below 1
 * meaning the held dataset. For values, GetIDVar picks the dataset and ReadColumns turns
 * identifiers into positions and copies those columns into a new matrix.
 */
#include "nc/genvar/DatasetVariableSource.h"

#include <algorithm>
#include <limits>
#include <set>

#include <boost/format.hpp>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/dataset/varobs.h"
#include "nc/genvar/GenVarRows.h"
#include "nc/genvar/parstr.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

namespace
{
// The project of the dataset; throws std::bad_weak_ptr when it is gone.
std::shared_ptr<DatasetProjectServices> ProjectOf(const NCDataSet& dataSet)
{
    auto pProject = dataSet.GetProject();
    if (!pProject)
        throw std::bad_weak_ptr();
    return pProject;
}

std::shared_ptr<const NCDataContainerBase> SummaryOf(const NCDataSet& dataSet, int dataset)
{
    // The held dataset is looked up by its own number, so both cases read the same kind of
    // summary: in dataset 4, the arguments 0 and 4 give the same answer.
    return ProjectOf(dataSet)->GetDataSetInfo(dataset < 1 ? dataSet.GetNumber() : dataset);
}
} // namespace

DatasetVariableSource::DatasetVariableSource(std::shared_ptr<const NCDataSet> pDataSet) : mpDataSet(std::move(pDataSet))
{}

int DatasetVariableSource::SizeVariables() const
{
    return mpDataSet->SizeVariables();
}

int DatasetVariableSource::SizeTargetValues() const
{
    return mpDataSet->SizeObservations();
}

int DatasetVariableSource::GetObservationPhase(int row) const
{
    // Zero answers a row outside 1..SizeObservations() as well as a row without an info entry.
    if (row < 1 || row > mpDataSet->SizeObservations())
        return 0;
    const ObservationInfo* p = mpDataSet->GetObservationInfo(row);
    return p ? p->GetObsInteger() : 0;
}

const ObservationInfoVector* DatasetVariableSource::GetObservationInfoVector() const
{
    return &mpDataSet->GetObservationInfoVector();
}

std::shared_ptr<const NCProjectBase> DatasetVariableSource::GetProject() const
{
    return mpDataSet->GetProject();
}

int DatasetVariableSource::SizeSettings(int position) const
{
    if (position < 1 || position > mpDataSet->SizeVariables())
        return 1;
    const VariableInfo* p = mpDataSet->GetVariableInfo(position);
    const QualitativeVariableInfo* q = p ? p->AsQualitativeVariableInfo() : nullptr;
    return q ? q->SizeSettings() : 1;
}

unsigned int DatasetVariableSource::GetVariableID(int position, int dataset) const
{
    const auto pSummary = SummaryOf(*mpDataSet, dataset);
    if (!pSummary || position < 1 || position > pSummary->SizeVariables())
        return kNoVariable;
    return pSummary->GetVarIDs()[position];
}

bool DatasetVariableSource::IsQualitative(int position, int dataset) const
{
    const auto pSummary = SummaryOf(*mpDataSet, dataset);
    if (!pSummary || position < 1 || position > pSummary->SizeVariables())
        return false;
    const VariableInfo* p = pSummary->GetVariableInfo(position);
    return p && p->AsQualitativeVariableInfo();
}

bool DatasetVariableSource::GetPhaseInfo(NCIntegralVector<int, kMisInt>& batchBeginnings,
                                         NCIntegralVector<int, kMisInt>& phaseBeginnings, int& numPhases) const
{
    // Without the batch bit the three outputs keep whatever the caller had in them.
    if (!(mpDataSet->GetDataType() & NCDataContainerBase::eBatch))
        return false;
    const auto pProject = ProjectOf(*mpDataSet);
    const NCObservations& observations = pProject->GetObservations();
    const ObservationInfoVector& infos = mpDataSet->GetObservationInfoVector();
    auto pBatches = BatchUtilities::GetBatchBeginnings(observations, infos);
    auto pPhases = BatchUtilities::GetPhaseBeginnings(observations, infos);
    // A null list becomes an empty one, so beginnings left from an earlier call do not survive a
    // successful one.
    batchBeginnings = pBatches ? *pBatches : NCIntegralVector<int, kMisInt>();
    phaseBeginnings = pPhases ? *pPhases : NCIntegralVector<int, kMisInt>();
    // Phases are told apart by their text in the phase series, exactly.
    std::set<std::string> texts;
    const int iPhaseSeries = observations.GetRawPhaseID();
    for (int k = 1; k <= phaseBeginnings.Size(); ++k) {
        const int row = phaseBeginnings[k];
        const ObservationInfo* p = row >= 1 && row <= infos.Size() ? infos[row] : nullptr;
        // The set counts distinct texts, not beginnings: phases with the texts Fill, Heat, Fill
        // have three beginnings, but numPhases is 2. A beginning outside the rows, or a project
        // without a phase series, adds the empty text, which counts once.
        texts.insert(p && iPhaseSeries >= 1 ? p->GetUserID(iPhaseSeries) : std::string());
    }
    numPhases = static_cast<int>(texts.size());
    return true;
}

GenVarMatrix* DatasetVariableSource::GetIDVar(const std::vector<unsigned int>& ids, int dataset) const
{
    // The held dataset is read directly, without asking the project, and the number stays below 1
    // so that the column names get no prefix.
    if (dataset < 1)
        return ReadColumns(*mpDataSet, ids, dataset);
    const auto pData = ProjectOf(*mpDataSet)->GetDataSet(dataset);
    return pData ? ReadColumns(*pData, ids, dataset) : nullptr;
}

GenVarMatrix* DatasetVariableSource::ReadColumns(const NCDataSet& data, const std::vector<unsigned int>& ids,
                                                 int dataset)
{
    const NCDataSet* pData = &data;
    const NCIntegralVector<unsigned int, 0u> varIDs = pData->GetVarIDs();
    std::vector<int> positions;
    positions.reserve(ids.size());
    for (const unsigned int id : ids) {
        int found = 0;
        for (int k = 1; k <= varIDs.Size() && !found; ++k)
            if (varIDs[k] == id)
                found = k;
        // One unknown identifier refuses the whole request; the matrix is not allocated yet, so
        // there is nothing to free.
        if (!found)
            return nullptr;
        positions.push_back(found);
    }
    const int nRows = pData->SizeObservations();
    // One column per ID: a list longer than a matrix's int column count
    // cannot be formed.
    if (ids.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const NCDataMatrix<float> values = pData->DoGetData(false, nullptr);
    GenVarMatrix* m = NewGenVarMatrix(nRows, static_cast<int>(ids.size()));
    const std::string strPrefix =
        dataset >= 1 ? (boost::format("D%1%:", std::locale::classic()) % dataset).str() : std::string();
    // The classic locale keeps digit grouping out of the names: identifier 1234 of dataset 3
    // becomes D3:vid1234 whatever the global locale is.
    for (int j = 1; j <= m->miNumColumns; ++j)
        m->mpColumnNames[static_cast<std::size_t>(j)] =
            (boost::format("%1%vid%2%", std::locale::classic()) % strPrefix % ids[static_cast<std::size_t>(j - 1)])
                .str();
    // The matrix keeps its columns from index 1, whereas positions starts at 0; dropping slot 0
    // lines the two lists up.
    const std::vector<float*> out(m->mppColumns.begin() + 1, m->mppColumns.end());
    GenVarRows::CopyMatrixColumns(values, positions, std::min(nRows, values.SizeRows()), out);
    return m;
}
