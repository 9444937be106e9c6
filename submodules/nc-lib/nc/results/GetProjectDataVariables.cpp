// Variable-wise results of models: loadings p and po with their correlation,
// centred and Pareto forms, weights w and w*, Y weights c, the O2PLS vectors
// (q, co, qo, so, r, qor, wo) and the joined X-and-Y tables (pc, w*c, pq,
// poso and their correlation forms).
//
// 1. Every table has one row per listed component (null: all of the kind the
//    table counts) and one column per term: X terms in block 0, Y terms in
//    block 1, X first except in qor.
// 2. The matrix layer picks rows with FillMatrix: a component outside the
//    model's rows gives a row of -99 under the number as listed.
// 3. The joined tables join the full model matrices first and pick rows
//    after; the correlation forms pick both parts first and join after.
// 4. Wavelet reconstruction: the columns are rebuilt by the same decision
//    the model's value getters make (the switch and the model's filters),
//    so that both always agree. The centred and Pareto forms rescale over
//    the model's own terms first and are rebuilt after, as plain rows.
#include <cmath>
#include <string>
#include <utility>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/model/WaveletReconstructor.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WCSModel.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/PSPipe.h"

using NCMissing::kMisInt;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;

// A null list means no selection was made, so the caller's count is used. An empty list is a
// selection of nothing and gives 0 rows. The length is taken as it stands, so {2, 2, 9} counts as
// 3 rows whatever the model holds.
int RowCount(const std::list<int>* pComps, int iDefault)
{
    return pComps ? static_cast<int>(pComps->size()) : iDefault;
}

// Block membership iFirst for the first nFirst columns, the other value after.
void SetBlocks(ColumnIDs& rColumns, int nFirst, int iFirst)
{
    // The value for the second group is 1 - iFirst, so iFirst has to be 0 or 1. With 5 columns,
    // nFirst 3 and iFirst 0 the result is 0 0 0 1 1; with nFirst 2 and iFirst 1 it is 1 1 0 0 0.
    const int n = rColumns.Size();
    // Columns all in the first block take one fill, not a write per column.
    NCIntegralVector<int, kMisInt> blocks(n, nFirst >= n ? iFirst : 1 - iFirst);
    // Columns count from 1. The nFirst < n test is false when the fill above has already written
    // iFirst everywhere, and it also keeps i from running past the last column if nFirst is larger
    // than n.
    for (int i = 1; nFirst < n && i <= nFirst; ++i)
        blocks(i) = iFirst;
    rColumns.SetBlockMembership(&blocks);
}

} // namespace

// Works out which terms label the columns once wavelet reconstruction has been applied. The terms
// pass through the model's filters one after another, each taking the result of the one before.
// The input comes back unchanged when No is asked for, when there is no projection model, or when
// the model itself declines.
ColumnTerms GetProjectDataDetail::ReconstructedTerms(const NCProject& rProject, const ProjectionModel* pModel,
                                                     const ColumnTerms& terms, TriState::State eReconstruct)
{
    // The null test has to stand before the call on pModel: GetPColumnIDs passes the result of a
    // dynamic_cast, which is null for a model that is not a ProjectionModel.
    if (eReconstruct == TriState::No || !pModel || !pModel->ReconstructWavelets(eReconstruct))
        return terms;
    ColumnTerms current(terms);
    for (const std::uint32_t uFilter : pModel->GetWaveletFilterIDs()) {
        // A filter that cannot be found, or that has no WCS model, contributes nothing: the terms
        // go on to the next filter as they are.
        const auto pFilter = rProject.GetSpectralFilter(uFilter, true);
        const auto pWCS = pFilter ? pFilter->GetWCSModel() : nullptr;
        if (!pWCS)
            continue;
        // The unique_ptr owns the new set of terms. It is copied into current only after the call
        // has finished, because current is also the input of that call.
        const std::unique_ptr<ColumnTerms> pNext(
            WaveletReconstructor::ReconstructVariableNames(*pWCS, &current, nullptr, true));
        current = *pNext;
    }
    return current;
}

