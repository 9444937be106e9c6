// Lag profiles of one X variable of a dynamic model: its centred-and-scaled
// coefficients and their jack-knife errors, its loadings and weights over
// all lagged versions the model holds, and the finite impulse response of a
// response to it.
//
// 1. The lagged versions are the X terms with the variable's mother and
//    qualitative settings, in term order (unlagged first, then by lag); a
//    lagged term given as the variable selects the same versions.
// 2. Every table has one row named after the given term; its columns are the
//    versions' lag records ("Lag[2]"); none when the model does not hold the
//    variable.
// 3. The coefficient of the version at X-term position p is row p + 1 of the
//    coefficient matrix: "$constant" comes first.
// 4. Values are read for the model's own X terms, never reconstructed, so
//    that the positions address them directly.
// 5. The loading and weight profiles are the lag form of their variable-wise
//    rows of the result catalogue, the coefficient profiles the lag forms of
//    the centred-and-scaled coefficient row (its values, its jack-knife
//    errors): one generic path per layer, the named methods one-line entries.
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

using GetProjectDataDetail::EscapePercent;
using GetProjectDataDetail::FormatInts;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;

// TermTable takes its rows as a list of terms, and a lag table has exactly one. The term goes in
// as the caller gave it, so a lagged term names the row itself although its unlagged copy is what
// finds the columns.
ColumnTerms OneTerm(const ColumnTerm& term)
{
    ColumnTerms terms;
    terms.AppendTerm(term);
    return terms;
}

// Component c must name a row of the model's loadings or weights.
void CheckRow(int c, int iRows, int iModel)
{
    // One check serves two bounds: PickRow passes the row count of the source matrix, the
    // coefficient methods pass the component count of the fit. It has to run before c or
    // iComponents is used as an index.
    GetProjectDataDetail::CheckComponentInRange(c, iRows, iModel);
}

// One row: element k is row c, column positions[k] of the source.
GetProjectDataMatrix::MatrixPtr PickRow(const Matrix& source, int c, const std::vector<int>& positions, int iModel)
{
    // The component is checked here, before source[c] is read below; the positions are handled
    // differently, by leaving a gap instead of failing.
    CheckRow(c, source.SizeRows(), iModel);
    // The width is the number of versions and not the number of values found, so that the row fits
    // the column identifiers built from the same positions. No positions give a row without
    // columns.
    auto p = std::make_unique<Matrix>(1, static_cast<int>(positions.size()), kMis);
    // k counts from 0 in the vector while matrix columns count from 1, hence the + 1 on writing.
    // With positions {2, 5, 7} and a source of 6 columns the row becomes source[c][2],
    // source[c][5], kMis.
    for (std::size_t k = 0; k < positions.size(); ++k)
        if (positions[k] <= source.SizeColumns())
            (*p)(1, static_cast<int>(k) + 1, source[c][positions[k]]);
    return p;
}

// One row: element k is element positions[k] + iShift of the vector.
GetProjectDataMatrix::MatrixPtr PickElements(const NCDataVector<float>& v, const std::vector<int>& positions,
                                             int iShift)
{
    // iShift is 1 for a vector that starts with the constant and 0 for one that starts with the
    // first X term. With positions {2, 5} and a shift of 1 the elements 3 and 6 are read; if the
    // vector has only 5 elements, the second value stays kMis.
    auto p = std::make_unique<Matrix>(1, static_cast<int>(positions.size()), kMis);
    for (std::size_t k = 0; k < positions.size(); ++k)
        if (positions[k] + iShift <= v.Size())
            (*p)(1, static_cast<int>(k) + 1, v[positions[k] + iShift]);
    return p;
}
// One row: element k is row positions[k] + iShift, column y of the source.
GetProjectDataMatrix::MatrixPtr PickCell(const Matrix& source, const std::vector<int>& positions, int iShift, int y)
{
    // This is the matrix counterpart of PickElements: the positions run down the rows and y stays
    // fixed. A y beyond the last column leaves the whole row missing and throws nothing, so a
    // response has to be validated before the call.
    auto p = std::make_unique<Matrix>(1, static_cast<int>(positions.size()), kMis);
    for (std::size_t k = 0; k < positions.size(); ++k)
        if (positions[k] + iShift <= source.SizeRows() && y <= source.SizeColumns())
            (*p)(1, static_cast<int>(k) + 1, source[positions[k] + iShift][y]);
    return p;
}
} // namespace

