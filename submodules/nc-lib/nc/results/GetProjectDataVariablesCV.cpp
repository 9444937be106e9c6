// Cross-validated loadings and weights: the vectors of one component from
// every cross-validation round (p, po, wo, w, w*, c, co, q, qo) and their
// jack-knife standard errors, alone and joined (w*c, pc, pq).
//
// 1. A round table has one row per listed round (null: the rounds the
//    model's descriptor records), named in two stages: the component first
//    ("M%i.p[2]cv[%i]", + "P"/"O" for the older OPLS kind where the family
//    carries it), then the model number and the round.
// 2. The component is checked against the model's components of its kind
//    before a set is read: a component outside them has no set.
// 3. A standard-error table has one row; a model without sets gives no
//    values, and the table is refused ("Could not create data.").
#include <functional>
#include <string>
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::OneRow;

namespace
{
using Matrix = NCDataMatrix<float>;

// Both refusals of a round set end here: the range check in CheckSetComponent and the failed read
// in GetRoundMatrix. The message is a format from the catalogue row that takes the model number.
// GetRoundMatrix goes on to use its set right after the call, so a return from here would let it
// work on a set that was not filled.
[[noreturn]] void NoSet(const char* szMessage, int iModel)
{
    throw NCError(ExceptionMessage(szMessage) % iModel);
}

// The component must name one of iCount components of its kind.
void CheckSetComponent(int iComponent, int iCount, const char* szMessage, int iModel)
{
    // Components count from 1. With iCount 3, components 1 to 3 pass while 0 and 4 throw; with
    // iCount 0 there is nothing to ask for and any component is refused.
    if (iComponent < 1 || iComponent > iCount)
        NoSet(szMessage, iModel);
}

// The standard errors of a component outside the model: none.
NCDataVector<float> Within(int iComponent, int iCount, const std::function<NCDataVector<float>()>& get)
{
    // The reader comes in as a callable so that it runs after the range test and never sees a
    // component outside the model. With iCount 2, component 3 gives an empty vector instead of an
    // error, unlike CheckSetComponent, which throws.
    return iComponent >= 1 && iComponent <= iCount ? get() : NCDataVector<float>();
}

// The row format of a round table: the component in, "P" or "O" after the
// round for a predictive count iMark above 0 (an older-kind OPLS model).
std::string RoundFormat(const char* szFormat, int iComponent, int iMark)
{
    // The result is still a format: the model number and the round stay open for VectorTable to
    // fill in for each row.
    std::string s = FormatInts(szFormat, {iComponent});
    // With iMark 2, component 2 gets "P" and component 3 gets "O". A mark of 0 or -1 leaves the
    // name as it is, which is how the callers say that no letter applies.
    if (iMark > 0)
        s += iComponent > iMark ? "O" : "P";
    return s;
}

// The X row followed by the Y row; no values without an X row, and an X row
// alone when Y has none (the table then refuses the size).
std::unique_ptr<Matrix> JoinRows(const Matrix& x, const Matrix& y)
{
    // The row count must be tested before x[1] is read, because a matrix without values has no
    // first row.
    if (x.SizeRows() == 0)
        return std::make_unique<Matrix>(0, 0);
    // Rows count from 1, so y[1] is the single row of the Y table. As an example, an X row of 5
    // values and a Y row of 2 join to one row of 7, with the Y values in places 6 and 7.
    const NCDataVector<float> yRow = y.SizeRows() > 0 ? NCDataVector<float>(y[1]) : NCDataVector<float>();
    return OneRow(NCDataVector<float>(x[1]), &yRow);
}
} // namespace

// ---- round tables -----------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetRoundQuantity(ResultCatalogue::Round e, int iModel, int iComponent,
                                                              const IntegerList* pRounds,
                                                              TriState::State eReconstruct) const
{
    // The catalogue row holds what differs between the quantities: the model family, the kind of
    // columns, the label and the readers. The steps below are the same for p, w, c and the rest,
    // so a change here reaches all the round tables.
    const ResultCatalogue::RoundRow& row = ResultCatalogue::Row(e);
    // The model is looked up once and handed on to GetRoundMatrix, so the mark in the names and
    // the values come from the same model.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, eReconstruct);
    // The predictive count is asked for where the catalogue row wants the letter; otherwise -1
    // makes RoundFormat add nothing.
    const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark(model) : -1;
    const std::string s = RoundFormat(row.szLabel, iComponent, iMark);
    // The values are read after the model and the columns are settled, so a failure in those
    // lookups is reported before the component is checked.
    const auto pValues = mMatrix.GetRoundMatrix(e, iModel, iComponent, pRounds, eReconstruct, model);
    // The same round list goes to the values and to the row names. Passing different lists would
    // put the name of one round on the vector of another.
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

// The public round getters differ in the catalogue entry they name and in whether they take a
// reconstruct choice; the range check and the naming happen further down.
std::unique_ptr<ProjectData> GetProjectData::GetPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                    TriState::State eReconstruct) const
{
    return GetRoundQuantity(ResultCatalogue::Round::P, iModel, iComponent, pRounds, eReconstruct);
}

