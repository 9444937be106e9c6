// The rules the prediction-set result functions of the C interface share:
// the prediction handle and its model, the model-kind checks, and the
// selections of terms and observations. Every check throws
// KRErrorException with the interface's code (and, where the caller needs
// it, a text); nothing here changes the prediction, its model or project.
#pragma once

#include <memory>
#include <utility>

#include "CInterface/KRTypes.h"
#include "handles/InternalHelpFunctions.h"
#include "nc/dataset/VarObsInfo.h"

class ColumnTerms;
class GetProjectData;
class KRModel;
class KRPrediction;
class KRXProject;
class ModelInfo;
class NCPredictions;

// One call on a prediction handle: the prediction, its model handle and the
// model's descriptor, looked up once.
struct KRPredictionCall
{
    KRPrediction* mpPrediction;
    KRModel* mpModel;
    std::shared_ptr<const ModelInfo> mpInfo;

    int Model() const;
    // The descriptor's component count A (predictive, plus the X-side
    // orthogonal ones for the OPLS kind of releases before 12).
    int Components() const;
    unsigned int Type() const;
    const std::shared_ptr<const NCPredictions>& Predictions() const;
    const KRXProject& Project() const;
};

// 15 unless the handle is a live prediction; 14 when its model's
// descriptor is gone.
KRPredictionCall CheckPredictionCall(KR_Prediction hPrediction);

// The result accessor over the prediction's own results, once every
// argument of the member passed; a null result slot is refused first (8).
// A prediction without results (rows its model's pipe refused) is refused
// too: the accessor would read the project's own prediction set instead.
GetProjectData PredictionAccessor(const KRPredictionCall& call, const KR_VectorData* pTable);

// Model-kind checks on the combined type (code only): 18 unless the model
// predicts Y (PLS, OPLS, O2PLS); 20 unless it is a class or discriminant
// model; 21 unless it is of the OPLS family.
void RequirePredictiveModel(const ModelInfo& info);
void RequireClassOrDAModel(const ModelInfo& info);
void RequireOPLSModel(const ModelInfo& info);
bool IsOPLS(const ModelInfo& info);
// The component rule of a member: for the OPLS family the last predictive
// component A only (25 for 0 where not allowed, 27/28 otherwise), for other
// models 1..A or 0..A (25, 26).
void CheckComponentRule(const KRPredictionCall& call, int iComponent, bool bZeroForOPLS, bool bZeroForOthers);
// The components a T2 range may span: predictive plus X-side orthogonal for
// the OPLS family, else A.
int GetNumT2RangeComponents(const ModelInfo& info);
// The range of a T2 function after its checks, last -1 the last of the
// nRange components a range may span: the OPLS family 1..nRange only (25
// with szOPLS), others both ends in 1..nComponents (25, 26).
std::pair<int, int> CheckedT2Range(bool bOPLS, int nRange, int nComponents, int iFirst, int iLast, const char* szOPLS);

// The caller's selection of the model's X terms (iType 0) or Y terms (any
// other type), copied in the caller's order: null for no selection (null
// address, null handle or empty vector). 15 for a slot that holds no live
// integer vector; 8 with "The request is for column term {1}, but the model
// has only {2} column terms" for an index outside 1..count. A repeated
// index selects its term once, unless eRepeats keeps it at each selection.
std::unique_ptr<ColumnTerms> GetColumnTerms(KR_IntVector* pSlot, const KRModel& model, int iType,
                                            TermRepeats eRepeats = TermRepeats::Once);
// One term by the same rule.
std::unique_ptr<ColumnTerms> GetColumnTerm(int iIndex, const KRModel& model, int iType);

// The caller's selection of the prediction's observations: null for all.
// 22 "Unable to get the predictionset." without results; 44 "The
// predictionset doesn't have any observations." when there are none (also
// without a selection); 8 "The request is for observation index {1}, but
// the predictionset has only {2} observations" for an index outside 1..n;
// 15 for a slot without a live integer vector. Repeats are kept.
std::unique_ptr<ObservationInfoVector> GetObservationPSList(const KRPredictionCall& call, KR_IntVector* pSlot);
// The caller's selection of the model's workset observations, by the same
// rules: null for all; 8 "The request is for observation index {1}, but the
// model has only {2} observations" for an index outside 1..n; 15 for a slot
// without a live integer vector. Repeats are kept.
std::unique_ptr<ObservationInfoVector> GetObservationList(KR_IntVector* pSlot, const KRModel& model);
