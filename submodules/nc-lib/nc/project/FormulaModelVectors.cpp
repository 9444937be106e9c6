/*
 * Answers a formula's request for one vector of a fitted model, or of its predictions, by filling
 * a caller's float column. The reader checks project, model, component range and vector code in
 * turn, then builds a short-lived request object that picks the matrix for the code. That matrix
 * goes to GenVarModels::FillVector together with its own observation list and the target
 * observations. Failures come back as false: refusals go to the user or stay silent, while library
 * exceptions are reported through the parser's yyerror. One static reader is registered through
 * Install, which also runs when this code is loaded.
 */
#include "nc/project/FormulaModelVectors.h"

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
#include "nc/project/GetProjectDataMatrix.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"

namespace
{
using Matrix = NCDataMatrix<float>;
using TS = TriState::State;
constexpr TS kNo = TriState::No;
constexpr TS kYes = TriState::Yes;
constexpr TS kDefault = TriState::Default;
// Mask of bits 1 to 4 of meModelType. A model with at least one of them set has its ceVarResPS
// request checked against the component count of its predictive predictions.
constexpr int kPredictiveKinds = 0x1e;

// With no UserComm registered the message is dropped, so callers must still signal the failure
// through their return value.
void Inform(const ExceptionMessage& message)
{
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->InformUser(UserCommMessage(message),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Generate Variables")), 0);
}

// Wraps a vector as a matrix of one row, so per-observation vectors can take the same path as
// score matrices. Indices start at 1: a vector of 3 values fills m(1, 1) to m(1, 3).
Matrix SingleRow(const NCDataVector<float>& v)
{
    Matrix m(1, v.Size());
    for (int j = 1; j <= v.Size(); ++j)
        m(1, j, v[j]);
    return m;
}

// Not a vector the request can name: refused before anything is read.
struct Refused
{
    // Not owned: the throw sites pass string literals or null, so the pointer stays valid while
    // the stack unwinds.
    const char* mszText;
};

// One request being read: the sources are fetched as the vector needs them.
class Request
{
public:
    // The spec is copied, but the project is kept by reference and the name as a bare pointer, so
    // both must outlive the request.
    Request(const NCProject& project, std::shared_ptr<const ModelBase> pModel, const VecSpecStruct& spec,
            const char* szName)
        : mrProject(project), mpModel(std::move(pModel)), mSpec(spec), mszName(szName)
    {}

    // Fetched on the first call and kept in the member, so the returned reference stays valid as
    // long as the request. The three getters below work the same way.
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
    // Looked up by project and model number, unlike the two getters above, which derive their
    // object from the model already held.
    const NCPredictions& Predictions()
    {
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
        // With 5 X terms, index 5 still names an X variable and is refused, while 6 is the first Y
        // variable.
        if (mSpec.miIndex <= mpModel->SizeXTerms())
            throw NCError(ExceptionMessage("{1} is only available for Y-variables.") % szVector);
    }
    // One-based position among the Y terms: with 5 X terms, index 7 gives 2. Only meaningful once
    // IsX() is false or RequireY has passed.
    int YIndex() const { return mSpec.miIndex - mpModel->SizeXTerms(); }
    bool IsX() const { return mSpec.miIndex <= mpModel->SizeXTerms(); }

    // Reads the vector: the matrix, its observations and its layout.
    void Read(float* column, const ObservationInfoVector& targets);

private:
    // For matrices with one column per observation; row selects the component, or is 1 for a
    // wrapped vector.
    void Rows(const Matrix& m, int row, const ObservationInfoVector& obs, float* column,
              const ObservationInfoVector& targets) const
    {
        GenVarModels::FillVector(m, row, column, obs, targets, mszName, false);
    }
    // For matrices with one row per observation; col selects the variable. The final true tells
    // FillVector to read down a column instead of along a row.
    void Columns(const Matrix& m, int col, const ObservationInfoVector& obs, float* column,
                 const ObservationInfoVector& targets) const
    {
        GenVarModels::FillVector(m, col, column, obs, targets, mszName, true);
    }
    // The (unscale, back-transform) pair of the predicted Y; refused for
    // standardised values.
    std::pair<TS, TS> PredictedForm() const
    {
        // Both flags move together: scaled values are left as the model holds them, unscaled ones
        // are both unscaled and back-transformed.
        if (mSpec.meElmType == ceScaled)
            return {kNo, kNo};
        if (mSpec.meElmType == ceUnscaled)
            return {kYes, kYes};
        throw Refused{"Unknown data type"};
    }

    const NCProject& mrProject;
    std::shared_ptr<const ModelBase> mpModel;
    const VecSpecStruct mSpec;
    const char* mszName;
    // The four pointers below start empty and are filled on demand, so a vector that needs only
    // the model fetches no predictions.
    std::shared_ptr<const ProjectionModel> mpProjection;
    std::shared_ptr<const PredictiveModel> mpPredictive;
    std::shared_ptr<const NCPredictions> mpPredictions;
    std::shared_ptr<const PredictivePredictions> mpPredictivePS;
};

// Each case ends in one Rows or Columns call. The observation list must come from the same source
// as the matrix: the model's own list for fitted vectors, the predictions' list for the PS
// vectors. Mixing them would pair values with the wrong observations.
void Request::Read(float* column, const ObservationInfoVector& targets)
{
    const int a = mSpec.miComp;
    const int k = mSpec.miIndex;
    const ObservationInfoVector& own = mpModel->GetObservationInfoVector();
    switch (mSpec.meVecType) {
    case ceVar:
        // Scaled and standardised are the two forms that get through; unscaled is refused here,
        // although ceVarRes accepts it.
        if (mSpec.meElmType == ceUnscaled || (mSpec.meElmType != ceScaled && mSpec.meElmType != ceStandardized))
            throw Refused{"Unknown data type"};
        if (IsX()) {
            const bool bSt = mSpec.meElmType == ceStandardized;
            Columns(mpModel->GetXVariables(bSt, bSt, bSt ? kYes : kNo, kNo), k, own, column, targets);
        } else {
            const bool bSt = mSpec.meElmType == ceStandardized;
            // Y values are read as the residuals after 0 components, that is, before the model has
            // explained any part of them.
            Columns(Predictive().GetYResiduals(0, bSt, bSt, bSt ? kYes : kNo), YIndex(), own, column, targets);
        }
        return;
    case ceSErrLPS:
    case ceSErrUPS: {
        RequireY(mSpec.meVecType == ceSErrLPS ? "SErrLPS" : "SErrUPS");
        const PredictivePredictions& p = PredictivePS();
        // Uses the component count of the predictions, not the requested component; the other PS
        // cases that pass p.GetComponents() do the same.
        const auto v = mSpec.meVecType == ceSErrLPS ? p.GetSerrL(p.GetComponents(), YIndex(), kDefault, kDefault)
                                                    : p.GetSerrU(p.GetComponents(), YIndex(), kDefault, kDefault);
        Rows(SingleRow(v), 1, p.GetObservationInfoVector(), column, targets);
        return;
    }
    case ceVarPredPS: {
        RequireY("VarPredPS");
        const auto form = PredictedForm();
        const PredictivePredictions& p = PredictivePS();
        Columns(p.GetYPred(p.GetComponents(), form.first, form.second), YIndex(), p.GetObservationInfoVector(), column,
                targets);
        return;
    }
    case ceDModX:
        Rows(SingleRow(Projection().GetDModX(a, kDefault, kDefault)), 1, own, column, targets);
        return;
    case ceDModY:
        Rows(SingleRow(Predictive().GetDModY(a, kDefault)), 1, own, column, targets);
        return;
    case ceOLevX:
        // The component number is the row here. Rows start at 1, which is why the reader turns
        // component 0 away beforehand for this code.
        Rows(Projection().GetOLevX(), a, own, column, targets);
        return;
    case ceOLevY:
        Rows(Predictive().GetOLevY(), a, own, column, targets);
        return;
    case cePModX:
        Rows(SingleRow(Projection().GetPModX(a)), 1, own, column, targets);
        return;
    case cePModY:
        Rows(SingleRow(Predictive().GetPModY(a)), 1, own, column, targets);
        return;
    case ceT:
        Rows(mpModel->GetT(), a, own, column, targets);
        return;
    case ceT2:
        Rows(SingleRow(Projection().GetT2(a)), 1, own, column, targets);
        return;
    case ceU:
        Rows(Predictive().GetU(), a, own, column, targets);
        return;
    case ceTPS:
        Rows(Predictions().GetT(), a, Predictions().GetObservationInfoVector(), column, targets);
        return;
    case ceT2PS:
        Rows(SingleRow(Predictions().GetT2(a)), 1, Predictions().GetObservationInfoVector(), column, targets);
        return;
    case ceSerrL:
    case ceSerrU: {
        RequireY(mSpec.meVecType == ceSerrL ? "SerrL" : "SerrU");
        const auto v = mSpec.meVecType == ceSerrL ? Predictive().GetSerrL(a, YIndex(), kDefault, kDefault)
                                                  : Predictive().GetSerrU(a, YIndex(), kDefault, kDefault);
        Rows(SingleRow(v), 1, own, column, targets);
        return;
    }
    case ceVarPred: {
        RequireY("VarPred");
        const auto form = PredictedForm();
        Columns(Predictive().GetYPred(a, form.first, form.second), YIndex(), own, column, targets);
        return;
    }
    case ceVarRes: {
        const bool bSc = mSpec.meElmType == ceScaled;
        const bool bSt = mSpec.meElmType == ceStandardized;
        if (!bSc && !bSt && mSpec.meElmType != ceUnscaled)
            throw Refused{"Unknown data type"};
        // Unscaled sets the first two flags, standardised only the third, scaled none. This
        // differs from ceVar, where standardised sets all three.
        if (IsX())
            Columns(Projection().GetXResiduals(a, !bSc && !bSt, !bSc && !bSt, bSt ? kYes : kNo, kNo), k, own, column,
                    targets);
        else
            Columns(Predictive().GetYResiduals(a, !bSc && !bSt, !bSc && !bSt, bSt ? kYes : kNo), YIndex(), own, column,
                    targets);
        return;
    }
    case ceVarResPS: {
        const bool bSc = mSpec.meElmType == ceScaled;
        const bool bSt = mSpec.meElmType == ceStandardized;
        if (!bSc && !bSt && mSpec.meElmType != ceUnscaled)
            throw Refused{"Unknown data type"};
        const NCPredictions& p = Predictions();
        // The split between X and Y follows the predictions' own X term count, so YIndex(), which
        // uses the model's, does not fit here. With 4 X terms in the predictions, index 6 reads Y
        // column 2.
        if (k <= p.SizeXTerms())
            Columns(p.GetXResiduals(a, !bSc && !bSt, !bSc && !bSt, bSt ? kYes : kNo), k, p.GetObservationInfoVector(),
                    column, targets);
        else
            Columns(PredictivePS().GetYResiduals(a, !bSc && !bSt, !bSc && !bSt, bSt ? kYes : kNo), k - p.SizeXTerms(),
                    p.GetObservationInfoVector(), column, targets);
        return;
    }
    case ceDModXPS: {
        const NCPredictions& p = Predictions();
        Rows(SingleRow(p.GetDModX(p.GetComponents(), kDefault, kDefault)), 1, p.GetObservationInfoVector(), column,
             targets);
        return;
    }
    case ceDModYPS: {
        const PredictivePredictions& p = PredictivePS();
        Rows(SingleRow(p.GetDModY(p.GetComponents(), kDefault)), 1, p.GetObservationInfoVector(), column, targets);
        return;
    }
    case cePModXPS: {
        const NCPredictions& p = Predictions();
        Rows(SingleRow(p.GetPModX(p.GetComponents())), 1, p.GetObservationInfoVector(), column, targets);
        return;
    }
    case cePModYPS: {
        const PredictivePredictions& p = PredictivePS();
        Rows(SingleRow(p.GetPModY(p.GetComponents())), 1, p.GetObservationInfoVector(), column, targets);
        return;
    }
    case ceT2Range: {
        // Called for its side effect: it fills mpProjection, which is handed over below and would
        // otherwise still be null.
        Projection();
        const GetProjectDataMatrix access(mrProject, nullptr, false);
        const auto pValues = access.GetT2RangeMatrix(mSpec.miModel, a, mSpec.miLastComp, mpProjection);
        // No matrix for the range makes the request fail without a message.
        if (!pValues)
            throw Refused{nullptr};
        Rows(*pValues, 1, own, column, targets);
        return;
    }
    case ceT2RangePS: {
        // Fills mpPredictions, which is passed on and dereferenced below.
        Predictions();
        const GetProjectDataMatrix access(mrProject, nullptr, false);
        const auto pValues = access.GetT2RangePSMatrix(mSpec.miModel, a, mSpec.miLastComp, mpPredictions);
        if (!pValues)
            throw Refused{nullptr};
        Rows(*pValues, 1, mpPredictions->GetObservationInfoVector(), column, targets);
        return;
    }
    case ceTo:
    case ceUo: {
        const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(mpModel.get());
        if (!pO2)
            throw Exception(ExceptionMessage("Model {1} is not an O2PLS model.") % mpModel->GetModelNumber());
        Rows(mSpec.meVecType == ceTo ? pO2->GetTo() : pO2->GetUo(), a, own, column, targets);
        return;
    }
    case ceToPS: {
        // The cast tests the predictions object, whereas the reader's earlier check tested the
        // model.
        const auto* pO2 = dynamic_cast<const NCO2PLSPredictions*>(&Predictions());
        if (!pO2)
            throw Exception(ExceptionMessage("Model {1} is not an O2PLS model.") % Predictions().GetModelNumber());
        Rows(pO2->GetTo(), a, pO2->GetObservationInfoVector(), column, targets);
        return;
    }
    default:
        // Reached by codes that pass the reader's checks but have no case above.
        throw Refused{"Unknown data type"};
    }
}

// Holds no data; each call builds its own Request, so nothing fetched for one vector is carried
// over to the next.
class Reader : public GenVarModelReader
{
public:
    bool GetFloatVectorFromModel(VecSpecStruct& spec, float* column, const char* szName, void* scanner) const override;
    std::shared_ptr<const NCPredictions> GetActivePredictions(const ModelProject& project, int iModel) const override
    {
        // A project of another type yields null instead of an error.
        const auto* pProject = dynamic_cast<const NCProject*>(&project);
        return pProject ? pProject->GetPredictions(iModel, false) : nullptr;
    }
};

bool IsValidCode(int code)
{
    // For example, 27 and 33 pass, while 28 and 34 do not.
    return code >= 0 && code <= 33 && code != 28;
}

// Returns true only after the column has been read. The spec is also an output: a defaulted
// component range is written back and stays there even if the read then fails.
bool Reader::GetFloatVectorFromModel(VecSpecStruct& spec, float* column, const char* szName, void* scanner) const
{
    const VariableSource* pSource = GenVarDetail::Source(scanner);
    // A null source and a project of another type both end as a null pProject, so one test covers
    // them. It also makes the later use of pSource valid.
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
    // Upper limit for the requested components; replaced below for the orthogonal vectors, which
    // are counted separately.
    int A = pModel->GetComponents();
    if (code == ceTo || code == ceUo || code == ceToPS) {
        if (!pO2) {
            Inform(ExceptionMessage("Model {1} is not an O2PLS model.") % pModel->GetModelNumber());
            return false;
        }
        // With 3 components in GetComponents() but 1 X-side orthogonal one, ceT accepts component
        // 2 while ceTo refuses it.
        A = code == ceUo ? pO2->GetYSideOrthogonalComponents() : pO2->GetXSideOrthogonalComponents();
    }
    const bool bRange = code == ceT2Range || code == ceT2RangePS;
    // Two negative numbers mean the whole range. With 2 components and 1 X-side orthogonal one,
    // the range becomes 1 to 3. That end can exceed A, so the defaults bypass the check in the
    // other branch.
    if (bRange && spec.miComp < 0 && spec.miLastComp < 0) {
        spec.miComp = 1;
        spec.miLastComp = pModel->GetComponents() + (pO2 ? pO2->GetXSideOrthogonalComponents() : 0);
    } else {
        const int a = spec.miComp;
        const int b = spec.miLastComp;
        if (a > A || b > A || a < 0 || b < 0) {
            // Names the number at fault: with A = 3, components 2 and 5 report 5, while -1 and 2
            // report -1. Zero passes here.
            Inform(ExceptionMessage("Incorrect component number ({1}).") %
                   (a > A || b > A ? std::max(a, b) : std::min(a, b)));
            return false;
        }
    }
    // Runs after the component check, so an unknown code with a bad component is reported as a
    // component error.
    if (!IsValidCode(code)) {
        Inform(ExceptionMessage("Unknown data type"));
        return false;
    }
    // Compares by position in the enumeration, so codes inserted between these two are refused as
    // well.
    if (code >= ceS2OX && code <= ceSSOY) {
        Inform(ExceptionMessage("Data type is not allowed"));
        return false;
    }
    try {
        const auto pInfo = pProject->GetModelInfo(spec.miModel);
        // A null pInfo counts as not predictive, which skips the extra check for ceVarResPS.
        const bool bPredictiveKind = pInfo && (pInfo->meModelType & kPredictiveKinds) != 0;
        if (code == ceT2PS || (code == ceVarResPS && bPredictiveKind)) {
            const auto p = GenVarModels::GetPredictictivePredictions(*pProject, spec.miModel);
            // The predictions have their own component count, so passing the check against A is
            // not enough for these codes.
            if (spec.miComp > p->GetComponents() || spec.miLastComp > p->GetComponents())
                throw Refused{"Incorrect component number ({1})."};
        }
        const bool bNeedsComponent = code == ceOLevX || code == ceOLevY || code == ceT || code == ceU ||
                                     code == ceTPS || code == ceSerrL || code == ceSerrU;
        // Component 0 passed the range check, but these vectors have no value for it; the request
        // fails without a message.
        if (bNeedsComponent && (spec.miComp == 0 || pModel->GetComponents() == 0))
            throw Refused{nullptr};
        // Must come after the range defaults are stored, because the request copies the spec.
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
        // Library errors go to the formula parser through its scanner, not to the user dialog that
        // refusals use.
        yyerror(scanner, e.Why(std::locale()));
    } catch (const std::exception& e) {
        yyerror(scanner, std::string(e.what()));
    }
    // Reached after each handled exception.
    return false;
}
} // namespace

namespace FormulaModelVectors
{
void Install()
{
    // A function-local static is built on the first call and lives until the program ends or the
    // library is unloaded, so the registered pointer stays valid. Calling Install again registers
    // the same object.
    static const Reader sReader;
    SetGenVarModelReader(&sReader);
}
} // namespace FormulaModelVectors

namespace
{
// The shared library takes every object whole: the reader is there from
// the moment it is loaded.
[[maybe_unused]] const bool kInstalledAtLoad = (FormulaModelVectors::Install(), true);
} // namespace