// The component number counts within the components of the entry's own kind, because the limit
// comes from the eSets of that catalogue row.
std::unique_ptr<ProjectData> GetProjectData::GetPocv(int iModel, int iComponent, const IntegerList* pRounds,
                                                     TriState::State eReconstruct) const
{
    return GetRoundQuantity(ResultCatalogue::Round::Po, iModel, iComponent, pRounds, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWocv(int iModel, int iComponent, const IntegerList* pRounds,
                                                     TriState::State eReconstruct) const
{
    return GetRoundQuantity(ResultCatalogue::Round::Wo, iModel, iComponent, pRounds, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                    TriState::State eReconstruct) const
{
    return GetRoundQuantity(ResultCatalogue::Round::W, iModel, iComponent, pRounds, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                        TriState::State eReconstruct) const
{
    return GetRoundQuantity(ResultCatalogue::Round::WStar, iModel, iComponent, pRounds, eReconstruct);
}

// There is no reconstruct choice for c, so TriState::No is fixed here and reaches both the column
// lookup and the set reader. The getters for co, q and qo do the same.
std::unique_ptr<ProjectData> GetProjectData::GetCcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundQuantity(ResultCatalogue::Round::C, iModel, iComponent, pRounds, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetCocv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundQuantity(ResultCatalogue::Round::Co, iModel, iComponent, pRounds, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundQuantity(ResultCatalogue::Round::Q, iModel, iComponent, pRounds, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQocv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    return GetRoundQuantity(ResultCatalogue::Round::Qo, iModel, iComponent, pRounds, TriState::No);
}

// ---- standard-error tables ----------------------------------------------------------------------------

namespace
{
// The one row gets the one name built here, so the values must have a single row as well. An empty
// matrix is passed on unchanged and is left to ProjectData to refuse.
std::unique_ptr<ProjectData> OneRowTable(const NCProject& project, const char* szFormat, int iModel, int iComponent,
                                         const ColumnIDs& columns, const Matrix& values)
{
    // Both numbers are filled in at once, model first and component second. A label used here must
    // have its two places in that order, whereas a round label takes the component first.
    const NCStringVector names(std::vector<std::string>{FormatInts(szFormat, {iModel, iComponent})});
    return std::make_unique<ProjectData>(RowIDs(names, project, nullptr, nullptr, nullptr), columns, values);
}
} // namespace

// The standard errors are found through the same catalogue row as the round vectors, but with its
// error label and error reader. No "P" or "O" is added to these names.
std::unique_ptr<ProjectData> GetProjectData::GetRoundErrorQuantity(ResultCatalogue::Round e, int iModel, int iComponent,
                                                                   TriState::State eReconstruct) const
{
    const ResultCatalogue::RoundRow& row = ResultCatalogue::Row(e);
    // As in the round tables, one lookup serves the columns and the values.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, eReconstruct);
    // The returned matrix pointer is a temporary that lives until the end of the full expression,
    // so OneRowTable can read the matrix by reference without a local to hold it.
    return OneRowTable(mrProject, row.szErrorLabel, iModel, iComponent, columns,
                       *mMatrix.GetRoundErrorMatrix(e, iModel, iComponent, eReconstruct, model));
}

// There is no round list for a standard error: the one row sums up the spread over the rounds for
// a single component.
std::unique_ptr<ProjectData> GetProjectData::GetPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::P, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPocvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::Po, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWocvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::Wo, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::W, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarcvSE(int iModel, int iComponent,
                                                          TriState::State eReconstruct) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::WStar, iModel, iComponent, eReconstruct);
}

// TriState::No is fixed for c here too, so the error row and the round rows of c are laid out over
// the same columns.
std::unique_ptr<ProjectData> GetProjectData::GetCcvSE(int iModel, int iComponent) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::C, iModel, iComponent, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetCocvSE(int iModel, int iComponent) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::Co, iModel, iComponent, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQcvSE(int iModel, int iComponent) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::Q, iModel, iComponent, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQocvSE(int iModel, int iComponent) const
{
    return GetRoundErrorQuantity(ResultCatalogue::Round::Qo, iModel, iComponent, TriState::No);
}

// A joined table has one label and one set of columns for two error rows put end to end. The parts
// are read and joined in the matrix layer; what is added here is the name and the columns.
std::unique_ptr<ProjectData> GetProjectData::GetRoundJoinQuantity(ResultCatalogue::RoundJoin e, int iModel,
                                                                  int iComponent, TriState::State eReconstruct) const
{
    const ResultCatalogue::RoundJoinRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    // The column kind of the joined row has to cover the X terms first and the Y part after them,
    // because JoinRows lays out the values in that order.
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, eReconstruct);
    return OneRowTable(mrProject, row.szLabel, iModel, iComponent, columns,
                       *mMatrix.GetRoundJoinMatrix(e, iModel, iComponent, eReconstruct, model));
}

// The joined getters keep the reconstruct choice even though half of the row is from the Y side;
// GetRoundJoinMatrix applies it to the X part alone.
std::unique_ptr<ProjectData> GetProjectData::GetWStarCcvSE(int iModel, int iComponent,
                                                           TriState::State eReconstruct) const
{
    return GetRoundJoinQuantity(ResultCatalogue::RoundJoin::WStarC, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPCcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundJoinQuantity(ResultCatalogue::RoundJoin::PC, iModel, iComponent, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPQcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    return GetRoundJoinQuantity(ResultCatalogue::RoundJoin::PQ, iModel, iComponent, eReconstruct);
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRoundMatrix(ResultCatalogue::Round e, int iModel,
                                                                     int iComponent, const IntegerList* pRounds,
                                                                     TriState::State eReconstruct) const
{
    // The empty model leaves the choice to GetCatalogueModel, which then works from iModel and the
    // family of the catalogue row.
    return GetRoundMatrix(e, iModel, iComponent, pRounds, eReconstruct, {});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRoundMatrix(ResultCatalogue::Round e, int iModel,
                                                                     int iComponent, const IntegerList* pRounds,
                                                                     TriState::State eReconstruct,
                                                                     const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::RoundRow& row = ResultCatalogue::Row(e);
    // A model given by the caller takes part in the lookup, so a table that has already found its
    // model reads its values from that one.
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The limit is the count for the kind of component this quantity belongs to, not the total. A
    // model with 2 components of that kind refuses component 3 here, before the reader is called.
    CheckSetComponent(iComponent, ResultCatalogue::CountOf(model, row.eSets), row.szNoSet, iModel);
    Matrix set;
    // A component inside the range can still have no set, for which the reader returns false. The
    // refusal uses the same text as the range check, so a user sees one message for both cases.
    if (!row.get(model, iComponent, eReconstruct, set))
        NoSet(row.szNoSet, iModel);
    // FillMatrix picks the listed rounds out of the full set. The result is a new matrix owned by
    // the caller, so the local set may go when the method returns.
    return std::make_unique<Matrix>(FillMatrix(set, pRounds));
}

// The braces fill the three places of the catalogue model in a fixed order: projection,
// predictive, O2PLS. A ProjectionModel goes into the first. If p is null all three are empty,
// which is the same as giving no model.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::P, iModel, iComponent, pRounds, eReconstruct, {std::move(p), {}, {}});
}

// An O2PLS model goes into the third place. The other quantities of orthogonal components, and q,
// are given in the same way.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::Po, iModel, iComponent, pRounds, eReconstruct,
                          {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::Wo, iModel, iComponent, pRounds, eReconstruct,
                          {{}, {}, std::move(p)});
}

// A PredictiveModel goes into the second place. The order of the braces matters, since the places
// are matched by position and not by name.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::W, iModel, iComponent, pRounds, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarcvMatrix(int iModel, int iComponent,
                                                                       const IntegerList* pRounds,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::WStar, iModel, iComponent, pRounds, eReconstruct,
                          {{}, std::move(p), {}});
}

// The fixed TriState::No matches the one in GetCcv, so a direct caller of the matrix gets the
// layout that the table has.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::C, iModel, iComponent, pRounds, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::Co, iModel, iComponent, pRounds, TriState::No,
                          {{}, {}, std::move(p)});
}

// The quantity q takes an O2PLS model while c takes a PredictiveModel, so the two Y-side getters
// fill different places of the catalogue model.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::Q, iModel, iComponent, pRounds, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundMatrix(ResultCatalogue::Round::Qo, iModel, iComponent, pRounds, TriState::No,
                          {{}, {}, std::move(p)});
}