// Rebuilds the columns of a matrix that already holds rescaled values, using the model's own
// choice for eReconstruct. M is taken by value, so a caller can move its matrix in and gets the
// same values back when no reconstruction applies. The terms have to describe the columns of M
// before the rebuild, in the same order.
NCDataMatrix<float> GetProjectDataDetail::ReconstructRows(const NCProject& rProject, const ProjectionModel& rModel,
                                                          NCDataMatrix<float> M, const ColumnTerms& terms,
                                                          TriState::State eReconstruct)
{
    if (!rModel.ReconstructWavelets(eReconstruct))
        return M;
    std::vector<std::shared_ptr<const SpectralModel>> filters;
    // These are the same filter IDs, in the same order, as ReconstructedTerms walks through for
    // the column names. Values and names have to be rebuilt from one list, or the table's columns
    // would not match their labels.
    for (const std::uint32_t uFilter : rModel.GetWaveletFilterIDs())
        filters.push_back(rProject.GetSpectralFilter(uFilter, true));
    return WaveletReconstructor::ReconstructMatrix(M, WaveletReconstructor::ePlain, false, false, filters, &terms,
                                                   nullptr, nullptr);
}

// Components are numbered from 1 and the upper end is included. With iCount 3, the numbers 1 to 3
// pass while 0 and 4 throw; with iCount 0 every number throws. Unlike FillMatrix, which answers an
// unknown component with a row of missing values, this check stops the request.
void GetProjectDataDetail::CheckComponentInRange(int c, int iCount, int iModel)
{
    if (c < 1 || c > iCount)
        throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") %
                      std::to_string(c) % std::to_string(iModel) % std::to_string(iCount));
}

// Lays x and, if given, Y end to end as a matrix of a single row. With 3 values in x and 2 in Y
// the result is 1 by 5, with the Y values in columns 4 and 5. A null or empty pY leaves x alone.
std::unique_ptr<NCDataMatrix<float>> GetProjectDataDetail::OneRow(const NCDataVector<float>& x,
                                                                  const NCDataVector<float>* pY)
{
    NCDataVector<float> v(x);
    // Positions count from 1, so Size() + 1 is the place just after the last value, which makes
    // the insert an append.
    if (pY && pY->Size() > 0)
        v.InsertValues(v.Size() + 1, *pY);
    // The matrix starts with no rows but with its final width, and the insert then adds the one
    // row. When both vectors are empty nothing is inserted, so the caller gets zero rows and not
    // one row without values.
    auto p = std::make_unique<NCDataMatrix<float>>(0, v.Size());
    if (v.Size() > 0)
        p->InsertRow(1, v);
    return p;
}

// ---- column identifiers ---------------------------------------------------------------------------

ColumnIDs GetProjectData::GetPColumnIDs(int iModel, TriState::State eReconstruct) const
{
    // -1 stands for the active model. It is replaced here, before use, because the number goes
    // both to the model lookup and into the column identifiers.
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    const auto pModel = mMatrix.GetModel(iModel);
    const ColumnTerms* pTerms = pModel->GetXTerms();
    // The cast gives null for a model that is not a projection model, and ReconstructedTerms then
    // returns the terms untouched. A model without X terms gives an empty set, and so a table
    // without X columns.
    const ColumnTerms terms = GetProjectDataDetail::ReconstructedTerms(
        mrProject, dynamic_cast<const ProjectionModel*>(pModel.get()), pTerms ? *pTerms : ColumnTerms(), eReconstruct);
    ColumnIDs columns(terms, mrProject, iModel);
    // Passing the full size as nFirst puts all columns in block 0 with a single fill.
    SetBlocks(columns, columns.Size(), 0);
    return columns;
}

// Weights have one value per X term, just as loadings do, so the identifiers are those of p,
// including the reading of -1 as the active model and the effect of reconstruction.
ColumnIDs GetProjectData::GetWColumnIDs(int iModel, TriState::State eReconstruct) const
{
    return GetPColumnIDs(iModel, eReconstruct);
}

