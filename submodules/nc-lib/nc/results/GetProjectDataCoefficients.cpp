// Regression coefficients of predictive models as result tables: raw,
// centred, centred and scaled (CS), MLR form and rotated, the jack-knife
// interval of the CS coefficients, their cross-validation rounds and their
// jack-knife standard error.
//
// 1. Rows are responses (Y terms, named "M3.Coeff[2](y1)") or rounds; the
//    columns are the constant "$constant" first, then one per X term (or
//    per resolved hierarchical term), all in block 0.
// 2. The model coefficient matrix has one row per coefficient and one column
//    per Y term; a table row is a column of it, found by the Y term's
//    position. A term that is no Y term of the model is refused.
// 3. An interval cell is -99 where the standard error is missing or where no
//    t value exists (a level outside (0, 1), fewer than two rounds); no
//    interval table exists without rounds or at level 0.
#include <optional>
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/statistics.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::FormatInts;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;

// Returns a reference, not a copy: to the caller's list, to the model's Y terms, or to the empty
// list for a model without any. It must not be kept longer than the object it comes from.
const ColumnTerms& TermsOrAll(const ColumnTerms* pTerms, const PredictiveModel& rModel)
{
    if (pTerms)
        return *pTerms;
    const ColumnTerms* pY = rModel.GetYTerms();
    return pY ? *pY : ColumnTerms::GetEmptyTerms();
}

// Row r of the result is column y(r) of the coefficient matrix C.
Matrix PickResponses(const Matrix& C, const ColumnTerms& yTerms, const PredictiveModel& rModel, int iModel)
{
    // The result is turned relative to C: two asked terms and a matrix of five coefficients give
    // two rows and five columns.
    Matrix R(yTerms.Size(), C.SizeRows(), kMis);
    for (int r = 1; r <= yTerms.Size(); ++r) {
        // The column is found by the term itself, so rows follow the asked order and not the
        // model's. Asking for the third Y term and then the first gives columns 3 and 1 as rows 1
        // and 2.
        const int y = GetProjectDataMatrix::GetResponsePosition(rModel, yTerms[r], iModel);
        // A matrix with fewer columns than the model has Y terms raises an error here instead of
        // being read past its last column.
        if (y > C.SizeColumns())
            throw NCError(ExceptionMessage("Could not create data."));
        for (int k = 1; k <= C.SizeRows(); ++k)
            R(r, k, C[k][y]);
    }
    return R;
}

// The component count of rotated coefficients of an older-kind OPLS model:
// never below its predictive count.
int RotatedCount(const PredictiveModel& rModel, int iComponents, int* pPredictive)
{
    // The cast fails for any other kind of model; -1 then tells the caller that there is no
    // predictive count and that the ordinary label applies.
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&rModel);
    *pPredictive = pOPLS ? pOPLS->SizePredictiveComponents() : -1;
    // With two predictive components a request for 1 is raised to 2, while a request for 5 stays
    // 5.
    return pOPLS ? std::max(iComponents, *pPredictive) : iComponents;
}
} // namespace

// ---- table layer ------------------------------------------------------------------------------------

