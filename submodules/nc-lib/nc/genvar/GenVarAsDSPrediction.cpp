#include "nc/genvar/GenVarAsDSPrediction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/GenVarUtilities.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/parstr.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
constexpr unsigned int kFirstPlaceholderID = 0xC271D501u;
// The placeholders' unique IDs run from the first up to the largest that an
// unsigned int holds; one more would wrap onto the IDs of real observations.
constexpr long long kPlaceholderIDs = 0x100000000LL - kFirstPlaceholderID;

// A window of W earlier rows over nColumns columns, to which nRecipes
// columns are appended, that cannot be formed is refused before anything is
// made: more earlier rows than placeholder IDs, or work space (the window's
// values, W placeholder observations with their identifier, and the two
// lists of the window's observations) that the memory the system can still
// give cannot hold.
void CheckWindow(int W, int nColumns, int nRecipes)
{
    if (W > kPlaceholderIDs)
        throw NCError(ExceptionMessage("The look-back of {1} rows of the generated variables is more than the {2} "
                                       "earlier rows a window can stand for.") %
                      std::to_string(W) % std::to_string(kPlaceholderIDs));
    constexpr long double kBytesPerPlaceholder = sizeof(ObservationInfo) + sizeof(std::string) + 32.0L;
    const long double rows = static_cast<long double>(W) + 1.0L;
    const long double needed = rows * (static_cast<long double>(nColumns) + nRecipes) * sizeof(float) +
                               static_cast<long double>(W) * kBytesPerPlaceholder +
                               rows * 2.0L * sizeof(const ObservationInfo*);
    if (GenVarMoreThanTheSystemGives(needed))
        throw NCError(ExceptionMessage("The look-back of {1} rows of the generated variables needs about {2} MB of "
                                       "memory, more than is available.") %
                      std::to_string(W) % std::to_string(static_cast<long long>(std::ceil(needed / 1e6L))));
}

const DatasetProjectServices& ProjectOf(const PredictionData& data)
{
    const auto pProject = data.GetProject();
    if (!pProject)
        throw std::bad_weak_ptr();
    return *pProject;
}

// The appended columns (positions beyond n) of the matrix and their ids.
void KeepAppended(NCDataMatrix<float>& values, NCIntegralVector<unsigned int, 0u>& ids, int n)
{
    if (n > 0)
        values.RemoveColumns(1, n);
    NCIntegralVector<unsigned int, 0u> appended(ids.Size() - n);
    for (int k = 1; k <= appended.Size(); ++k)
        appended(k) = ids[n + k];
    ids = appended;
}
} // namespace