// Shares the columns of p as well. GetWStarCColumnIDs builds on this, so a change to the X columns
// of p also reaches the joined tables.
ColumnIDs GetProjectData::GetWStarColumnIDs(int iModel, TriState::State eReconstruct) const
{
    return GetPColumnIDs(iModel, eReconstruct);
}

// There is no reconstruction argument: the Y terms are used exactly as the model holds them. The
// model is looked up as a predictive one, since it is the source of the Y terms; missing Y terms
// give an empty set of columns.
ColumnIDs GetProjectData::GetCColumnIDs(int iModel) const
{
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnTerms* pTerms = pModel->GetYTerms();
    ColumnIDs columns(pTerms ? *pTerms : ColumnTerms(), mrProject, iModel);
    SetBlocks(columns, columns.Size(), 1);
    return columns;
}

// Puts the X columns first and the Y columns after them. With 4 X terms and 2 Y terms the blocks
// become 0 0 0 0 1 1. An iModel of -1 can be passed straight on, as both parts resolve it to the
// active model themselves.
ColumnIDs GetProjectData::GetWStarCColumnIDs(int iModel, TriState::State eReconstruct) const
{
    ColumnIDs columns = GetWStarColumnIDs(iModel, eReconstruct);
    // The X count has to be read before Concat, because afterwards Size() covers both parts and
    // the border between the blocks could no longer be told.
    const int nX = columns.Size();
    columns.Concat(GetCColumnIDs(iModel));
    // The membership is written again for the whole joined set, so the block values do not depend
    // on how Concat treats those of the two parts.
    SetBlocks(columns, nX, 0);
    return columns;
}

// Gives the same layout as GetWStarCColumnIDs, X in block 0 and then Y in block 1, because the w*
// columns are themselves the columns of p.
ColumnIDs GetProjectData::GetPCcvSEColumnIDs(int iModel, TriState::State eReconstruct) const
{
    ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const int nX = columns.Size();
    columns.Concat(GetCColumnIDs(iModel));
    SetBlocks(columns, nX, 0);
    return columns;
}

// The one layout with Y in front: with 2 Y terms and 4 X terms the blocks are 1 1 0 0 0 0. The X
// terms are asked for with No, which matches GetQor, where the values are also fetched without
// reconstruction.
ColumnIDs GetProjectData::GetQorColumnIDs(int iModel) const
{
    ColumnIDs columns = GetCColumnIDs(iModel);
    const int nY = columns.Size();
    columns.Concat(GetPColumnIDs(iModel, TriState::No));
    SetBlocks(columns, nY, 1);
    return columns;
}

// ---- table layer ------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::VectorTable(const IntegerList* pComps, int iCount, const char* szFormat,
                                                         int iModel, int iPredictive, const ColumnIDs& columns,
                                                         const NCDataMatrix<float>& values) const
{
    // Without a list the count comes from the model; max keeps a negative count from becoming the
    // size of the name vector. With a list, its length decides and iCount has no say in the number
    // of names.
    NCStringVector names(RowCount(pComps, std::max(0, iCount)));
    FillRows(pComps, names, szFormat, iModel, iCount, iPredictive);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    // A table without rows still knows its columns.
    if (values.SizeRows() == 0 && values.SizeColumns() != columns.Size())
        return std::make_unique<ProjectData>(rows, columns, Matrix(0, columns.Size()));
    // Here the values already have a row for each name, as both follow the same pComps: the names
    // through RowCount and the values through FillMatrix.
    return std::make_unique<ProjectData>(rows, columns, values);
}