ColumnIDs GetProjectData::GetCoefficientsCenterdScaledColumnIDs(int iModel, TriState::State eReconstruct,
                                                                TriState::State eResolve) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ProjectionModel& rProjection = pModel->GetProjectionPart();
    // The constant has to be the first term, because the first row of the coefficient matrix
    // belongs to it and columns are matched to values by position alone.
    ColumnTerms terms;
    NCUIntVector constant(1, UNIQUEID_CONSTANT);
    // The cast gives the null pointer a type, which decides between constructors that take
    // different pointers.
    terms.AppendTerm(ColumnTerm(constant, static_cast<const NCIntVector*>(nullptr), nullptr));
    // An explicit Yes or No wins; any other state leaves the choice to the model's own option.
    const bool bResolve = eResolve == TriState::Yes ||
                          (eResolve != TriState::No && rProjection.GetModelOptions().mbResolveHierarchicalCoefficients);
    const ColumnTerms* pTerms = bResolve ? pModel->GetResolvedHierarchicalCoeffColumnTerms() : rProjection.GetXTerms();
    // A model without such terms leaves a table with the constant column only.
    if (pTerms)
        terms.Concat(GetProjectDataDetail::ReconstructedTerms(mrProject, &rProjection, *pTerms, eReconstruct));
    ColumnIDs columns(terms, mrProject, iModel);
    // The block vector is sized from the finished columns, so that the constant and each
    // reconstructed term have an entry.
    const NCIntVector blocks(columns.Size(), 0);
    columns.SetBlockMembership(&blocks);
    return columns;
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientQuantity(ResultCatalogue::Coefficient e, int iModel,
                                                                    int iComponents, const ColumnTerms* pYTerms,
                                                                    TriState::State eReconstruct,
                                                                    TriState::State eResolve, int iType) const
{
    // The catalogue row holds what differs between the kinds of coefficient: the labels, the
    // message for an absent table and whether hierarchical terms can be resolved. A new kind
    // mainly needs a row there.
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // The columns are optional because they are built at one of two places: here for kinds that do
    // not resolve, and after the values for those that do. Exactly one of the two runs, so the
    // dereference at the end is valid.
    std::optional<ColumnIDs> columns;
    if (!row.bResolve)
        columns.emplace(GetCoefficientsCenterdScaledColumnIDs(iModel, eReconstruct, TriState::No));
    // The adjusted count is what the matrix is asked for. It differs from iComponents only for a
    // kind with an OPLS label and a model that passes the cast in RotatedCount.
    int iCount = iComponents;
    int iPredictive = -1;
    if (row.szOPLSLabel)
        iCount = RotatedCount(*pModel, iComponents, &iPredictive);
    const auto pValues =
        mMatrix.GetCoefficientMatrix(e, iModel, iCount, pYTerms, eReconstruct, eResolve, iType, pModel);
    // A null table means that the quantity does not exist for this model, as for an interval
    // without cross-validation rounds. It is reported with the message of that kind.
    if (!pValues)
        throw NCError(ExceptionMessage(row.szNone) % iModel);
    // The OPLS label shows the predictive components and the rest separately: one predictive
    // component and a count of 4 give the numbers 1 and 3. Because the count was raised to at
    // least the predictive one, the rest is never negative.
    std::string strFormat = iPredictive >= 0 ? FormatInts(row.szOPLSLabel, {iModel, iPredictive, iCount - iPredictive})
                                             : FormatInts(row.szLabel, {iModel, iComponents});
    if (row.bResolve) {
        // The model itself decides whether this request resolves, and the name says so. The
        // columns below get the same eResolve, so that name and columns describe the same terms.
        if (pModel->ResolveHierarchicalCoefficients(eResolve))
            strFormat += "(resolved)";
        columns.emplace(GetCoefficientsCenterdScaledColumnIDs(iModel, eReconstruct, eResolve));
    }
    // TermsOrAll is applied again with the same arguments as in the matrix step, so row r is named
    // after the term whose values it holds.
    return TermTable(iModel, TermsOrAll(pYTerms, *pModel), strFormat, false, *columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficients(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                             TriState::State eReconstruct) const
{
    // The fixed arguments mean no resolving of hierarchical terms and type 0. The centred, MLR and
    // interval tables below pass the same.
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::Raw, iModel, iComponents, pYTerms, eReconstruct,
                                  TriState::No, 0);
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsCenterd(int iModel, int iComponents,
                                                                    const ColumnTerms* pYTerms,
                                                                    TriState::State eReconstruct) const
{
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::Centred, iModel, iComponents, pYTerms, eReconstruct,
                                  TriState::No, 0);
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsMLR(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                                TriState::State eReconstruct) const
{
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::MLR, iModel, iComponents, pYTerms, eReconstruct,
                                  TriState::No, 0);
}

// The only one of these wrappers that lets the caller choose whether hierarchical terms are
// resolved.
std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsCenterdScaled(int iModel, int iComponents,
                                                                          const ColumnTerms* pYTerms,
                                                                          TriState::State eReconstruct,
                                                                          TriState::State eResolve) const
{
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::CentredScaled, iModel, iComponents, pYTerms,
                                  eReconstruct, eResolve, 0);
}

// The only one of these wrappers that passes a type on. The component count may be raised on the
// way, see RotatedCount.
std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsRotated(int iModel, int iComponents,
                                                                    const ColumnTerms* pYTerms,
                                                                    TriState::State eReconstruct, int iType) const
{
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::Rotated, iModel, iComponents, pYTerms, eReconstruct,
                                  TriState::No, iType);
}