void GenVarAsDSPrediction::GenerateVariablesAsDS(const NCIntegralVector<unsigned int, 0u>& ids, PredictionData& data,
                                                 int phase, bool bBatch)
{
    const DatasetProjectServices& project = ProjectOf(data);
    const auto pList = NCDataSet::GetGenVarList(project, ids);
    if (!pList || pList->empty())
        return;
    auto pRecipes = std::make_shared<DSGenVarList>(*pList);
    if (!data.HasExternalLags() || bBatch || phase > 1) {
        GenerateWithoutExternalLags(ids, data, phase, bBatch, pRecipes);
        return;
    }

    // Recipes that need an unbounded history cannot run on a window: they
    // are left out without a word, their variables get no column.
    int W = 0;
    for (auto it = pRecipes->begin(); it != pRecipes->end();) {
        const int lag = GenVarUtilities::GetMaxLag(it->first.c_str());
        if (lag < 0) {
            it = pRecipes->erase(it);
        } else {
            W = std::max(W, lag);
            ++it;
        }
    }
    if (W == 0) {
        GenerateWithoutExternalLags(ids, data, phase, false, pRecipes);
        return;
    }

    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    const NCIntegralVector<unsigned int, 0u> dataIDs = data.GetVarIDs();
    const ObservationInfoVector& rows = data.GetObservationInfoVector();
    const int nRows = values.SizeRows();
    const int nColumns = values.SizeColumns();
    CheckWindow(W, nColumns, static_cast<int>(pRecipes->size()));
    // The window's values first: the one large allocation, before the
    // placeholders are made one by one.
    NCDataMatrix<float> frame(W + 1, nColumns);
    std::vector<std::unique_ptr<ObservationInfo>> placeholders;
    std::vector<const ObservationInfo*> window;
    placeholders.reserve(static_cast<std::size_t>(W));
    window.reserve(static_cast<std::size_t>(W) + 1);
    for (int i = 0; i < W; ++i) {
        placeholders.push_back(std::make_unique<ObservationInfo>("$GENVARID", kFirstPlaceholderID + i));
        window.push_back(placeholders.back().get());
    }
    window.push_back(nullptr);

    // One result column per recipe, in recipe order. A recipe that fails in
    // every row gives no column, as on the whole-data road; one that gives a
    // value in some rows keeps its column with -99 in the rows where it
    // failed, so that every row has the same columns.
    std::map<unsigned int, int> columnOf;
    NCIntegralVector<unsigned int, 0u> resultIDs(static_cast<int>(pRecipes->size()));
    for (std::size_t k = 0; k < pRecipes->size(); ++k) {
        resultIDs(static_cast<int>(k) + 1) = (*pRecipes)[k].second;
        columnOf.emplace((*pRecipes)[k].second, static_cast<int>(k) + 1);
    }
    NCDataMatrix<float> result(nRows, resultIDs.Size());
    std::vector<bool> produced(static_cast<std::size_t>(resultIDs.Size()) + 1, false);

    KRPGenVarAsDSToMatrix runner(project, ids);
    runner.mpGenVarList = pRecipes;
    for (int k = 1; k <= nRows; ++k) {
        frame.SetSize(W + 1, nColumns);
        for (int i = 1; i <= W; ++i) {
            const TermLagInfo lag(static_cast<double>(W + 1 - i));
            for (int c = 1; c <= nColumns; ++c)
                frame(i, c, data.GetLaggedValue(c, lag, k));
        }
        for (int c = 1; c <= nColumns; ++c)
            frame(W + 1, c, values[k][c]);
        window.back() = rows[k];
        NCIntegralVector<unsigned int, 0u> columnIDs = dataIDs;
        runner.SetTargetMatrix(&frame, &columnIDs, 0, 0, ObservationInfoVector(window), false);
        runner.Execute(true);
        for (int j = nColumns + 1; j <= columnIDs.Size(); ++j) {
            const auto it = columnOf.find(columnIDs[j]);
            if (it == columnOf.end())
                continue;
            result(k, it->second, frame[W + 1][j]);
            produced[static_cast<std::size_t>(it->second)] = true;
        }
    }
    NCIntVector unproduced;
    for (int j = 1; j <= resultIDs.Size(); ++j)
        if (!produced[static_cast<std::size_t>(j)])
            unproduced.InsertValues(unproduced.Size() + 1, 1, j);
    result.RemoveColumns(unproduced);
    resultIDs.Remove(unproduced);
    data.MergeColumns(result, resultIDs);
}

void GenVarAsDSPrediction::GenerateWithoutExternalLags(const NCIntegralVector<unsigned int, 0u>& ids,
                                                       PredictionData& data, int phase, bool bBatch,
                                                       std::shared_ptr<DSGenVarList> recipes)
{
    if (!recipes || recipes->empty())
        return;
    const DatasetProjectServices& project = ProjectOf(data);
    NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    NCIntegralVector<unsigned int, 0u> columnIDs = data.GetVarIDs();
    const int n = columnIDs.Size();

    // A running number the caller supplied in full is not computed again.
    recipes->erase(std::remove_if(recipes->begin(), recipes->end(),
                                  [&](const DSGenVarData& entry) {
                                      if (entry.first != "IndexByPhase(0)")
                                          return false;
                                      const int c = columnIDs.Find(entry.second);
                                      return c > 0 && c <= values.SizeColumns() && values.GetColumnMisVal()[c] == 0;
                                  }),
                   recipes->end());
    if (recipes->empty())
        return;

    KRPGenVarAsDSToMatrix runner(project, ids);
    runner.mpGenVarList = recipes;
    // A request for one phase sees the phases of the data: Phase() then
    // selects within it.
    int phases = 0;
    if (phase > 0) {
        int numPhases = 0;
        BatchUtilities::GetObsPhases(numPhases, project.GetObservations(), data.GetObservationInfoVector());
        phases = std::max(phase, numPhases);
    }
    runner.SetTargetMatrix(&values, &columnIDs, phase, phases, data.GetObservationInfoVector(), bBatch);
    // A recipe that fails gives no column; its failure stays in the runner.
    runner.Execute(true);
    if (columnIDs.Size() == n)
        return;
    KeepAppended(values, columnIDs, n);
    data.MergeColumns(values, columnIDs);
}