// The common path of the table getters below. The catalogue row of e supplies the model family,
// the column layout, the row label and the kind of component to count; the matrix layer supplies
// the numbers, and VectorTable joins them with the identifiers. A new quantity therefore mainly
// needs a catalogue entry and a short getter.
std::unique_ptr<ProjectData> GetProjectData::GetVariableQuantity(ResultCatalogue::Variable e, int iModel,
                                                                 const IntegerList* pComps,
                                                                 TriState::State eReconstruct) const
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    // The model is resolved once and handed on, so that the values, the row count and the
    // predictive mark all come from the same model object. The empty braces mean that no model is
    // given, so it is fetched by iModel.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const auto pValues = mMatrix.GetVariableMatrix(e, iModel, pComps, eReconstruct, model);
    // The columns get the same eReconstruct as the values. If the two differed, a reconstructed
    // matrix could meet the names of the model's own terms, with another number of columns.
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, eReconstruct);
    // -1 means that no row is marked as predictive; FillRows receives it as iPredictive when the
    // catalogue row does not ask for a mark.
    const int iMark = row.bMarkPredictive ? ResultCatalogue::PredictiveMark(model) : -1;
    return VectorTable(pComps, ResultCatalogue::CountOf(model, row.eRows), row.szLabel, iModel, iMark, columns,
                       *pValues);
}

// Turns the catalogue's column layout into identifiers. The Y-only and Y-first layouts take no
// notice of eReconstruct, while the X-only and X-first ones pass it on for their X part.
ColumnIDs GetProjectData::TermColumns(ResultCatalogue::Columns eColumns, int iModel, TriState::State eReconstruct) const
{
    switch (eColumns) {
    case ResultCatalogue::Columns::YTerms:
        return GetCColumnIDs(iModel);
    // One function serves all X-first tables, whether their X part holds weights or loadings,
    // since both have the same X terms.
    case ResultCatalogue::Columns::XThenY:
        return GetWStarCColumnIDs(iModel, eReconstruct);
    case ResultCatalogue::Columns::YThenX:
        return GetQorColumnIDs(iModel);
    // Leaves the switch for the shared return below. With no default label, a compiler can warn
    // when a new layout is added to the enumeration and not handled here.
    case ResultCatalogue::Columns::XTerms:
        break;
    }
    return GetPColumnIDs(iModel, eReconstruct);
}

// Like the getters that follow, this names a catalogue entry and settles whether the caller has a
// say in reconstruction. The component list is not checked here; it goes unchanged to the row
// names and to the matrix.
std::unique_ptr<ProjectData> GetProjectData::GetP(int iModel, const IntegerList* pComps,
                                                  TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::P, iModel, pComps, eReconstruct);
}

// Reconstruction is fixed to No for the values and, through the same argument, for the column
// names. This table therefore has the model's own X terms, even where GetP gives reconstructed
// columns for the same model.
std::unique_ptr<ProjectData> GetProjectData::GetPCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetAbsPCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::AbsPCorr, iModel, pComps, TriState::No);
}