// ---- column identifiers -------------------------------------------------------------------------------

std::vector<int> GetProjectDataMatrix::GetLaggedPositions(const ColumnTerms& xTerms, const ColumnTerm& xTerm)
{
    // The search goes by the unlagged term, so asking with the variable at lag 2 finds the same
    // versions as asking with the variable itself. A term without lags is used unchanged.
    const ColumnTerm key = xTerm.HasLags() ? ColumnTerm(xTerm, ColumnTerm::UnlaggedCopyTag()) : xTerm;
    // A null result means that no version was found and becomes an empty list. The callers then
    // build a table with one row and no columns instead of failing.
    const auto pList = xTerms.GetLaggedTerms(key);
    std::vector<int> positions = pList ? *pList : std::vector<int>();
    // The columns are labelled by GetLag(1), the lag of a term's first variable, which describes
    // the whole term only when its order is 1. A single term of another order rejects the complete
    // profile.
    for (int p : positions)
        if (xTerms[p].GetTermOrder() != 1)
            throw NCError(ExceptionMessage("Lag profiles are only available for terms of one variable."));
    // The positions count from 1 in the X terms. Their order decides the column order of both the
    // identifiers and the values, so neither side may sort or filter them alone.
    return positions;
}

// Makes one lag record per position, in the order given. The table pairs these columns with the
// matrix columns by place only, so the caller must pass the same positions that the values were
// picked with.
ColumnIDs GetProjectData::GetCoeffCSLagColumnIDs(const ProjectionModel& rModel, int iModel,
                                                 const std::vector<int>& positions) const
{
    std::vector<TermLagInfo> lags;
    for (int p : positions) {
        // The order is tested again because this overload takes its positions from the caller and
        // cannot rely on GetLaggedPositions having produced them.
        const ColumnTerm& rTerm = (*rModel.GetXTerms())[p];
        if (rTerm.GetTermOrder() != 1)
            throw NCError(ExceptionMessage("Lag profiles are only available for terms of one variable."));
        lags.push_back(rTerm.GetLag(1));
    }
    return ColumnIDs(lags, mrProject, iModel);
}

// Looks up the model and the positions itself and then uses the overload above. pModel holds the
// model for the length of the call, since the other overload takes it by reference.
ColumnIDs GetProjectData::GetCoeffCSLagColumnIDs(int iModel, const ColumnTerm& xTerm) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    return GetCoeffCSLagColumnIDs(*pModel, iModel,
                                  GetProjectDataMatrix::GetLaggedPositions(*pModel->GetXTerms(), xTerm));
}

// Gives the lag columns of an impulse response, cut off after iEndLag. With versions at lags 0, 1,
// 2 and 5 and an end lag of 3 the columns are those of lags 0, 1 and 2. There is no start lag
// here: versions below it keep their columns.
ColumnIDs GetProjectData::GetImpulseResponseColumnIDs(int iModel, int iEndLag, const ColumnTerm& xTerm) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    std::vector<int> positions = GetProjectDataMatrix::GetLaggedPositions(*pModel->GetXTerms(), xTerm);
    std::vector<int> kept;
    // Leaving the loop at the first lag that is too large relies on the versions coming in rising
    // lag order. In any other order, a small lag behind a large one would lose its column.
    for (int p : positions) {
        // The lag is stored as a double, so the end lag is converted for the comparison. A version
        // exactly at iEndLag is kept, one at 2.5 with an end lag of 2 is not.
        if ((*pModel->GetXTerms())[p].GetLag(1).mdLag > static_cast<double>(iEndLag))
            break;
        kept.push_back(p);
    }
    // If even the first version lies beyond the end lag, kept is empty and the result has no
    // columns.
    return GetCoeffCSLagColumnIDs(*pModel, iModel, kept);
}