// Unlike GetRoundMatrix, a component outside the model does not throw here. It gives an empty
// vector and so a matrix without values, which lets GetRoundJoinMatrix decide what a missing part
// means.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRoundErrorMatrix(ResultCatalogue::Round e, int iModel,
                                                                          int iComponent, TriState::State eReconstruct,
                                                                          const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::RoundRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The lambda captures the locals by reference. That holds because Within calls it, if at all,
    // before it returns and does not keep it.
    return OneRow(Within(iComponent, ResultCatalogue::CountOf(model, row.eSets),
                         [&] { return row.getError(model, iComponent, eReconstruct); }));
}

// The error getters take a model in the same three places as the round getters: a ProjectionModel
// for p comes first.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPcvSEMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::P, iModel, iComponent, eReconstruct, {std::move(p), {}, {}});
}

// An O2PLS model takes the third place, as it does for the round sets of po.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPocvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::Po, iModel, iComponent, eReconstruct, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWocvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::Wo, iModel, iComponent, eReconstruct, {{}, {}, std::move(p)});
}

// A PredictiveModel takes the second place, for w as for w* and c.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWcvSEMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::W, iModel, iComponent, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarcvSEMatrix(int iModel, int iComponent,
                                                                         TriState::State eReconstruct,
                                                                         std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::WStar, iModel, iComponent, eReconstruct, {{}, std::move(p), {}});
}