// The caller's choice is passed on as it is. For a rescaled form GetVariableMatrix holds it back
// until the rescaling is done, while the column names are reconstructed straight away; both end on
// the same set of columns.
std::unique_ptr<ProjectData> GetProjectData::GetPCtr(int iModel, const IntegerList* pComps,
                                                     TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PCtr, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPPareto(int iModel, const IntegerList* pComps,
                                                        TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PPareto, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPo(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Po, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPoCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PoCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetPoCtr(int iModel, const IntegerList* pComps,
                                                      TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PoCtr, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPoPareto(int iModel, const IntegerList* pComps,
                                                         TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PoPareto, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetW(int iModel, const IntegerList* pComps,
                                                  TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::W, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::WCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStar(int iModel, const IntegerList* pComps,
                                                      TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::WStar, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::WStarCorr, iModel, pComps, TriState::No);
}

// The caller gets no reconstruction argument because the Y columns have no reconstructed form in
// GetCColumnIDs. The tables of q, co, qo, s and r are fixed to No in the same way.
std::unique_ptr<ProjectData> GetProjectData::GetC(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::C, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetCCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::CCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Q, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::QCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetCo(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Co, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetQo(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Qo, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetS(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::S, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetR(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::R, iModel, pComps, TriState::No);
}

// The fixed No has to stay in step with GetQorColumnIDs, which asks for its X columns without
// reconstruction. Changing it in one place alone would let values and names drift apart.
std::unique_ptr<ProjectData> GetProjectData::GetQor(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Qor, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetWo(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::Wo, iModel, pComps, eReconstruct);
}

// In the joined tables reconstruction can change the number of X columns, while the Y columns stay
// as they are. The border between the blocks is therefore counted from the finished X columns and
// not from the model's terms.
std::unique_ptr<ProjectData> GetProjectData::GetPC(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PC, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarC(int iModel, const IntegerList* pComps,
                                                       TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::WStarC, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPQ(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PQ, iModel, pComps, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetPoS(int iModel, const IntegerList* pComps,
                                                    TriState::State eReconstruct) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PoS, iModel, pComps, eReconstruct);
}

// The joined correlation tables are fixed to No like the single ones, so that their X part keeps
// the same columns as GetPCorr and its relatives.
std::unique_ptr<ProjectData> GetProjectData::GetPCCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PCCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarCCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::WStarCCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetPQCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PQCorr, iModel, pComps, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetPoSCorr(int iModel, const IntegerList* pComps) const
{
    return GetVariableQuantity(ResultCatalogue::Variable::PoSCorr, iModel, pComps, TriState::No);
}

// ---- matrix layer -----------------------------------------------------------------------------------

ResultCatalogue::Model GetProjectDataMatrix::GetCatalogueModel(ResultCatalogue::Family eFamily, int iModel,
                                                               const ResultCatalogue::Model& rGiven) const
{
    // Works on a copy, so the caller's set of pointers stays as it was. Just the pointer that the
    // family needs is filled in; the other two are returned as they came.
    ResultCatalogue::Model given = rGiven;
    switch (eFamily) {
    case ResultCatalogue::Family::Predictive:
        // A model already given wins over iModel and is not looked up again. This is what lets
        // GetVariableQuantity resolve the model and then pass it through GetVariableMatrix without
        // a second fetch.
        if (!given.pPredictive)
            given.pPredictive = GetPredictiveModel(iModel);
        break;
    case ResultCatalogue::Family::O2PLS:
        if (!given.pO2PLS)
            given.pO2PLS = GetO2PLSModel(iModel);
        break;
    case ResultCatalogue::Family::Projection:
        if (!given.pProjection)
            given.pProjection = GetProjectionModel(iModel);
        break;
    }
    return given;
}

// For callers without a model at hand: the empty set makes the full version fetch the model by
// iModel.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVariableMatrix(ResultCatalogue::Variable e, int iModel,
                                                                        const IntegerList* pComps,
                                                                        TriState::State eReconstruct) const
{
    return GetVariableMatrix(e, iModel, pComps, eReconstruct, {});
}

// Produces the numbers behind a table in three steps: fetch the full matrix and pick rows, join a
// second part if the entry has one, then apply the form. A given model has to be the one that
// iModel names, because the rescaling looks up its pretreatment by iModel and not through the
// pointer.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVariableMatrix(ResultCatalogue::Variable e, int iModel,
                                                                        const IntegerList* pComps,
                                                                        TriState::State eReconstruct,
                                                                        const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The centred and Pareto forms rescale over the model's own terms and
    // rebuild after.
    const bool bRescaled = row.eForm == ResultCatalogue::Form::Centred || row.eForm == ResultCatalogue::Form::Pareto;
    // RescaleMatrix works term by term with the model's X terms and X data, so reconstructed
    // columns would not line up with them. If Yes is asked for a Pareto form, the values are
    // fetched with No and the Yes is used further down, after the rescaling.
    const TriState::State eGet = bRescaled ? TriState::No : eReconstruct;
    auto pM = std::make_unique<Matrix>(FillMatrix(row.get(model, eGet), pComps));
    // The second getter is set for entries whose parts are joined after picking. Both parts use
    // the same pComps, so their rows pair up: for components {1, 3} with 4 X and 2 Y terms, a 2 by
    // 4 and a 2 by 2 matrix become 2 by 6.
    if (row.getSecond)
        *pM = ResultCatalogue::JoinColumns(std::move(*pM), FillMatrix(row.getSecond(model, eGet), pComps));
    switch (row.eForm) {
    // Missing values are left out of the sign change. Otherwise the -99 in the row of an unknown
    // component would become 99 and read as a real result.
    case ResultCatalogue::Form::Absolute:
        for (int r = 1; r <= pM->SizeRows(); ++r)
            for (int c = 1; c <= pM->SizeColumns(); ++c)
                if ((*pM)[r][c] != kMis)
                    (*pM)(r, c, std::fabs((*pM)[r][c]));
        break;
    case ResultCatalogue::Form::Centred:
    case ResultCatalogue::Form::Pareto:
        // Both forms centre; the Pareto flag adds the scaling. The projection view of the resolved
        // model is passed along so that the rescaling uses the same model as the values.
        RescaleMatrix(*pM, iModel, true, row.eForm == ResultCatalogue::Form::Pareto,
                      ResultCatalogue::ProjectionOf(model));
        // Rebuilds with the caller's eReconstruct and not with eGet, which is No for these forms.
        // An answer of No is settled here at once; for other states ReconstructRows asks the
        // model, as ReconstructedTerms does for the names.
        if (row.bReconstruct && eReconstruct != TriState::No) {
            const ProjectionModel& rProjection = *ResultCatalogue::ProjectionOf(model);
            const ColumnTerms* pTerms = rProjection.GetXTerms();
            *pM = GetProjectDataDetail::ReconstructRows(mrProject, rProjection, std::move(*pM),
                                                        pTerms ? *pTerms : ColumnTerms(), eReconstruct);
        }
        break;
    case ResultCatalogue::Form::AsStored:
        break;
    }
    return pM;
}

// The optional p spares a lookup; null means fetch by iModel. The braces fill the pointers in the
// order projection, predictive, O2PLS. The slot has to fit the family of the catalogue entry: a
// model put in another slot is not seen by GetCatalogueModel, which would then fetch one by
// iModel.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPMatrix(int iModel, const IntegerList* pComps,
                                                                 TriState::State eReconstruct,
                                                                 std::shared_ptr<const ProjectionModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::P, iModel, pComps, eReconstruct, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PCorr, iModel, pComps, TriState::No, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCtrMatrix(int iModel, const IntegerList* pComps,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PCtr, iModel, pComps, eReconstruct, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPParetoMatrix(int iModel, const IntegerList* pComps,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PPareto, iModel, pComps, eReconstruct, {std::move(p), {}, {}});
}

// The quantities of the orthogonal part take an O2PLS model, so p goes in the third slot here and
// in the other getters with that parameter type.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Po, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoCorrMatrix(int iModel, const IntegerList* pComps,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PoCorr, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoCtrMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PoCtr, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoParetoMatrix(int iModel, const IntegerList* pComps,
                                                                        TriState::State eReconstruct,
                                                                        std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PoPareto, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

// A predictive model goes in the second slot. The same holds for the w, w* and c getters below and
// for the joined pc and w*c.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWMatrix(int iModel, const IntegerList* pComps,
                                                                 TriState::State eReconstruct,
                                                                 std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::W, iModel, pComps, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::WCorr, iModel, pComps, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::WStar, iModel, pComps, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarCorrMatrix(int iModel, const IntegerList* pComps,
                                                                         std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::WStarCorr, iModel, pComps, TriState::No,
                             {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::C, iModel, pComps, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::CCorr, iModel, pComps, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Q, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::QCorr, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCoMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Co, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQoMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Qo, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::S, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::R, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQorMatrix(int iModel, const IntegerList* pComps,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Qor, iModel, pComps, TriState::No, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWoMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::Wo, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PC, iModel, pComps, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarCMatrix(int iModel, const IntegerList* pComps,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::WStarC, iModel, pComps, eReconstruct, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPQMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PQ, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoSMatrix(int iModel, const IntegerList* pComps,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariableMatrix(ResultCatalogue::Variable::PoS, iModel, pComps, eReconstruct, {{}, {}, std::move(p)});
}

// Takes the correlation of s alone from the entry of a joined table, so the single part and the
// joined table share one getter and cannot differ.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetVariablePartMatrix(ResultCatalogue::VariablePart::SCorr, iModel, pComps, {{}, {}, std::move(p)});
}

// Returns one half of a joined table without joining. The part's row names the joined entry and
// which of its two getters to use. The family comes from the joined entry, so a given model has to
// sit in the slot that this family reads.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetVariablePartMatrix(ResultCatalogue::VariablePart e, int iModel,
                                                                            const IntegerList* pComps,
                                                                            const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::VariablePartRow& part = ResultCatalogue::Row(e);
    const ResultCatalogue::VariableRow& row = ResultCatalogue::Row(part.eJoined);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    // The condition chooses between two getters, and the chosen one is then called with No. Rows
    // are picked as in GetVariableMatrix, but no form step follows, so the values are returned as
    // the getter delivers them.
    return std::make_unique<Matrix>(FillMatrix((part.bSecond ? row.getSecond : row.get)(model, TriState::No), pComps));
}

// Changes rMatrix in place: first the model's pretreatment is undone, then each column is centred
// on the mean of its X variable, and for Pareto it is scaled by one over the square root of the
// standard deviation. The columns have to be the model's own X terms in their own order.
void GetProjectDataMatrix::RescaleMatrix(Matrix& rMatrix, int iModel, bool bCentre, bool bPareto,
                                         std::shared_ptr<const ProjectionModel> p) const
{
    // The caller may pass null, in which case the model is looked up by iModel. From here on p is
    // used without further tests.
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    const auto pPipe = mrProject.GetPSPipe(iModel);
    if (!pPipe)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      iModel);
    // This stands after the pipe check, so a model without its pretreatment data throws even when
    // no rows were asked for. With no rows there is nothing to transform, and the X data need not
    // be read.
    if (rMatrix.SizeRows() == 0)
        return;
    if (!pPipe->Back(&rMatrix, p->GetXTerms(), false, BlockE::X, nullptr))
        throw NCError(ExceptionMessage("Could not backtransform/unscale X-residuals."));
    // The means and deviations come from the X data and not from rMatrix, whose rows are
    // components. Both reconstruction arguments are No, to keep one column per own term, as in
    // rMatrix.
    const Matrix X = p->GetXVariables(true, true, TriState::No, TriState::No);
    const int K = rMatrix.SizeColumns();
    // mean and scale have K entries, so a wider X would make the loop write past their end.
    if (X.SizeColumns() > K)
        throw NCError(ExceptionMessage("Could not create data."));
    // The starting values 0 and 1 change nothing. If X has fewer columns than rMatrix, say 4
    // against 6, columns 5 and 6 are neither shifted nor scaled.
    NCDataVector<float> mean(K, 0.0f), scale(K, 1.0f);
    for (int j = 1; j <= X.SizeColumns(); ++j) {
        mean(j, static_cast<float>(X.GetColumnMean(j)));
        if (bPareto) {
            // A deviation of 4 gives the factor 1 / sqrt(4) = 0.5. A constant column has deviation
            // 0 and would lead to a division by zero, so its factor is set to missing, as it is
            // when the deviation itself is missing.
            const double sd = static_cast<double>(X.GetColumnStdDev(j, 0.0f));
            scale(j, (sd != kMis && sd != 0.0) ? static_cast<float>(1.0 / std::sqrt(sd)) : kMis);
        }
    }
    // Centring has to come before scaling because the means are in unscaled units. For a value of
    // 10 with mean 6 and factor 0.5 this gives (10 - 6) * 0.5 = 2; scaling first would give 10 *
    // 0.5 - 6 = -1.
    if (bCentre)
        rMatrix.TransformToDotSubRowVector(mean);
    if (bPareto)
        rMatrix.TransformToColumnScaled(scale);
}
