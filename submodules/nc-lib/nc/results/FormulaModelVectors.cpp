/*
 * Turns a request for one model vector, held in a VecSpecStruct, into values in the caller's float
 * column. Reader looks up the project and the model, checks the component numbers and the vector
 * code, and fills in a default component range before a Request is built. Request then fetches the
 * sources that vector needs, gets a matrix through GetProjectDataMatrix or from the model itself,
 * and hands one row or column of it to FillVector with the source's observations and the target
 * observations. Refusals travel as a thrown Refused and end as a message or in silence; other
 * exceptions go to yyerror, and both make the read return false.
 */
#include "nc/results/FormulaModelVectors.h"

#include <algorithm>
#include <list>
#include <locale>

#include "utl/UserComm.h"

#include "nc/genvar/GenVarDetail.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace
{
using Matrix = NCDataMatrix<float>;
using TS = TriState::State;
constexpr TS kNo = TriState::No;
constexpr TS kYes = TriState::Yes;
constexpr TS kDefault = TriState::Default;
// A bit mask for meModelType: 0x1e has bits 1 to 4 set, and a model type with at least one of them
// passes the test in GetFloatVectorFromModel.
constexpr int kPredictiveKinds = 0x1e;

void Inform(const ExceptionMessage& message)
{
    // Without a registered UserComm the message is dropped, so the false returned by the reader is
    // then the only sign of a refusal.
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->InformUser(UserCommMessage(message),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Generate Variables")), 0);
}

// Not a vector the request can name: refused before anything is read.
struct Refused
{
    // Null means refuse without a message. A text containing {1} is completed with the requested
    // component by the handler in GetFloatVectorFromModel. The pointer is not owned; the throws
    // here pass string literals, which outlive the unwinding.
    const char* mszText;
};

// One request being read: the sources are fetched as the vector needs them.
class Request
{
public:
    // The spec is copied, so it must be final before construction; the project and szName are only
    // referred to and must outlive the request.
    Request(const NCProject& project, std::shared_ptr<const ModelBase> pModel, const VecSpecStruct& spec,
            const char* szName)
        : mrProject(project), mAccess(project, nullptr, false), mpModel(std::move(pModel)), mSpec(spec), mszName(szName)
    {}

    // Fetches on first use and keeps the result in mpProjection. The call matters even when its
    // return value is ignored: From() passes on the cached pointers as they stand, so a case in
    // Read calls the accessor before it asks for a matrix. The three accessors below work the same
    // way.
    const ProjectionModel& Projection()
    {
        if (!mpProjection)
            mpProjection = GenVarModels::AsProjectionModel(mpModel);
        return *mpProjection;
    }
    const PredictiveModel& Predictive()
    {
        if (!mpPredictive)
            mpPredictive = GenVarModels::GetPredictiveModel(mpModel);
        return *mpPredictive;
    }
    const NCPredictions& Predictions()
    {
        // Prediction sets are looked up in the project by model number, whereas the two accessors
        // above derive their object from the model already held.
        if (!mpPredictions)
            mpPredictions = GenVarModels::GetPredictions(mrProject, mSpec.miModel);
        return *mpPredictions;
    }
    const PredictivePredictions& PredictivePS()
    {
        if (!mpPredictivePS)
            mpPredictivePS = GenVarModels::GetPredictictivePredictions(mrProject, mSpec.miModel);
        return *mpPredictivePS;
    }

    // Y-term rule: the index must be above the X terms.
    void RequireY(const char* szVector) const
    {
        // Terms are numbered from 1 with the X terms first: with 5 X terms, index 5 is refused and
        // index 6 is the first Y term.
        if (mSpec.miIndex <= mpModel->SizeXTerms())
            throw NCError(ExceptionMessage("{1} is only available for Y-variables.") % szVector);
    }
    // Gives the 1-based position among the Y terms: with 5 X terms, index 7 gives 2. For an X
    // index the result is 0 or less, which Term treats as outside the terms.
    int YIndex() const { return mSpec.miIndex - mpModel->SizeXTerms(); }
    bool IsX() const { return mSpec.miIndex <= mpModel->SizeXTerms(); }

    // Reads the vector: the matrix, its observations and its layout.
    void Read(float* column, const ObservationInfoVector& targets);

private:
    void Rows(const Matrix& m, int row, const ObservationInfoVector& obs, float* column,
              const ObservationInfoVector& targets) const
    {
        // The last argument tells FillVector which way the vector lies: false here for a row with
        // one column per observation, true in Columns for a column with one row per observation.
        GenVarModels::FillVector(m, row, column, obs, targets, mszName, false);
    }
    void Columns(const Matrix& m, int col, const ObservationInfoVector& obs, float* column,
                 const ObservationInfoVector& targets) const
    {
        GenVarModels::FillVector(m, col, column, obs, targets, mszName, true);
    }
    // The catalogue's rows over the sources fetched here: each source is
    // given, so the matrix layer looks nothing up again.
    ResultCatalogue::DistanceFrom From() { return {mpProjection, mpPredictive, mpPredictions, mpPredictivePS}; }
    Matrix Distance(ResultCatalogue::Distance e, int a)
    {
        // The list holds just the requested component, which is why callers read row 1 of the
        // result and not row a. Observation passes no such list, and its callers read row a.
        const std::list<int> comps{a};
        return *mAccess.GetDistanceMatrix(e, mSpec.miModel, &comps, kDefault, kDefault, From());
    }
    Matrix Observation(ResultCatalogue::Observation e, const ResultCatalogue::Model& model,
                       const ResultCatalogue::PredictionSource& source)
    {
        return *mAccess.GetObservationMatrix(e, mSpec.miModel, nullptr, model, source);
    }
    // The row of the request's Y term (one column per observation) read
    // through a list of that term alone; rRow is the row to read. An index
    // beyond the Y terms reads every term, so that the copy refuses it as
    // beyond the rows.
    Matrix Term(ResultCatalogue::Term e, int a, TS eUnscaled, TS eBackTransformed, int& rRow)
    {
        // The catalogue row says whether the values come from the prediction set or the model, and
        // the Y terms must be taken from that same source for the position to fit.
        const bool bSet = ResultCatalogue::Row(e).eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
        const ColumnTerms* pYTerms = bSet ? PredictivePS().GetYTerms() : Predictive().GetYTerms();
        ColumnTerms one;
        const bool bOne = pYTerms && YIndex() >= 1 && YIndex() <= pYTerms->Size();
        if (bOne)
            one.AppendTerm((*pYTerms)[YIndex()]);
        // With 3 Y terms, position 2 gives a one-term list and row 1; position 5 gives no list and
        // row 5, which the 3-row matrix cannot satisfy.
        rRow = bOne ? 1 : YIndex();
        // The matrix is copied out by the dereference, so the result does not depend on the local
        // term list, which ends with this call.
        return *mAccess.GetTermMatrix(e, mSpec.miModel, a, eUnscaled, eBackTransformed, bOne ? &one : nullptr, -1.0f,
                                      From());
    }
    void TermRow(ResultCatalogue::Term e, int a, TS eUnscaled, TS eBackTransformed, const ObservationInfoVector& obs,
                 float* column, const ObservationInfoVector& targets)
    {
        int row = 0;
        // Term sets row as it runs, so it has to finish before Rows reads that value; joining the
        // two calls into one expression would leave the order open.
        const Matrix m = Term(e, a, eUnscaled, eBackTransformed, row);
        Rows(m, row, obs, column, targets);
    }
    // The residuals of term k (1-based among the row's X or Y terms of the
    // source), one row per term, read through a list of that term alone. An
    // index outside the terms reads every term, so that the copy refuses it
    // as outside the rows.
    void ResidualRow(ResultCatalogue::Residual e, int a, int k, bool bUnscaled, TS eStandardised,
                     const ObservationInfoVector& obs, float* column, const ObservationInfoVector& targets)
    {
        const ResultCatalogue::ResidualRow& row = ResultCatalogue::Row(e);
        // A snapshot of the cached sources: the caller must have fetched the one this residual
        // needs, since both the term list and the matrix are taken from it.
        const ResultCatalogue::DistanceFrom from = From();
        const ColumnTerms* pTerms = row.getTerms(from);
        ColumnTerms one;
        const bool bOne = pTerms && k >= 1 && k <= pTerms->Size();
        if (bOne)
            one.AppendTerm((*pTerms)[k]);
        // bUnscaled is passed twice because unscaling and back-transforming are switched together
        // for residuals.
        const auto pValues = mAccess.GetResidualMatrix(e, mSpec.miModel, a, bUnscaled, bUnscaled, bOne ? &one : nullptr,
                                                       eStandardised, from);
        Rows(*pValues, bOne ? 1 : k, obs, column, targets);
    }
    // The (unscale and back-transform, standardise) pair of a residual
    // vector; refused for another element type.
    std::pair<bool, TS> ResidualForm() const
    {
        const bool bSc = mSpec.meElmType == ceScaled;
        const bool bSt = mSpec.meElmType == ceStandardized;
        if (!bSc && !bSt && mSpec.meElmType != ceUnscaled)
            throw Refused{"Unknown data type"};
        // Scaled gives {false, kNo}, unscaled {true, kNo} and standardised {false, kYes};
        // unscaling and standardising are never both asked for here.
        return {!bSc && !bSt, bSt ? kYes : kNo};
    }
    // The (unscale, back-transform) pair of the predicted Y; refused for
    // standardised values.
    std::pair<TS, TS> PredictedForm() const
    {
        // Both flags are given explicitly as kNo or kYes, so the result follows the requested
        // element type and not the kDefault setting that the standard error vectors use.
        if (mSpec.meElmType == ceScaled)
            return {kNo, kNo};
        if (mSpec.meElmType == ceUnscaled)
            return {kYes, kYes};
        throw Refused{"Unknown data type"};
    }

    const NCProject& mrProject;
    const GetProjectDataMatrix mAccess;
    // Shared ownership keeps the model alive for as long as the request reads from it, including
    // the observation vector that Read holds by reference.
    std::shared_ptr<const ModelBase> mpModel;
    const VecSpecStruct mSpec;
    const char* mszName;
    // This pointer and the three after it stay empty until their accessor runs; an empty one
    // reaches the matrix layer through From() as a source not given.
    std::shared_ptr<const ProjectionModel> mpProjection;
    std::shared_ptr<const PredictiveModel> mpPredictive;
    std::shared_ptr<const NCPredictions> mpPredictions;
    std::shared_ptr<const PredictivePredictions> mpPredictivePS;
};

// Each case follows the same order: check the term and element type, fetch the source, get the
// matrix, copy one vector. The observation list must belong to the source of the matrix: the
// model's own for model vectors, the prediction set's for the PS vectors. Otherwise values would
// be paired with the wrong observations.
void Request::Read(float* column, const ObservationInfoVector& targets)
{
    const int a = mSpec.miComp;
    const int k = mSpec.miIndex;
    const ObservationInfoVector& own = mpModel->GetObservationInfoVector();
    switch (mSpec.meVecType) {
    case ceVar:
        // Only scaled and standardised values get past this test; every other element type is
        // refused.
        if (mSpec.meElmType == ceUnscaled || (mSpec.meElmType != ceScaled && mSpec.meElmType != ceStandardized))
            throw Refused{"Unknown data type"};
        if (IsX()) {
            const bool bSt = mSpec.meElmType == ceStandardized;
            Columns(mpModel->GetXVariables(bSt, bSt, bSt ? kYes : kNo, kNo), k, own, column, targets);
        } else {
            // The Y values are the Y residuals after no component.
            const bool bSt = mSpec.meElmType == ceStandardized;
            // Called for its effect on mpPredictive, from which ResidualRow takes the Y terms.
            Predictive();
            // Component 0 asks for the residuals with nothing yet explained. A standardised
            // request also sets the unscale flag here, unlike the pair ResidualForm returns for
            // ceVarRes.
            ResidualRow(ResultCatalogue::Residual::YVarRes, 0, YIndex(), bSt, bSt ? kYes : kNo, own, column, targets);
        }
        return;
    case ceSErrLPS:
    case ceSErrUPS: {
        RequireY(mSpec.meVecType == ceSErrLPS ? "SErrLPS" : "SErrUPS");
        const PredictivePredictions& p = PredictivePS();
        // The component count comes from the prediction set; the requested component a plays no
        // part in this vector, nor in ceVarPredPS or the DModX, DModY, PModX and PModY vectors of
        // the prediction set.
        TermRow(mSpec.meVecType == ceSErrLPS ? ResultCatalogue::Term::SerrLPS : ResultCatalogue::Term::SerrUPS,
                p.GetComponents(), kDefault, kDefault, p.GetObservationInfoVector(), column, targets);
        return;
    }
    case ceVarPredPS: {
        RequireY("VarPredPS");
        const auto form = PredictedForm();
        const PredictivePredictions& p = PredictivePS();
        TermRow(ResultCatalogue::Term::YPredPS, p.GetComponents(), form.first, form.second,
                p.GetObservationInfoVector(), column, targets);
        return;
    }
    case ceDModX:
        Projection();
        Rows(Distance(ResultCatalogue::Distance::DModX, a), 1, own, column, targets);
        return;
    case ceDModY:
        Predictive();
        Rows(Distance(ResultCatalogue::Distance::DModY, a), 1, own, column, targets);
        return;
    case ceOLevX:
        Projection();
        // No component list is given, so the row is picked by component number: a is both the
        // component and the 1-based row.
        Rows(Observation(ResultCatalogue::Observation::OLevX, {mpProjection, {}, {}}, {}), a, own, column, targets);
        return;
    case ceOLevY:
        Predictive();
        Rows(Observation(ResultCatalogue::Observation::OLevY, {{}, mpPredictive, {}}, {}), a, own, column, targets);
        return;
    case cePModX:
        Projection();
        Rows(Distance(ResultCatalogue::Distance::PModX, a), 1, own, column, targets);
        return;
    case cePModY:
        Predictive();
        Rows(Distance(ResultCatalogue::Distance::PModY, a), 1, own, column, targets);
        return;
    case ceT:
        // A model outside the projection family (MOCA) has scores of its own.
        if (const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(mpModel))
            Rows(Observation(ResultCatalogue::Observation::T, {pProjection, {}, {}}, {}), a, own, column, targets);
        else
            Rows(mpModel->GetT(), a, own, column, targets);
        return;
    case ceT2:
        Projection();
        Rows(Distance(ResultCatalogue::Distance::T2, a), 1, own, column, targets);
        return;
    case ceU:
        // U is read straight from the predictive model, without the matrix layer.
        Rows(Predictive().GetU(), a, own, column, targets);
        return;
    case ceTPS:
        Predictions();
        Rows(Observation(ResultCatalogue::Observation::TPS, {}, {mpPredictions, {}}), a,
             mpPredictions->GetObservationInfoVector(), column, targets);
        return;
    case ceT2PS:
        Predictions();
        Rows(Distance(ResultCatalogue::Distance::T2PS, a), 1, mpPredictions->GetObservationInfoVector(), column,
             targets);
        return;
    case ceSerrL:
    case ceSerrU: {
        RequireY(mSpec.meVecType == ceSerrL ? "SerrL" : "SerrU");
        TermRow(mSpec.meVecType == ceSerrL ? ResultCatalogue::Term::SerrL : ResultCatalogue::Term::SerrU, a, kDefault,
                kDefault, own, column, targets);
        return;
    }
    case ceVarPred: {
        RequireY("VarPred");
        const auto form = PredictedForm();
        TermRow(ResultCatalogue::Term::YPred, a, form.first, form.second, own, column, targets);
        return;
    }
    case ceVarRes: {
        const auto form = ResidualForm();
        if (IsX()) {
            Projection();
            ResidualRow(ResultCatalogue::Residual::XVarRes, a, k, form.first, form.second, own, column, targets);
        } else {
            Predictive();
            ResidualRow(ResultCatalogue::Residual::YVarRes, a, YIndex(), form.first, form.second, own, column, targets);
        }
        return;
    }
    case ceVarResPS: {
        const auto form = ResidualForm();
        const NCPredictions& p = Predictions();
        // The split between X and Y uses the prediction set's own X term count, not the model's.
        // With 4 X terms in the set, k = 6 reads Y term 2.
        if (k <= p.SizeXTerms()) {
            ResidualRow(ResultCatalogue::Residual::XVarResPS, a, k, form.first, form.second,
                        p.GetObservationInfoVector(), column, targets);
        } else {
            // Fetched only on the Y branch, so an X residual can be read without asking for a
            // predictive prediction set.
            PredictivePS();
            ResidualRow(ResultCatalogue::Residual::YVarResPS, a, k - p.SizeXTerms(), form.first, form.second,
                        p.GetObservationInfoVector(), column, targets);
        }
        return;
    }
    case ceDModXPS: {
        const NCPredictions& p = Predictions();
        Rows(Distance(ResultCatalogue::Distance::DModXPS, p.GetComponents()), 1, p.GetObservationInfoVector(), column,
             targets);
        return;
    }
    case ceDModYPS: {
        const PredictivePredictions& p = PredictivePS();
        Rows(Distance(ResultCatalogue::Distance::DModYPS, p.GetComponents()), 1, p.GetObservationInfoVector(), column,
             targets);
        return;
    }
    case cePModXPS: {
        const NCPredictions& p = Predictions();
        Rows(Distance(ResultCatalogue::Distance::PModXPS, p.GetComponents()), 1, p.GetObservationInfoVector(), column,
             targets);
        return;
    }
    case cePModYPS: {
        const PredictivePredictions& p = PredictivePS();
        Rows(Distance(ResultCatalogue::Distance::PModYPS, p.GetComponents()), 1, p.GetObservationInfoVector(), column,
             targets);
        return;
    }
    case ceT2Range: {
        Projection();
        // The range runs from miComp to miLastComp and yields a single row. When both were
        // negative in the request, GetFloatVectorFromModel has already replaced them with the full
        // range.
        const auto pValues = mAccess.GetT2RangeMatrix(mSpec.miModel, a, mSpec.miLastComp, mpProjection);
        // No matrix for this range makes the read fail without a message.
        if (!pValues)
            throw Refused{nullptr};
        Rows(*pValues, 1, own, column, targets);
        return;
    }
    case ceT2RangePS: {
        Predictions();
        const auto pValues = mAccess.GetT2RangePSMatrix(mSpec.miModel, a, mSpec.miLastComp, mpPredictions);
        if (!pValues)
            throw Refused{nullptr};
        Rows(*pValues, 1, mpPredictions->GetObservationInfoVector(), column, targets);
        return;
    }
    case ceTo:
    case ceUo: {
        // The cast decides whether the orthogonal vectors exist at all; the typed pointer is then
        // passed on as the third model source.
        const auto pO2 = std::dynamic_pointer_cast<const NCO2PLSModel>(mpModel);
        if (!pO2)
            throw Exception(ExceptionMessage("Model {1} is not an O2PLS model.") % mpModel->GetModelNumber());
        Rows(Observation(mSpec.meVecType == ceTo ? ResultCatalogue::Observation::To : ResultCatalogue::Observation::Uo,
                         {{}, {}, pO2}, {}),
             a, own, column, targets);
        return;
    }
    case ceToPS: {
        Predictions();
        // The same prediction set seen as its O2PLS type; it has to be fetched first, as the cast
        // starts from the cached pointer.
        const auto pO2 = std::dynamic_pointer_cast<const NCO2PLSPredictions>(mpPredictions);
        if (!pO2)
            throw Exception(ExceptionMessage("Model {1} is not an O2PLS model.") % mpPredictions->GetModelNumber());
        Rows(Observation(ResultCatalogue::Observation::ToPS, {}, {{}, pO2}), a, pO2->GetObservationInfoVector(), column,
             targets);
        return;
    }
    default:
        throw Refused{"Unknown data type"};
    }
}

// Holds no data of its own: everything a read needs arrives as arguments, and per-request state
// lives in a Request on the stack.
class Reader : public GenVarModelReader
{
public:
    bool GetFloatVectorFromModel(VecSpecStruct& spec, float* column, const char* szName, void* scanner) const override;
    std::shared_ptr<const NCPredictions> GetActivePredictions(const ModelProject& project, int iModel) const override
    {
        const auto* pProject = dynamic_cast<const NCProject*>(&project);
        // A project of another type gives null, the same answer type as a lookup, whereas
        // GetPredictedY throws for it.
        return pProject ? pProject->GetPredictions(iModel, false) : nullptr;
    }
    Matrix GetPredictedY(const ModelProject& project, int iModel, int iComponents,
                         std::shared_ptr<const PredictiveModel> pModel,
                         std::shared_ptr<const PredictivePredictions> pSet) const override
    {
        const auto* pProject = dynamic_cast<const NCProject*>(&project);
        if (!pProject)
            throw Exception(ExceptionMessage("The vectors of model {1} cannot be used in formulas.") % iModel);
        const GetProjectDataMatrix access(*pProject, nullptr, false);
        // A given prediction set selects the predicted values of that set, otherwise the model's
        // are used. The choice must be made before pSet is moved into the call below.
        const auto e = pSet ? ResultCatalogue::Term::YPredPS : ResultCatalogue::Term::YPred;
        // The null term list asks for all Y terms, and both flags are kYes, so the values come
        // back unscaled and back-transformed.
        return *access.GetTermMatrix(e, iModel, iComponents, kYes, kYes, nullptr, -1.0f,
                                     {{}, std::move(pModel), {}, std::move(pSet)});
    }
};

bool IsValidCode(int code)
{
    // Codes 0 to 33 are accepted except 28: 27 and 29 pass, 28 and 34 do not.
    return code >= 0 && code <= 33 && code != 28;
}

// The checks run from the general to the specific, and later ones rely on earlier ones: the model
// must exist before its components are counted. The spec belongs to the caller and may be changed
// here, when a default range is filled in.
bool Reader::GetFloatVectorFromModel(VecSpecStruct& spec, float* column, const char* szName, void* scanner) const
{
    const VariableSource* pSource = GenVarDetail::Source(scanner);
    // A null source and a project that is not an NCProject both end as a null pProject, so one
    // test covers the two, and pSource is known to be non-null after it.
    const auto pProject = pSource ? std::dynamic_pointer_cast<const NCProject>(pSource->GetProject()) : nullptr;
    if (!pProject) {
        Inform(ExceptionMessage("Invalid project."));
        return false;
    }
    const auto pModel = GenVarModels::FindModel(*pProject, spec.miModel);
    if (!pModel) {
        Inform(ExceptionMessage("Incorrect model number ({1}).") % spec.miModel);
        return false;
    }
    if (!pProject->IsModelFitted(spec.miModel)) {
        Inform(ExceptionMessage("The model number {1} is unfitted.") % spec.miModel);
        return false;
    }
    const int code = spec.meVecType;
    const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(pModel.get());
    // The highest component number the request may name; the orthogonal vectors below replace it
    // with their own count.
    int A = pModel->GetComponents();
    if (code == ceTo || code == ceUo || code == ceToPS) {
        if (!pO2) {
            Inform(ExceptionMessage("Model {1} is not an O2PLS model.") % pModel->GetModelNumber());
            return false;
        }
        // Uo is counted on the Y side, To and ToPS on the X side. A model with 2 X-side and 1
        // Y-side orthogonal components accepts To up to 2 but Uo only up to 1.
        A = code == ceUo ? pO2->GetYSideOrthogonalComponents() : pO2->GetXSideOrthogonalComponents();
    }
    const bool bRange = code == ceT2Range || code == ceT2RangePS;
    // Two negative ends mean no range was named, and the whole range is used: 3 components plus 2
    // X-side orthogonal ones give 1 to 5. This branch skips the limit check. If only one end is
    // negative, the check below refuses it.
    if (bRange && spec.miComp < 0 && spec.miLastComp < 0) {
        spec.miComp = 1;
        spec.miLastComp = pModel->GetComponents() + (pO2 ? pO2->GetXSideOrthogonalComponents() : 0);
    } else {
        const int a = spec.miComp;
        const int b = spec.miLastComp;
        if (a > A || b > A || a < 0 || b < 0) {
            // Names the number at fault: with A = 3, the pair 2 and 5 reports 5, and the pair -1
            // and 2 reports -1.
            Inform(ExceptionMessage("Incorrect component number ({1}).") %
                   (a > A || b > A ? std::max(a, b) : std::min(a, b)));
            return false;
        }
    }
    if (!IsValidCode(code)) {
        Inform(ExceptionMessage("Unknown data type"));
        return false;
    }
    // A range test on the enumerators, so it depends on the refused kinds staying next to each
    // other in the enumeration.
    if (code >= ceS2OX && code <= ceSSOY) {
        Inform(ExceptionMessage("Data type is not allowed"));
        return false;
    }
    try {
        const auto pInfo = pProject->GetModelInfo(spec.miModel);
        // Missing model information counts as not predictive.
        const bool bPredictiveKind = pInfo && (pInfo->meModelType & kPredictiveKinds) != 0;
        if (code == ceT2PS || (code == ceVarResPS && bPredictiveKind)) {
            const auto p = GenVarModels::GetPredictictivePredictions(*pProject, spec.miModel);
            // A prediction set has its own component count, so a number that passed the model's
            // limit above is tested again against the set.
            if (spec.miComp > p->GetComponents() || spec.miLastComp > p->GetComponents())
                throw Refused{"Incorrect component number ({1})."};
        }
        const bool bNeedsComponent = code == ceOLevX || code == ceOLevY || code == ceT || code == ceU ||
                                     code == ceTPS || code == ceSerrL || code == ceSerrU;
        // These vectors need at least one component: rows are counted from 1, so component 0 names
        // no row of the matrix. The refusal is silent.
        if (bNeedsComponent && (spec.miComp == 0 || pModel->GetComponents() == 0))
            throw Refused{nullptr};
        // Built after the spec has its final range, because Request keeps a copy, and inside the
        // try block so that failures while fetching sources reach the handlers below.
        Request request(*pProject, pModel, spec, szName);
        request.Read(column, *pSource->GetObservationInfoVector());
        return true;
    } catch (const Refused& r) {
        // Refused requests inform (with the component where the text names
        // one); a request without a text fails silently.
        if (r.mszText && std::string(r.mszText).find("{1}") != std::string::npos)
            Inform(ExceptionMessage(r.mszText) % spec.miComp);
        else if (r.mszText)
            Inform(ExceptionMessage(r.mszText));
    } catch (const Exception& e) {
        // Exceptions are reported through the parser's error routine with the scanner of this
        // formula, not through Inform, and none of the types caught here leaves the function.
        yyerror(scanner, e.Why(std::locale()));
    } catch (const std::exception& e) {
        yyerror(scanner, std::string(e.what()));
    }
    // Reached from each of the handlers; success has already returned inside the try block.
    return false;
}
} // namespace

std::shared_ptr<const GenVarModelReader> FormulaModelVectors::MakeReader()
{
    // Every call makes a new reader, which costs little as it carries no state; callers see only
    // the GenVarModelReader interface.
    return std::make_shared<const Reader>();
}