// ---- table layer ------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetCoefficientLagQuantity(ResultCatalogue::Coefficient e,
                                                                       ResultCatalogue::CoefficientLag eForm,
                                                                       int iModel, int iComponents,
                                                                       const ColumnTerm& xTerm, const ColumnTerm& yTerm,
                                                                       TriState::State eReconstruct) const
{
    // The catalogue row supplies the labels here and the getters in the matrix layer. A further
    // kind of coefficient therefore needs a catalogue row and no new branch in this method.
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    // The model is fetched once and handed to the matrix call below, so labels, columns and values
    // describe the same fit. pModel must also stay alive as long as rProjection, which refers into
    // it, is used.
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ProjectionModel& rProjection = pModel->GetProjectionPart();
    // The matrix method runs GetLaggedPositions again on the same X terms with the same term. That
    // is what makes the number and order of these columns agree with the values.
    const ColumnIDs columns = GetCoeffCSLagColumnIDs(
        rProjection, iModel, GetProjectDataMatrix::GetLaggedPositions(*rProjection.GetXTerms(), xTerm));
    const char* szLabel = eForm == ResultCatalogue::CoefficientLag::Errors ? row.szErrorLagLabel : row.szLagLabel;
    // The result is used as a format again when the table is built, so a percent sign in the
    // response's name, as in "Yield %", has to be escaped. The name is appended after FormatInts
    // has filled in the numbers, which keeps it out of that first formatting step.
    const std::string strFormat =
        FormatInts(szLabel, {iModel, iComponents}) + EscapePercent(yTerm.GetPrimaryName(&mrProject.GetVariables()));
    const auto pValues =
        mMatrix.GetCoefficientLagQuantityMatrix(e, eForm, iModel, iComponents, xTerm, yTerm, eReconstruct, pModel);
    return TermTable(iModel, OneTerm(xTerm), strFormat, false, columns, *pValues);
}

// The reconstruction setting is only read on the Errors path of the matrix method, so the
// TriState::No passed here does not influence the values.
std::unique_ptr<ProjectData> GetProjectData::GetCoeffCSLag(int iModel, int iComponents, const ColumnTerm& xTerm,
                                                           const ColumnTerm& yTerm) const
{
    return GetCoefficientLagQuantity(ResultCatalogue::Coefficient::CentredScaled,
                                     ResultCatalogue::CoefficientLag::Values, iModel, iComponents, xTerm, yTerm,
                                     TriState::No);
}

// Here, unlike in GetCoeffCSLag, eReconstruct matters: it travels through the matrix layer to the
// catalogue's getError.
std::unique_ptr<ProjectData> GetProjectData::GetCoeffCScvSELag(int iModel, int iComponents, const ColumnTerm& xTerm,
                                                               const ColumnTerm& yTerm,
                                                               TriState::State eReconstruct) const
{
    return GetCoefficientLagQuantity(ResultCatalogue::Coefficient::CentredScaled,
                                     ResultCatalogue::CoefficientLag::Errors, iModel, iComponents, xTerm, yTerm,
                                     eReconstruct);
}

// Builds one row per response and one column per lagged version up to iEndLag. A null pYPositions
// asks for all responses, while an empty list yields a table without rows.
std::unique_ptr<ProjectData> GetProjectData::GetCoefficientImpulseQuantity(ResultCatalogue::Coefficient e, int iModel,
                                                                           int iComponents, const ColumnTerm& xTerm,
                                                                           int iStartLag, int iEndLag,
                                                                           const IntegerList* pYPositions) const
{
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // The values must be computed before the names. This call throws for a position outside 1 to
    // SizeYTerms(), and the loop below indexes the Y terms with the same positions without a test
    // of its own.
    const auto pValues = mMatrix.GetCoefficientImpulseQuantityMatrix(e, iModel, iComponents, xTerm, iStartLag, iEndLag,
                                                                     pYPositions, pModel);
    // The matrix method expands a null list in the same way, 1 to SizeYTerms(). Both loops have to
    // visit the responses in the same order, or the names would end up on the wrong rows.
    IntegerList all;
    for (int y = 1; y <= pModel->SizeYTerms(); ++y)
        all.push_back(y);
    const NCVariables& variables = mrProject.GetVariables();
    const std::string strFormat = dv3::gettext(row.szImpulseLabel);
    std::vector<std::string> names;
    for (int y : pYPositions ? *pYPositions : all) {
        // Names from data are arguments of the format, never the format; a
        // translation that leaves out or adds a field is not an error.
        boost::format name(strFormat);
        // Both bits are set in all_error_bits, so the exclusive or clears just these two. The
        // other formatting errors still throw.
        name.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
        // The fields are, in order, model, components, X name, Y name, start lag and end lag; a
        // translation may place them freely by number. The integers are passed as text so that a
        // locale with digit grouping cannot turn 1000 into "1,000".
        names.push_back((name % std::to_string(iModel) % std::to_string(iComponents) %
                         xTerm.GetPrimaryName(&variables) % (*pModel->GetYTerms())[y].GetPrimaryName(&variables) %
                         std::to_string(iStartLag) % std::to_string(iEndLag))
                            .str());
    }
    const RowIDs rows(NCStringVector(names), mrProject, nullptr, nullptr, nullptr);
    // The columns are cut by iEndLag alone, so the response vectors in pValues have to hold one
    // element for each version up to that lag.
    return std::make_unique<ProjectData>(rows, GetImpulseResponseColumnIDs(iModel, iEndLag, xTerm), *pValues);
}