// Where no interval exists this throws the catalogue's message, while the matrix counterpart
// returns null.
std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsCenterdScaledCI(int iModel, int iComponents,
                                                                            const ColumnTerms* pYTerms,
                                                                            TriState::State eReconstruct) const
{
    return GetCoefficientQuantity(ResultCatalogue::Coefficient::Interval, iModel, iComponents, pYTerms, eReconstruct,
                                  TriState::No, 0);
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsCenterdScaledcv(int iModel, int iComponents,
                                                                            const ColumnTerm& yTerm,
                                                                            const IntegerList* pRounds,
                                                                            TriState::State eReconstruct) const
{
    // The round quantities take a list of terms, so the single term is wrapped. The list is a
    // local object and stays alive for the whole call that gets its address.
    const ColumnTerms terms = GetProjectDataMatrix::OneTerm(yTerm);
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::CoeffCScv, iModel, iComponents, &terms, pRounds,
                                TriState::Default, TriState::Default, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientsCenterdScaledcvSE(int iModel, int iComponents,
                                                                              const ColumnTerm& yTerm,
                                                                              TriState::State eReconstruct) const
{
    // The null stands where the rounds table passes its list of rounds: the standard error offers
    // no choice of rounds.
    const ColumnTerms terms = GetProjectDataMatrix::OneTerm(yTerm);
    return GetRoundTermQuantity(ResultCatalogue::RoundTerm::CoeffCScvSE, iModel, iComponents, &terms, nullptr,
                                TriState::Default, TriState::Default, eReconstruct);
}

// ---- matrix layer -----------------------------------------------------------------------------------

int GetProjectDataMatrix::GetResponsePosition(const PredictiveModel& rModel, const ColumnTerm& yTerm, int iModel)
{
    // Positions count from 1. A model without Y terms and a term that is not found both end below
    // 1 and give the same error, so callers can use the result as a column index.
    const ColumnTerms* pY = rModel.GetYTerms();
    const int y = pY ? pY->Find(yTerm) : -1;
    if (y < 1)
        throw NCError(ExceptionMessage("The variable is not a Y-variable in model {1}.") % iModel);
    return y;
}

namespace
{
// The component count a coefficient matrix can be formed for.
void CheckCoefficientComponents(const PredictiveModel& rModel, int iComponents)
{
    // The limit is the model's own number of components; the model number is passed along with it.
    GetProjectDataDetail::CheckComponentInRange(iComponents, rModel.GetComponents(),
                                                rModel.GetProjectionPart().GetModelNumber());
}

// The jack-knife interval of each listed term's centred and scaled
// coefficients; null without an interval or without terms.
GetProjectDataMatrix::MatrixPtr Interval(const GetProjectDataMatrix& rMatrix, int iModel, int iComponents,
                                         const ColumnTerms* pYTerms, TriState::State eReconstruct,
                                         const std::shared_ptr<const PredictiveModel>& p)
{
    const ProjectionModel& rProjection = p->GetProjectionPart();
    // Tested first, so that no standard error is computed for a model that cannot have an
    // interval.
    if (!GetProjectDataDetail::JackKnifeInterval::Exists(rProjection))
        return nullptr;
    const ColumnTerms& yTerms = TermsOrAll(pYTerms, *p);
    if (yTerms.Size() == 0)
        return nullptr;
    // One object serves all terms, because the t value depends on the model and the component
    // count but not on the response.
    const GetProjectDataDetail::JackKnifeInterval interval(rProjection, iComponents);
    // The width is known only from the first standard error row, so the matrix is created in the
    // first pass of the loop. The later rows are written into the same matrix and need the same
    // width.
    GetProjectDataMatrix::MatrixPtr pResult;
    for (int i = 1; i <= yTerms.Size(); ++i) {
        // The standard errors come one term at a time, as a matrix whose row 1 is read below.
        // Passing p on avoids looking the model up again for each term.
        const auto pSE =
            rMatrix.GetCoefficientsCenterdScaledcvSEMatrix(iModel, iComponents, yTerms[i], eReconstruct, p);
        if (!pResult)
            pResult = std::make_unique<Matrix>(yTerms.Size(), pSE->SizeColumns(), kMis);
        // Each standard error is turned into its interval cell. Cells without a value come back as
        // missing, so the row keeps its full length.
        for (int k = 1; k <= pSE->SizeColumns(); ++k)
            (*pResult)(i, k, interval((*pSE)[1][k]));
    }
    return pResult;
}
} // namespace

bool GetProjectDataDetail::JackKnifeInterval::Exists(const ProjectionModel& rModel)
{
    // A single round is enough for the table to exist, although it gives no t value: the table is
    // then shown with missing cells. No rounds at all, or a level of exactly 0, means no table.
    return rModel.GetCVRounds() >= 1 && rModel.GetModelOptions().mfSecondConfidenceLevel != 0.0f;
}

GetProjectDataDetail::JackKnifeInterval::JackKnifeInterval(const ProjectionModel& rModel, int c)
{
    // The model's confidence level, not the level of its critical limits.
    const float fLevel = rModel.GetModelOptions().mfSecondConfidenceLevel;
    // The degrees of freedom depend on the component count c, so an interval object is valid only
    // for the count it was built with.
    const float df = rModel.GetCVStdDevDF(c);
    // No t value without a second round. The Student t of the level
    // otherwise: 0 for a level outside [0, 1], an interval of no width; none
    // (missing) for a level of 1, whose interval has no finite half-width.
    mfT = df >= 1.0f ? static_cast<float>(Sta::GetStudentsT(fLevel, df, false)) : kMis;
    // An exact comparison works because kMis is assigned as it is and not computed. The flag
    // records once whether any cell can have a value.
    mbT = mfT != kMis;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCoefficientMatrix(
    ResultCatalogue::Coefficient e, int iModel, int iComponents, const ColumnTerms* pYTerms,
    TriState::State eReconstruct, TriState::State eResolve, int iType, std::shared_ptr<const PredictiveModel> p) const
{
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    // The model may be null, in which case it is looked up by iModel. From here on p is used
    // without a test.
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // An interval is formed from standard errors and not from a coefficient matrix of the model,
    // so it leaves before the steps below. It is also the only branch that can return null.
    if (row.bInterval)
        return Interval(*this, iModel, iComponents, pYTerms, eReconstruct, p);
    // The count has to be checked before the catalogue function reads the model's components.
    CheckCoefficientComponents(*p, iComponents);
    // The catalogue supplies the function for this kind. All kinds are called with the same
    // arguments, whether or not they depend on each of them.
    const Matrix C = row.get(*p, iComponents, eReconstruct, eResolve, iType);
    return std::make_unique<Matrix>(PickResponses(C, TermsOrAll(pYTerms, *p), *p, iModel));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                            TriState::State eReconstruct,
                                            std::shared_ptr<const PredictiveModel> p) const
{
    // The shared pointer is moved on, since it is not needed here after the call; a null one is
    // resolved in GetCoefficientMatrix.
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::Raw, iModel, iComponents, pYTerms, eReconstruct,
                                TriState::No, 0, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsCenterdMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                   TriState::State eReconstruct,
                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::Centred, iModel, iComponents, pYTerms, eReconstruct,
                                TriState::No, 0, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsMLRMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                               TriState::State eReconstruct,
                                               std::shared_ptr<const PredictiveModel> p) const
{
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::MLR, iModel, iComponents, pYTerms, eReconstruct,
                                TriState::No, 0, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsCenterdScaledMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                         TriState::State eReconstruct, TriState::State eResolve,
                                                         std::shared_ptr<const PredictiveModel> p) const
{
    // The resolve choice reaches the model's function, and with resolved terms the number of
    // coefficients can differ from the number of X terms. Columns for this matrix have to be built
    // with the same choice.
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::CentredScaled, iModel, iComponents, pYTerms, eReconstruct,
                                eResolve, 0, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsRotatedMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                   TriState::State eReconstruct,
                                                   std::shared_ptr<const PredictiveModel> p, int iType) const
{
    // The type comes after the model pointer in this signature but before it in
    // GetCoefficientMatrix. The component count is used as given: raising it to the predictive
    // count is done in the table layer only.
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::Rotated, iModel, iComponents, pYTerms, eReconstruct,
                                TriState::No, iType, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsCenterdScaledCIMatrix(int iModel, int iComponents, const ColumnTerms* pYTerms,
                                                           TriState::State eReconstruct,
                                                           std::shared_ptr<const PredictiveModel> p) const
{
    // The result is null when the model has no interval or no Y terms are listed, so callers have
    // to test it.
    return GetCoefficientMatrix(ResultCatalogue::Coefficient::Interval, iModel, iComponents, pYTerms, eReconstruct,
                                TriState::No, 0, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsCenterdScaledcvMatrix(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                           const IntegerList* pRounds, TriState::State eReconstruct,
                                                           std::shared_ptr<const PredictiveModel> p) const
{
    const ColumnTerms terms = OneTerm(yTerm);
    // The braces fill a group of four optional objects, of which only the second, the predictive
    // model, is supplied.
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::CoeffCScv, iModel, iComponents, &terms, pRounds,
                              TriState::Default, TriState::Default, eReconstruct, {{}, std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoefficientsCenterdScaledcvSEMatrix(int iModel, int iComponents, const ColumnTerm& yTerm,
                                                             TriState::State eReconstruct,
                                                             std::shared_ptr<const PredictiveModel> p) const
{
    // Interval calls this once per response with the model already loaded, and relies on the
    // standard errors being in row 1 of the result.
    const ColumnTerms terms = OneTerm(yTerm);
    return GetRoundTermMatrix(ResultCatalogue::RoundTerm::CoeffCScvSE, iModel, iComponents, &terms, nullptr,
                              TriState::Default, TriState::Default, eReconstruct, {{}, std::move(p), {}, {}});
}
