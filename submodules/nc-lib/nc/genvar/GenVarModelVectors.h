// Vectors of fitted models in formulas: the request vocabulary, the lookups
// of models and predictions, the term positions of a variable and the
// alignment of a model vector with the formula's target rows.
//
// 1. Observations are matched by unique identifier, never by position: a
//    target row gets the value of the model observation with its identifier
//    and -99 only where the model lacks it, whatever the order of the two
//    lists (a repeated target matches again).
// 2. The model layer's objects are read, never changed.
// 3. Failures are exceptions (NCError or Exception with the text for the
//    user); the formula functions catch them and report through yyerror.
// 4. Predictions of the active prediction set and the reading of one vector
//    belong to the layers above the project: the project is handed a reader
//    when it is made (ModelProject::GetGenVarModelReader), and a project
//    without one refuses the vectors as a formula error.
#pragma once

#include <memory>
#include <string>

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class ModelBase;
class ModelProject;
class NCPredictions;
class PredictiveModel;
class PredictivePredictions;
class ProjectionModel;
class ObservationInfo;
template <class Info>
class VarObsInfoVector;
using ObservationInfoVector = VarObsInfoVector<ObservationInfo>;
template <typename FloatType>
class NCDataMatrix;

enum CEVecType : int
{
    ceVar = 0,
    ceSErrLPS = 1,
    ceSErrUPS = 2,
    ceVarPredPS = 3,
    ceDModX = 4,
    ceDModY = 5,
    ceOLevX = 6,
    ceOLevY = 7,
    cePModX = 8,
    cePModY = 9,
    ceS2OX = 10,
    ceS2OY = 11,
    ceSSOX = 12,
    ceSSOY = 13,
    ceT = 14,
    ceT2 = 15,
    ceU = 16,
    ceTPS = 17,
    ceT2PS = 18,
    ceSerrL = 19,
    ceSerrU = 20,
    ceVarPred = 21,
    ceVarRes = 22,
    ceVarResPS = 23,
    ceDModXPS = 24,
    ceDModYPS = 25,
    cePModXPS = 26,
    cePModYPS = 27,
    ceT2Range = 29,
    ceT2RangePS = 30,
    ceTo = 31,
    ceUo = 32,
    ceToPS = 33,
};

enum CEElmType : int
{
    ceScaled = 0,
    ceStandardized = 1,
    ceUnscaled = 2,
};

// One vector request: six 32-bit fields.
struct VecSpecStruct
{
    int miModel = 0;
    CEVecType meVecType = ceT;
    // 1-based term position (X terms, then Y terms); 0 for component vectors.
    int miIndex = 0;
    // The component a; the first of a T2 range (negative: all components).
    int miComp = 0;
    // The last component of a T2 range; 0 otherwise.
    int miLastComp = 0;
    CEElmType meElmType = ceUnscaled;
};

// What the layers above the project supply to the formula language, through
// the project formulas are evaluated on.
class GenVarModelReader
{
public:
    virtual ~GenVarModelReader() = default;
    // Writes one vector into column[1..target rows]; true when written,
    // false after the failure was reported (inform channel or yyerror).
    virtual bool GetFloatVectorFromModel(VecSpecStruct& spec, float* column, const char* szName,
                                         void* scanner) const = 0;
    // The model's predictions of the active prediction set (NCError when the
    // project has none for it).
    virtual std::shared_ptr<const NCPredictions> GetActivePredictions(const ModelProject& project,
                                                                      int iModel) const = 0;
    // The predicted Y of iComponents components, unscaled and
    // back-transformed, of a predictive model (pModel) or of its predictions
    // of the active prediction set (pSet; the other is null): one row per Y
    // term, one column per observation.
    virtual NCDataMatrix<float> GetPredictedY(const ModelProject& project, int iModel, int iComponents,
                                              std::shared_ptr<const PredictiveModel> pModel,
                                              std::shared_ptr<const PredictivePredictions> pSet) const = 0;
};

namespace GenVarModels
{
// Copies vector `index` of the matrix into destination[1..targets]: column
// `index` when bObsInRows, else row `index`; target k gets the element of
// the model observation with the same unique identifier, -99 where the model
// has none. NCError: index above the count, index below 1, or no target
// found among the model's observations (naming the vector).
void FillVector(const NCDataMatrix<float>& matrix, int index, float* destination, const ObservationInfoVector& model,
                const ObservationInfoVector& targets, const std::string& strName, bool bObsInRows);

// The positions (X terms first, then Y terms numbered after them) of the
// terms that are the variable alone and unlagged; X terms win.
NCIntegralVector<int, NCMissing::kMisInt> FindIndexOfVarInModel(unsigned int uVariable, const ModelBase& model);

// The project's model of that number, or null when the project lists no
// such model (asked without loading anything).
std::shared_ptr<const ModelBase> FindModel(const ModelProject& project, int iModel);
// NCError "The vector type requires a PLS or OPLS model." without one.
std::shared_ptr<const PredictiveModel> GetPredictiveModel(const std::shared_ptr<const ModelBase>& pModel);
// Exception "Model type of model {1} does not support this vector.".
std::shared_ptr<const ProjectionModel> AsProjectionModel(const std::shared_ptr<const ModelBase>& pModel);
// The predictions of the model for the active prediction set: NCError for
// a number without a model, an unfitted model or no predictions.
std::shared_ptr<const NCPredictions> GetPredictions(const ModelProject& project, int iModel);
// As GetPredictions, and they must be those of a PLS, OPLS or O2PLS model.
std::shared_ptr<const PredictivePredictions> GetPredictictivePredictions(const ModelProject& project, int iModel);
} // namespace GenVarModels

// Reads one vector of a model into a formula column through the reader of
// the formula's project; false after a report. Without a project or a
// reader: Exception "The vectors of model {1} cannot be used in formulas."
// for the caller to report.
bool GetFloatVectorFromModel(VecSpecStruct* spec, float* column, const char* szName, void* scanner);