// Only fixes the kind of coefficient; the positions in pYPositions are checked further down, in
// the matrix layer.
std::unique_ptr<ProjectData> GetProjectData::GetImpulseResponse(int iModel, int iComponents, const ColumnTerm& xTerm,
                                                                int iStartLag, int iEndLag,
                                                                const IntegerList* pYPositions) const
{
    return GetCoefficientImpulseQuantity(ResultCatalogue::Coefficient::CentredScaled, iModel, iComponents, xTerm,
                                         iStartLag, iEndLag, pYPositions);
}

// This is the shared path of the loading and weight profiles. The catalogue row decides which
// family of model is needed, which matrix is read and how the row is labelled.
std::unique_ptr<ProjectData> GetProjectData::GetVariableLagQuantity(ResultCatalogue::Variable e, int iModel,
                                                                    int iComponent, const ColumnTerm& xTerm) const
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    // The empty braces mean that no model is at hand, so it is looked up by number. The resolved
    // model is passed on to the matrix call, which then works on the same objects.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    // The reference points into a model held by the local variable model, which therefore has to
    // outlive the column lookup.
    const ProjectionModel& rProjection = ResultCatalogue::ProjectionPart(model);
    const ColumnIDs columns = GetCoeffCSLagColumnIDs(
        rProjection, iModel, GetProjectDataMatrix::GetLaggedPositions(*rProjection.GetXTerms(), xTerm));
    // iComponent is not checked in this method. The check happens in PickRow, against the rows of
    // the matrix actually read, and an invalid component ends the call before a table exists.
    const auto pValues = mMatrix.GetVariableLagQuantityMatrix(e, iModel, iComponent, xTerm, model);
    return TermTable(iModel, OneTerm(xTerm), FormatInts(row.szLagLabel, {iModel, iComponent}), false, columns,
                     *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetPLag(int iModel, int iComponent, const ColumnTerm& xTerm) const
{
    return GetVariableLagQuantity(ResultCatalogue::Variable::P, iModel, iComponent, xTerm);
}

std::unique_ptr<ProjectData> GetProjectData::GetWLag(int iModel, int iComponent, const ColumnTerm& xTerm) const
{
    return GetVariableLagQuantity(ResultCatalogue::Variable::W, iModel, iComponent, xTerm);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarLag(int iModel, int iComponent, const ColumnTerm& xTerm) const
{
    return GetVariableLagQuantity(ResultCatalogue::Variable::WStar, iModel, iComponent, xTerm);
}

// Follows the same steps as GetVariableLagQuantity, but the source is a vector with one value per
// X term, and the label depends on the type of the fit.
std::unique_ptr<ProjectData> GetProjectData::GetVIPLagQuantity(ResultCatalogue::VIP e, int iModel, int iComponent,
                                                               const ColumnTerm& xTerm) const
{
    const ResultCatalogue::VIPRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const ProjectionModel& rProjection = ResultCatalogue::ProjectionPart(model);
    const ColumnIDs columns = GetCoeffCSLagColumnIDs(
        rProjection, iModel, GetProjectDataMatrix::GetLaggedPositions(*rProjection.GetXTerms(), xTerm));
    // The pointer is null when the model is not an O2PLS fit, so it doubles as the test for the
    // label below.
    const auto* pO2 = ResultCatalogue::O2PLSFit(model);
    // The special label needs both an O2PLS fit and a catalogue row that has one. It then states
    // the model and its three component counts: model 3 with counts 2, 1 and 0 fills in 3, 2, 1,
    // 0. In all other cases the label takes the model and iComponent.
    const std::string strFormat =
        pO2 && row.szO2PLSLagLabel
            ? FormatInts(row.szO2PLSLagLabel, {iModel, pO2->GetComponents(), pO2->GetXSideOrthogonalComponents(),
                                               pO2->GetYSideOrthogonalComponents()})
            : FormatInts(row.szLagLabel, {iModel, iComponent});
    // The component goes to the matrix layer even when the label above did not mention it.
    const auto pValues = mMatrix.GetVIPLagQuantityMatrix(e, iModel, iComponent, xTerm, model);
    return TermTable(iModel, OneTerm(xTerm), strFormat, false, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPLag(int iModel, int iComponent, const ColumnTerm& xTerm) const
{
    return GetVIPLagQuantity(ResultCatalogue::VIP::Total, iModel, iComponent, xTerm);
}

// This profile has no component to choose. The 0 fills the parameter of the shared path and is
// handed on unchanged, here as in GetVIPOrthLag.
std::unique_ptr<ProjectData> GetProjectData::GetVIPPredLag(int iModel, const ColumnTerm& xTerm) const
{
    return GetVIPLagQuantity(ResultCatalogue::VIP::Predictive, iModel, 0, xTerm);
}

std::unique_ptr<ProjectData> GetProjectData::GetVIPOrthLag(int iModel, const ColumnTerm& xTerm) const
{
    return GetVIPLagQuantity(ResultCatalogue::VIP::Orthogonal, iModel, 0, xTerm);
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCoefficientLagQuantityMatrix(
    ResultCatalogue::Coefficient e, ResultCatalogue::CoefficientLag eForm, int iModel, int iComponents,
    const ColumnTerm& xTerm, const ColumnTerm& yTerm, TriState::State eReconstruct,
    std::shared_ptr<const PredictiveModel> p) const
{
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    // Callers may pass null for p, in which case the model is looked up by iModel. From here on p
    // is the model to use, whichever way it came.
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // The component count is tested before either getter sees it, since PickElements and PickCell
    // check only positions and y.
    CheckRow(iComponents, p->GetComponents(), iModel);
    // y is the response's place among the Y terms. It selects the error vector on one path and the
    // matrix column on the other.
    const int y = GetResponsePosition(*p, yTerm, iModel);
    const std::vector<int> positions = GetLaggedPositions(*p->GetProjectionPart().GetXTerms(), xTerm);
    // The errors arrive as a vector for one response, the coefficients as a matrix with one column
    // per response, hence two pickers. In both the constant comes first, so the shift is 1: the
    // version at X-term position 3 is read from element or row 4.
    if (eForm == ResultCatalogue::CoefficientLag::Errors)
        return PickElements(row.getError(*p, iComponents, y, eReconstruct), positions, 1);
    return PickCell(row.get(*p, iComponents, TriState::No, TriState::No, 0), positions, 1, y);
}

// Passes the caller's model on, or null to have it looked up; the table method of the same profile
// does not come through here but calls the generic method directly.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoeffCSLagMatrix(int iModel, int iComponents, const ColumnTerm& xTerm, const ColumnTerm& yTerm,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    return GetCoefficientLagQuantityMatrix(ResultCatalogue::Coefficient::CentredScaled,
                                           ResultCatalogue::CoefficientLag::Values, iModel, iComponents, xTerm, yTerm,
                                           TriState::No, std::move(p));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetCoeffCScvSELagMatrix(int iModel, int iComponents, const ColumnTerm& xTerm,
                                              const ColumnTerm& yTerm, TriState::State eReconstruct,
                                              std::shared_ptr<const PredictiveModel> p) const
{
    return GetCoefficientLagQuantityMatrix(ResultCatalogue::Coefficient::CentredScaled,
                                           ResultCatalogue::CoefficientLag::Errors, iModel, iComponents, xTerm, yTerm,
                                           eReconstruct, std::move(p));
}

// Computes one row per requested response, in the order of the list; a position listed twice gives
// two equal rows. A null list stands for all responses.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCoefficientImpulseQuantityMatrix(
    ResultCatalogue::Coefficient e, int iModel, int iComponents, const ColumnTerm& xTerm, int iStartLag, int iEndLag,
    const IntegerList* pYPositions, std::shared_ptr<const PredictiveModel> p) const
{
    const ResultCatalogue::CoefficientRow& row = ResultCatalogue::Row(e);
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    CheckRow(iComponents, p->GetComponents(), iModel);
    IntegerList all;
    for (int y = 1; y <= p->SizeYTerms(); ++y)
        all.push_back(y);
    // The matrix starts without a width, because the length of a response is only known once
    // getImpulse has delivered the first one.
    auto pResult = std::make_unique<Matrix>();
    for (int y : pYPositions ? *pYPositions : all) {
        // The positions come from the caller and are tested one by one. A bad one throws in the
        // middle of the loop, and the rows computed so far are dropped with pResult.
        if (y < 1 || y > p->SizeYTerms())
            throw NCError(ExceptionMessage("The variable is not a Y-variable in model {1}.") % iModel);
        // Inserting at SizeRows() + 1 appends, so row n belongs to the n-th position in the list,
        // the same order the table method uses for its names.
        pResult->InsertRow(
            pResult->SizeRows() + 1,
            row.getImpulse(*p, iComponents, xTerm, y, static_cast<double>(iStartLag), static_cast<double>(iEndLag)));
    }
    return pResult;
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetImpulseResponseMatrix(int iModel, int iComponents, const ColumnTerm& xTerm, int iStartLag,
                                               int iEndLag, const IntegerList* pYPositions,
                                               std::shared_ptr<const PredictiveModel> p) const
{
    return GetCoefficientImpulseQuantityMatrix(ResultCatalogue::Coefficient::CentredScaled, iModel, iComponents, xTerm,
                                               iStartLag, iEndLag, pYPositions, std::move(p));
}

// given may be empty or hold a model in one of its slots; GetCatalogueModel turns it into what the
// row's family needs. The table method passes a complete model, the named methods below fill a
// single slot.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetVariableLagQuantityMatrix(ResultCatalogue::Variable e, int iModel, int iComponent,
                                                   const ColumnTerm& xTerm, const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The matrix is requested without reconstruction, so its columns are the model's own X terms
    // and the positions need no shift. PickRow copies the values out, so the result does not
    // depend on the lifetime of the matrix.
    return PickRow(row.get(model, TriState::No), iComponent,
                   GetLaggedPositions(*ResultCatalogue::ProjectionPart(model).GetXTerms(), xTerm), iModel);
}

// The three slots of the catalogue model are projection, predictive and O2PLS model, in this
// order. Loadings need only a projection model, so p goes into the first slot.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    return GetVariableLagQuantityMatrix(ResultCatalogue::Variable::P, iModel, iComponent, xTerm,
                                        {std::move(p), {}, {}});
}

// The weights are requested through a predictive model, so p takes the second slot here and in
// GetWStarLagMatrix.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWLagMatrix(int iModel, int iComponent, const ColumnTerm& xTerm,
                                                                    std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableLagQuantityMatrix(ResultCatalogue::Variable::W, iModel, iComponent, xTerm,
                                        {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarLagMatrix(int iModel, int iComponent,
                                                                        const ColumnTerm& xTerm,
                                                                        std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableLagQuantityMatrix(ResultCatalogue::Variable::WStar, iModel, iComponent, xTerm,
                                        {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPLagQuantityMatrix(ResultCatalogue::VIP e, int iModel,
                                                                              int iComponent, const ColumnTerm& xTerm,
                                                                              const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::Model model = GetCatalogueModel(ResultCatalogue::Row(e).eFamily, iModel, given);
    // The vector has no element for a constant, so the shift is 0, unlike for the coefficients:
    // the version at position 3 is read from element 3.
    return PickElements(ResultCatalogue::VIPVector(e, model, iComponent, TriState::No),
                        GetLaggedPositions(*ResultCatalogue::ProjectionPart(model).GetXTerms(), xTerm), 0);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPLagMatrix(int iModel, int iComponent,
                                                                      const ColumnTerm& xTerm,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetVIPLagQuantityMatrix(ResultCatalogue::VIP::Total, iModel, iComponent, xTerm, {{}, std::move(p), {}});
}

// The parameter type admits only an O2PLS model, which belongs in the third slot. The 0 takes the
// place of a component, as in the table method.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPPredLagMatrix(int iModel, const ColumnTerm& xTerm,
                                                                          std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVIPLagQuantityMatrix(ResultCatalogue::VIP::Predictive, iModel, 0, xTerm, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVIPOrthLagMatrix(int iModel, const ColumnTerm& xTerm,
                                                                          std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVIPLagQuantityMatrix(ResultCatalogue::VIP::Orthogonal, iModel, 0, xTerm, {{}, {}, std::move(p)});
}
