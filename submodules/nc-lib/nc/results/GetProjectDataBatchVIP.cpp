// Batch variable importance: the weight a batch-level model gives to the
// score variables of one phase, carried back to the X variables of that
// phase's batch evolution model.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using NCMissing::kMis;

// Returns the exception instead of throwing it, so callers write "throw NotBatchLevel()" and the
// compiler sees that control ends there.
NCError NotBatchLevel()
{
    return NCError(ExceptionMessage("The model is not a batch level model."));
}

// The batch evolution models behind the model's batch-level datasets,
// ascending, each once.
std::vector<int> SourceModels(const NCProject& project, int iModel)
{
    // The set both sorts and removes duplicates. A phase number is a position, counted from 1, in
    // the resulting list: if the datasets yield models 5, 2 and 5, the list is {2, 5} and phase 2
    // means model 5. The values, the row label and the column IDs all index this list, so its
    // order must stay the same for each of them.
    std::set<int> models;
    for (const int d : ModelUtilities::GetBatchLevelSourceDatasets(project, iModel)) {
        const auto sources = ModelUtilities::GetBatchLevelSourceModels(project, static_cast<unsigned int>(d), 0);
        for (int k = 1; k <= sources.Size(); ++k)
            models.insert(sources[k]);
    }
    return {models.begin(), models.end()};
}

} // namespace

