// Lookups of models and predictions for formulas, the term positions of a
// variable and the alignment of model vectors with the target rows.
#include <unordered_map>

#include "nc/dataset/VarObsInfo.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
// Positions of the terms that are the variable alone with a lag of exactly 0
// (a plain or dynamic lag of any other distance, however small, is a lag).
void AddPlainTerms(const ColumnTerms* pTerms, unsigned int uVariable, int iOffset, NCIntegralVector<int, kMisInt>& rOut)
{
    // A null list adds nothing, so a model without a term list on one side needs no check by the
    // caller.
    if (!pTerms)
        return;
    for (int i = 1; i <= pTerms->Size(); ++i) {
        const ColumnTerm& term = (*pTerms)[i];
        const unsigned int uMother = term.GetTermOrder() >= 1 ? term.GetMother(1) : 0u;
        // The order limit passes over a square or cross term that has the variable as its first
        // factor, even at lag 0. Each matching term is added, in term order, so one variable can
        // give several positions.
        if (uMother == uVariable && term.GetLag(1).IsZero() && term.GetTermOrder() <= 1)
            rOut.InsertValues(rOut.Size() + 1, 1, iOffset + i);
    }
}

// Answers null when the project has no reader or the reader finds no predictions; both callers
// turn that null into their own message. An unknown or unfitted model throws here.
std::shared_ptr<const NCPredictions> ActivePredictions(const ModelProject& project, int iModel)
{
    if (!project.GetModelInfo(iModel))
        throw NCError(ExceptionMessage("Incorrect model:{1}.") % iModel);
    if (!project.IsModelFitted(iModel))
        throw NCError(ExceptionMessage("Model {1} is unfitted.") % iModel);
    const GenVarModelReader* pReader = project.GetGenVarModelReader();
    return pReader ? pReader->GetActivePredictions(project, iModel) : nullptr;
}
} // namespace

namespace GenVarModels
{
// Fills destination[1..targets.Size()] and leaves entry 0 alone, so the caller provides
// targets.Size() + 1 floats. Rows are matched by unique identifier, not by position: with model
// identifiers 11, 12, 13 and targets 13, 99, destination[1] takes the value at position 3 and
// destination[2] becomes missing. The model list must be in the order of the matrix along its
// observation side.
void FillVector(const NCDataMatrix<float>& matrix, int index, float* destination, const ObservationInfoVector& model,
                const ObservationInfoVector& targets, const std::string& strName, bool bObsInRows)
{
    const int nAvailable = bObsInRows ? matrix.SizeColumns() : matrix.SizeRows();
    if (index > nAvailable)
        throw NCError(ExceptionMessage("Variable or Component index exceeds available number."));
    if (index < 1)
        throw NCError(ExceptionMessage("Variable or Component index can not be 0."));
    const int nAlong = bObsInRows ? matrix.SizeRows() : matrix.SizeColumns();
    // The first position of each identifier among the model's observations
    // that the matrix holds.
    std::unordered_map<unsigned int, int> positions;
    positions.reserve(static_cast<std::size_t>(model.Size()));
    // Both bounds are needed: with 10 model observations and 8 in the matrix, the last two are not
    // indexed and their targets become missing. For a repeated identifier emplace keeps the
    // earlier entry.
    for (int q = 1; q <= model.Size() && q <= nAlong; ++q)
        if (const ObservationInfo* p = model[q])
            positions.emplace(p->GetUniqueID(), q);
    bool bAny = false;
    for (int k = 1; k <= targets.Size(); ++k) {
        const ObservationInfo* p = targets[k];
        const auto it = p ? positions.find(p->GetUniqueID()) : positions.end();
        if (it == positions.end()) {
            destination[k] = kMis;
            continue;
        }
        destination[k] = bObsInRows ? matrix[it->second][index] : matrix[index][it->second];
        bAny = true;
    }
    // What counts is a matched observation, not its value, so a match on a missing value is
    // enough. An empty target list ends here too, and destination is already filled with missing
    // values by then.
    if (!bAny)
        throw NCError(ExceptionMessage("The vector {1} has no common observations with the dataset.") % strName);
}

// Y terms are searched only when no X term matches, and their positions continue after the X
// terms: with 5 X terms, the second Y term is position 7. The result is empty when neither side
// has the variable.
NCIntegralVector<int, kMisInt> FindIndexOfVarInModel(unsigned int uVariable, const ModelBase& model)
{
    NCIntegralVector<int, kMisInt> out;
    AddPlainTerms(model.GetXTerms(), uVariable, 0, out);
    if (out.Size() > 0)
        return out;
    if (const auto pPredictive = model.GetPredictiveModel())
        AddPlainTerms(pPredictive->GetYTerms(), uVariable, model.SizeXTerms(), out);
    return out;
}

// An unknown number gives null here, where the prediction lookups throw.
std::shared_ptr<const ModelBase> FindModel(const ModelProject& project, int iModel)
{
    return project.GetModelInfo(iModel) ? project.GetModel(iModel) : nullptr;
}

std::shared_ptr<const PredictiveModel> GetPredictiveModel(const std::shared_ptr<const ModelBase>& pModel)
{
    auto p = pModel ? pModel->GetPredictiveModel() : nullptr;
    if (!p)
        throw NCError(ExceptionMessage("The vector type requires a PLS or OPLS model."));
    return p;
}

std::shared_ptr<const ProjectionModel> AsProjectionModel(const std::shared_ptr<const ModelBase>& pModel)
{
    // The cast of a null pointer is null as well, so a missing model ends in the same exception,
    // with 0 as its number.
    auto p = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (!p)
        throw Exception(ExceptionMessage("Model type of model {1} does not support this vector.") %
                        (pModel ? pModel->GetModelNumber() : 0));
    return p;
}

std::shared_ptr<const NCPredictions> GetPredictions(const ModelProject& project, int iModel)
{
    auto p = ActivePredictions(project, iModel);
    if (!p)
        throw NCError(ExceptionMessage("Could not get predictions for model {1}.") % iModel);
    return p;
}

std::shared_ptr<const PredictivePredictions> GetPredictictivePredictions(const ModelProject& project, int iModel)
{
    // Null covers two cases, no predictions at all and predictions of another type, and both give
    // the message below.
    auto p = std::dynamic_pointer_cast<const PredictivePredictions>(ActivePredictions(project, iModel));
    if (!p)
        throw NCError(ExceptionMessage("Could not get predicted values for model number {1}. The model is not a "
                                       "PLS, OPLS or O2PLS model.") %
                      iModel);
    return p;
}
} // namespace GenVarModels