// No reconstruct choice is offered, and the same fixed TriState::No is used by GetRoundJoinMatrix
// for the Y part.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::C, iModel, iComponent, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::Co, iModel, iComponent, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::Q, iModel, iComponent, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundErrorMatrix(ResultCatalogue::Round::Qo, iModel, iComponent, TriState::No, {{}, {}, std::move(p)});
}

// The catalogue row names two error quantities, one for X and one for Y. Each is read as a one-row
// matrix for the same component, and the two are joined end to end.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRoundJoinMatrix(ResultCatalogue::RoundJoin e, int iModel,
                                                                         int iComponent, TriState::State eReconstruct,
                                                                         const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::RoundJoinRow& row = ResultCatalogue::Row(e);
    // The model is a changeable copy because its projection place is filled next. Without that
    // step, a part whose family reads the projection place would not find the model there when the
    // caller gave a predictive or an O2PLS one.
    ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The two quantities read the one model, whatever their own family.
    model.pProjection = ResultCatalogue::ProjectionOf(model);
    // The X part follows the caller's reconstruct choice. If the component lies outside the model
    // this matrix has no rows, and JoinRows then gives no values even if Y has some.
    const auto pX = GetRoundErrorMatrix(row.eX, iModel, iComponent, eReconstruct, model);
    // The Y part is read with TriState::No whatever the caller asked for, in line with the
    // separate getters for c and q.
    const auto pY = GetRoundErrorMatrix(row.eY, iModel, iComponent, TriState::No, model);
    // Both matrices stay owned here while JoinRows copies their rows into the new one.
    return JoinRows(*pX, *pY);
}

// A PredictiveModel is enough for both halves, because GetRoundJoinMatrix derives the projection
// place from it.
GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetWStarCcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundJoinMatrix(ResultCatalogue::RoundJoin::WStarC, iModel, iComponent, eReconstruct,
                              {{}, std::move(p), {}});
}

// The model is given as a PredictiveModel although GetPcvSEMatrix takes a ProjectionModel; the
// projection place is filled in on the way.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCcvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetRoundJoinMatrix(ResultCatalogue::RoundJoin::PC, iModel, iComponent, eReconstruct, {{}, std::move(p), {}});
}

// Here the model has to be an O2PLS one, the type that the q getters take as well.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPQcvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetRoundJoinMatrix(ResultCatalogue::RoundJoin::PQ, iModel, iComponent, eReconstruct, {{}, {}, std::move(p)});
}