// Reads the component number from a score name: "t[2]" gives 2, and text after the digits is
// ignored. Returns 0, which is never a valid component, if the name does not start with "t[", has
// no number there, or has one below 1 or too large for an int.
int GetProjectDataDetail::ScoreComponent(const std::string& strName)
{
    if (strName.rfind("t[", 0) != 0)
        return 0;
    const char* szDigits = strName.c_str() + 2;
    char* szEnd = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a valid number.
    errno = 0;
    const long long k = std::strtoll(szDigits, &szEnd, 10);
    if (szEnd == szDigits || errno == ERANGE || k < 1 || k > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(k);
}

// For each variable j, averages p² · W · R2X over the components and returns 100 times the square
// root. P has a row per component and a column per variable, while W counts from 0, hence W[k -
// 1]. With one component, p = 0.5, W = 4 and R2X = 0.5, the sum is 0.5 and the result about 70.7.
GetProjectDataMatrix::Matrix GetProjectDataMatrix::BatchVariableImportance(const Matrix& P, const std::vector<float>& W,
                                                                           const Matrix& R2X)
{
    Matrix row(1, P.SizeColumns());
    for (int j = 1; j <= P.SizeColumns(); ++j) {
        float sum = 0.0f;
        int n = 0;
        for (int k = 1; k <= P.SizeRows() && k <= static_cast<int>(W.size()); ++k) {
            const float p = P[k][j];
            // A missing loading is left out of both the sum and the count, so it does not pull the
            // mean down. A variable with no loading at all gets the missing value and avoids a
            // division by zero.
            if (p == kMis)
                continue;
            const float r2x = R2X.SizeRows() >= 1 && k <= R2X.SizeColumns() ? R2X[1][k] : kMis;
            sum = p * p * W[static_cast<size_t>(k - 1)] * r2x + sum;
            ++n;
        }
        row(1, j,
            n == 0 ? kMis : static_cast<float>(100.0 * std::sqrt(static_cast<double>(sum / static_cast<float>(n)))));
    }
    return row;
}

// Works in two models. The batch-level model supplies an importance for each of its X terms; those
// belonging to score variables of the chosen phase are squared and averaged per component into W.
// The loadings and R2X of that phase's evolution model then carry W back to its X variables.
GetProjectDataMatrix::Matrix GetProjectDataMatrix::GetBatchImportanceMatrix(ResultCatalogue::BatchImportance e,
                                                                            int iModel, int iComponent,
                                                                            const ColumnTerm* pYTerm, int iPhase) const
{
    const ResultCatalogue::BatchImportanceRow& row = ResultCatalogue::Row(e);
    const auto pLevelModel = GetProjectionModel(iModel);
    const std::vector<int> sources = SourceModels(mrProject, iModel);
    if (sources.empty() || iPhase < 1 || iPhase > static_cast<int>(sources.size()))
        throw NotBatchLevel();
    const int iPhaseModel = sources[static_cast<size_t>(iPhase - 1)];

    // The importance of each batch-level X term.
    MatrixPtr pImportance;
    int iOffset = 0;
    // Coefficients are used only when the model is predictive and a Y term is given. In any other
    // case the explained matrix for the single component iComponent serves as importance, and the
    // column offset stays 0.
    if (const auto pPredictive = pLevelModel->GetPredictiveModel(); pPredictive && pYTerm) {
        ColumnTerms yTerms;
        yTerms.AppendTerm(*pYTerm);
        pImportance =
            GetCoefficientMatrix(row.eCoefficient, iModel, iComponent, &yTerms, TriState::No, TriState::No, 0, nullptr);
        iOffset = row.iCoefficientOffset;
    } else {
        const IntegerList comps{iComponent};
        pImportance = GetExplainedMatrix(row.eExplained, iModel, &comps, {});
    }

    const NCVariables& variables = mrProject.GetVariables();
    const ColumnTerms* pTerms = pLevelModel->GetXTerms();
    const int n = pTerms ? pTerms->Size() : 0;
    const auto pInfo = mrProject.GetModelInfo(iPhaseModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % std::to_string(iPhaseModel));
    const std::string strPhase = ModelUtilities::GetPhaseName(mrProject, *pInfo);
    const std::vector<int> aliases = variables.GetAllUsedAliases();
    const int iSource = variables.GetSourceID(aliases);
    // A term counts if its name in the chosen source starts with "$t" and its phase equals that of
    // the evolution model; rfind with position 0 is a prefix test. With no usable source ID
    // nothing matches, and the search ends in the phase-not-found error.
    const auto isScoreTerm = [&](int i) {
        const ColumnTerm& term = (*pTerms)[i];
        return iSource >= 1 && term.GetName(&variables, iSource, aliases).rfind("$t", 0) == 0 &&
               term.GetPhaseName(&variables) == strPhase;
    };
    int iFirst = 0, iLast = 0;
    // Finds the first unbroken run of matching terms and stops at the first gap. Matching terms
    // after a gap are not included, so the method relies on a phase's score terms lying next to
    // each other.
    for (int i = 1; i <= n; ++i) {
        if (isScoreTerm(i)) {
            if (iFirst == 0)
                iFirst = i;
            iLast = i;
        } else if (iFirst != 0) {
            break;
        }
    }
    if (iFirst == 0)
        throw NCError(ExceptionMessage("The selected phase was not found in the model."));

    const MatrixPtr pP = GetVariableMatrix(row.eLoadings, iPhaseModel, nullptr, TriState::No);
    const MatrixPtr pR2X = GetR2XMatrix(iPhaseModel, nullptr);
    const int A = pInfo->SizeComponents();
    std::vector<float> W(static_cast<size_t>(std::max(A, 0)), 0.0f);
    std::vector<int> N(W.size(), 0);
    bool bAny = false;
    for (int i = iFirst; i <= iLast; ++i) {
        const int k = GetProjectDataDetail::ScoreComponent((*pTerms)[i].GetPrimaryName(&variables));
        // Components outside the phase model and missing importances are skipped.
        if (k < 1 || k > A)
            continue;
        // Set before the importance is examined, so the error below is raised only if no term
        // names a component of the phase model. Terms whose importances are all missing do not
        // trigger it; their weights stay 0.
        bAny = true;
        // The offset shifts from term position to matrix column: with an offset of 1, term 3 is
        // read from column 4. It applies only to the coefficient matrix.
        const int c = i + iOffset;
        if (!pImportance || pImportance->SizeRows() < 1 || c > pImportance->SizeColumns())
            continue;
        const float v = (*pImportance)[1][c];
        if (v == kMis)
            continue;
        W[static_cast<size_t>(k - 1)] = v * v + W[static_cast<size_t>(k - 1)];
        ++N[static_cast<size_t>(k - 1)];
    }
    if (!bAny)
        throw NCError(ExceptionMessage("The selected phase did not contain any batch evolution score variables."));
    // Turns the sums of squares into means: importances 1 and 2 for the same component give (1 +
    // 4) / 2 = 2.5. A component without importances keeps weight 0 and is not divided, yet its
    // loadings still count in the divisor of BatchVariableImportance.
    for (size_t k = 0; k < W.size(); ++k)
        if (N[k] > 0)
            W[k] = W[k] / static_cast<float>(N[k]);
    return BatchVariableImportance(*pP, W, *pR2X);
}

GetProjectDataMatrix::Matrix GetProjectDataMatrix::GetBatchVariableImportanceMat(int iModel, int iComponent,
                                                                                 const ColumnTerm* pYTerm,
                                                                                 int iPhase) const
{
    return GetBatchImportanceMatrix(ResultCatalogue::BatchImportance::VIP, iModel, iComponent, pYTerm, iPhase);
}

ColumnIDs GetProjectData::GetBatchVariableImportanceColumnIDs(int iModel, int iPhase) const
{
    const std::vector<int> sources = SourceModels(mrProject, iModel);
    if (sources.empty())
        throw NotBatchLevel();
    // The phase number matters only when there are several source models; with a single one its
    // columns are returned for any iPhase.
    if (sources.size() > 1 && (iPhase < 1 || iPhase > static_cast<int>(sources.size())))
        throw NCError(ExceptionMessage("Unable to find the requested phase."));
    const int iPhaseModel = sources.size() == 1 ? sources.front() : sources[static_cast<size_t>(iPhase - 1)];
    // Uses the same TriState::No as the loadings request in GetBatchImportanceMatrix, whose
    // columns become the columns of the values.
    return GetPColumnIDs(iPhaseModel, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetBatchImportanceQuantity(ResultCatalogue::BatchImportance e, int iModel,
                                                                        int iComponent, const ColumnTerm* pYTerm,
                                                                        int iPhase) const
{
    const ResultCatalogue::BatchImportanceRow& row = ResultCatalogue::Row(e);
    const std::vector<int> sources = SourceModels(mrProject, iModel);
    // The range check comes before the list is indexed for the phase name, and applies even with a
    // single source model, where the column ID method would accept any phase.
    if (sources.empty() || iPhase < 1 || iPhase > static_cast<int>(sources.size()))
        throw NotBatchLevel();
    std::string strPhase;
    // The phase name is added to the row label only if the observations have a raw phase ID and
    // the model info exists; otherwise the label ends after the formatted model and component
    // numbers.
    if (mrProject.GetObservations().GetRawPhaseID() > 0)
        if (const auto pInfo = mrProject.GetModelInfo(sources[static_cast<size_t>(iPhase - 1)]))
            strPhase = ModelUtilities::GetPhaseName(mrProject, *pInfo);
    NCStringVector names;
    names.InsertStrings(1, 1, GetProjectDataDetail::FormatInts(row.szLabel, {iModel, iComponent}) + strPhase);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    const ColumnIDs columns = GetBatchVariableImportanceColumnIDs(iModel, iPhase);
    const NCDataMatrix<float> values = mMatrix.GetBatchImportanceMatrix(e, iModel, iComponent, pYTerm, iPhase);
    return std::make_unique<ProjectData>(rows, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::GetBatchVariableImportance(int iModel, int iComponent,
                                                                        const ColumnTerm* pYTerm, int iPhase) const
{
    return GetBatchImportanceQuantity(ResultCatalogue::BatchImportance::VIP, iModel, iComponent, pYTerm, iPhase);
}
