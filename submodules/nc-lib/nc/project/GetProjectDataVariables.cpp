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
// 4. Wavelet reconstruction is not available in this library: a switch that
//    asks for it on a wavelet-compressed model is refused, for the columns as
//    for the values, so that both always agree.
#include <cmath>
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/workset/WSSpec.h"
#include "nc/workset/PSPipe.h"

using GetProjectDataDetail::RefuseReconstruction;

namespace
{
// Marker of a missing cell. It is compared with == and !=, which works because -99 has an exact
// float value; a cell that went through arithmetic no longer matches it.
constexpr float kMis = -99.0f;

using Matrix = NCDataMatrix<float>;

// The predictive count of an OPLS model of the older kind (rows get "P" or
// "O"), -1 for every other model.
int PredictiveCount(const PredictiveModel& r)
{
    // A failed cast means that rows carry no letter. The number goes to the row naming as
    // iPredictive, next to the count of all components.
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&r);
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}

// Same rule for code that holds a ProjectionModel. The overload is needed because the tables of p
// fetch a projection model, while those of w and c fetch a predictive one.
int PredictiveCount(const ProjectionModel& r)
{
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&r);
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}

// An empty list is not the same as null: it gives 0 rows, while null gives the default. Repeated
// components count each time.
int RowCount(const std::list<int>* pComps, int iDefault)
{
    return pComps ? static_cast<int>(pComps->size()) : iDefault;
}

// Block membership iFirst for the first nFirst columns, the other value after.
void SetBlocks(ColumnIDs& rColumns, int nFirst, int iFirst)
{
    // The vector starts out filled with the other block, 1 - iFirst, and the loop overwrites the
    // front. Five columns with nFirst = 3 and iFirst = 0 give 0, 0, 0, 1, 1. The min keeps an
    // nFirst beyond the width from writing past the end.
    const int n = rColumns.Size();
    NCIntegralVector<int, -99> blocks(n, 1 - iFirst);
    for (int i = 1; i <= std::min(n, nFirst); ++i)
        blocks(i) = iFirst;
    rColumns.SetBlockMembership(&blocks);
}

// Columns of the second matrix appended to the first, which must have as
// many rows (the joined tables' parts count the same components).
Matrix Join(Matrix a, const Matrix& b)
{
    // A second part without columns is accepted whatever its row count, so this test has to stay
    // ahead of the row comparison. The first part gets no such exemption: its rows are compared
    // even when it has no columns.
    if (b.SizeColumns() == 0)
        return a;
    if (a.SizeRows() != b.SizeRows()) {
        if (a.SizeRows() == 0 && b.SizeRows() == 0)
            return Matrix(0, a.SizeColumns() + b.SizeColumns());
        throw NCError(ExceptionMessage("Could not create data."));
    }
    if (a.SizeColumns() == 0)
        return b;
    // The first matrix was taken by value, so appending changes this copy and not the caller's.
    // Two rows of 4 and two rows of 1 give two rows of 5, with the first part's columns in front.
    a.ConcatColumns(b);
    return a;
}

} // namespace

// With TriState::No the model is not even asked. For the other settings the model decides whether
// they would mean reconstruction, so a model that answers no passes with each setting.
void GetProjectDataDetail::RefuseReconstruction(const ProjectionModel& rModel, TriState::State eReconstruct)
{
    if (eReconstruct != TriState::No && rModel.ReconstructWavelets(eReconstruct))
        ThrowNotSupportedYet("Wavelet reconstruction of model results");
}

// Components count from 1, so a model with none refuses every number. Component 4 of model 2 with
// three components gives "Component out of range (4)", followed by the model number and its count.
void GetProjectDataDetail::CheckComponentInRange(int c, int iCount, int iModel)
{
    if (c < 1 || c > iCount)
        throw NCError(ExceptionMessage("Component out of range ({1}).\nModel {2} has {3} components.") %
                      std::to_string(c) % std::to_string(iModel) % std::to_string(iCount));
}

std::unique_ptr<NCDataMatrix<float>> GetProjectDataDetail::OneRow(const NCDataVector<float>& x,
                                                                  const NCDataVector<float>* pY)
{
    // Works on a copy, so that the optional second vector can be appended behind x without
    // touching the caller's data.
    NCDataVector<float> v(x);
    if (pY && pY->Size() > 0)
        v.InsertValues(v.Size() + 1, *pY);
    // The matrix is created with its width and no rows, and the row is inserted only if there are
    // values. An empty vector therefore gives a matrix without rows, not one row without columns.
    auto p = std::make_unique<NCDataMatrix<float>>(0, v.Size());
    if (v.Size() > 0)
        p->InsertRow(1, v);
    return p;
}

// ---- column identifiers ---------------------------------------------------------------------------

ColumnIDs GetProjectData::GetPColumnIDs(int iModel, TriState::State eReconstruct) const
{
    // -1 stands for the active model. It is resolved before the lookup because the number also
    // goes into the column identifiers.
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    // The general lookup is used, so a model that is no projection model gets its columns too; it
    // just skips the reconstruction check.
    const auto pModel = mMatrix.GetModel(iModel);
    if (const auto* pProjection = dynamic_cast<const ProjectionModel*>(pModel.get()))
        RefuseReconstruction(*pProjection, eReconstruct);
    // A model without X terms gives an empty set of columns instead of an error.
    const ColumnTerms* pTerms = pModel->GetXTerms();
    ColumnIDs columns(pTerms ? *pTerms : ColumnTerms(), mrProject, iModel);
    // The count passed equals the width, so each column lands in block 0 and none gets the other
    // value.
    SetBlocks(columns, columns.Size(), 0);
    return columns;
}

// Weights have one value per X term, as loadings have, so the columns are the same and the refusal
// of reconstruction comes along with them.
ColumnIDs GetProjectData::GetWColumnIDs(int iModel, TriState::State eReconstruct) const
{
    return GetPColumnIDs(iModel, eReconstruct);
}

ColumnIDs GetProjectData::GetWStarColumnIDs(int iModel, TriState::State eReconstruct) const
{
    return GetPColumnIDs(iModel, eReconstruct);
}

// Y terms exist for predictive models, hence the narrower lookup than in GetPColumnIDs. The
// columns all go to block 1, so they stay apart from X terms once they are joined.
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

ColumnIDs GetProjectData::GetWStarCColumnIDs(int iModel, TriState::State eReconstruct) const
{
    ColumnIDs columns = GetWStarColumnIDs(iModel, eReconstruct);
    // The X width must be read before Concat makes the set longer. With 3 X terms and 2 Y terms
    // SetBlocks then writes 0, 0, 0, 1, 1 over the whole width.
    const int nX = columns.Size();
    columns.Concat(GetCColumnIDs(iModel));
    SetBlocks(columns, nX, 0);
    return columns;
}

// Same layout as GetWStarCColumnIDs, X terms before Y terms, built from the columns of p. Values
// shown under it must be joined in that order.
ColumnIDs GetProjectData::GetPCcvSEColumnIDs(int iModel, TriState::State eReconstruct) const
{
    ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const int nX = columns.Size();
    columns.Concat(GetCColumnIDs(iModel));
    SetBlocks(columns, nX, 0);
    return columns;
}

// Y terms come first here, so nY is the length of the front part and its block is 1. GetQorMatrix
// joins its parts in the same order; if one is turned round without the other, values end up under
// the wrong terms.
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
    // The max guards against a negative count, which would otherwise become the size of the name
    // vector. The same pComps must have been used to pick the rows of values, since names and
    // values are matched by position alone.
    NCStringVector names(RowCount(pComps, std::max(0, iCount)));
    FillRows(pComps, names, szFormat, iModel, iCount, iPredictive);
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    // A table without rows still knows its columns.
    if (values.SizeRows() == 0 && values.SizeColumns() != columns.Size())
        return std::make_unique<ProjectData>(rows, columns, Matrix(0, columns.Size()));
    return std::make_unique<ProjectData>(rows, columns, values);
}

// The pattern of the tables below: fetch the model once, build the columns, let the matrix layer
// pick the rows, and hand both to VectorTable with the count that null stands for. The same
// eReconstruct goes to columns and values, so neither can be built for a setting that the other
// refuses.
std::unique_ptr<ProjectData> GetProjectData::GetP(int iModel, const IntegerList* pComps,
                                                  TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetPMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.p[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Has no reconstruction switch, so the columns are asked for with No and the refusal cannot occur.
std::unique_ptr<ProjectData> GetProjectData::GetPCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetPCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.p(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetAbsPCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetPCorrMatrix(iModel, pComps, pModel);
    // The matrix layer returned a matrix of its own, made for this call, so changing it in place
    // leaves the model's correlations as they are.
    Matrix& M = *pValues;
    // Marker cells must be skipped: -0.8 becomes 0.8, but -99 would become 99 and pass for a
    // value.
    for (int r = 1; r <= M.SizeRows(); ++r)
        for (int c = 1; c <= M.SizeColumns(); ++c)
            if (M[r][c] != kMis)
                M(r, c, std::fabs(M[r][c]));
    return VectorTable(pComps, pModel->GetComponents(), "M%i.abs(p(corr))[%i]", iModel, PredictiveCount(*pModel),
                       columns, M);
}

// The values are fetched before the columns, so a refused reconstruction or a failed rescaling
// ends the call before the table is put together.
std::unique_ptr<ProjectData> GetProjectData::GetPCtr(int iModel, const IntegerList* pComps,
                                                     TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const auto pValues = mMatrix.GetPCtrMatrix(iModel, pComps, eReconstruct, pModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.p(ctr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Same path as GetPCtr; the difference lies in the matrix layer, which scales the columns after
// centring them.
std::unique_ptr<ProjectData> GetProjectData::GetPPareto(int iModel, const IntegerList* pComps,
                                                        TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const auto pValues = mMatrix.GetPParetoMatrix(iModel, pComps, eReconstruct, pModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.p(pareto)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// The default count is that of the X-side orthogonal components, while the columns are the X terms
// that p has. The row number is therefore a position among the orthogonal components, and po[1]
// belongs to another component than p[1].
std::unique_ptr<ProjectData> GetProjectData::GetPo(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetPoMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.po[%i]", iModel, -1, columns, *pValues);
}

// The correlation form of po, with the same rows and columns as GetPo when that is asked without
// reconstruction.
std::unique_ptr<ProjectData> GetProjectData::GetPoCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetPoCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.po(corr)[%i]", iModel, -1, columns,
                       *pValues);
}

// Centring needs the model's preprocessing and its X data, so this can fail with an error where
// GetPo on the same model succeeds.
std::unique_ptr<ProjectData> GetProjectData::GetPoCtr(int iModel, const IntegerList* pComps,
                                                      TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const auto pValues = mMatrix.GetPoCtrMatrix(iModel, pComps, eReconstruct, pModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.po(ctr)[%i]", iModel, -1, columns,
                       *pValues);
}

// Takes the same list and default count as GetPoCtr, so the rows of the two tables correspond one
// to one.
std::unique_ptr<ProjectData> GetProjectData::GetPoPareto(int iModel, const IntegerList* pComps,
                                                         TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const auto pValues = mMatrix.GetPoParetoMatrix(iModel, pComps, eReconstruct, pModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.po(pareto)[%i]", iModel, -1, columns,
                       *pValues);
}

// A predictive model is needed, since a plain projection model has no w. The predictive count is
// taken from the same model object as the values.
std::unique_ptr<ProjectData> GetProjectData::GetW(int iModel, const IntegerList* pComps,
                                                  TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetWMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Pairs with GetW row by row for the same list, as both count the model's components.
std::unique_ptr<ProjectData> GetProjectData::GetWCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetWCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Rows and columns match those of GetW, so w and w* can be compared cell by cell.
std::unique_ptr<ProjectData> GetProjectData::GetWStar(int iModel, const IntegerList* pComps,
                                                      TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetWStarMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w*[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Takes the correlations from GetWStarCorrMatrix. The joined w*c(corr) table does not use them for
// its X part, so the two tables need not show the same numbers.
std::unique_ptr<ProjectData> GetProjectData::GetWStarCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetWStarCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w*(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// For a model fitted by the O2PLS method the values are the rotated c, chosen in the matrix layer;
// the table itself looks the same for both kinds.
std::unique_ptr<ProjectData> GetProjectData::GetC(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetCMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.c[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Columns are the Y terms of GetC, and the same component list gives the same rows.
std::unique_ptr<ProjectData> GetProjectData::GetCCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetCCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.c(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// Counts the model's components and not the orthogonal ones, although it needs an O2PLS model.
// Names get no letter, hence the -1.
std::unique_ptr<ProjectData> GetProjectData::GetQ(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetQMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.q[%i]", iModel, -1, columns, *pValues);
}

// For the same O2PLS model the values equal those of GetCCorr, because both matrix methods read
// the model's GetCCorr; just the row names differ.
std::unique_ptr<ProjectData> GetProjectData::GetQCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetQCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.q(corr)[%i]", iModel, -1, columns, *pValues);
}

// Y-side orthogonal components as rows, Y terms as columns.
std::unique_ptr<ProjectData> GetProjectData::GetCo(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetCoMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetYSideOrthogonalComponents(), "M%i.co[%i]", iModel, -1, columns, *pValues);
}

// Rows and columns are those of GetCo. The values also form the front part of the qor table.
std::unique_ptr<ProjectData> GetProjectData::GetQo(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetQoMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetYSideOrthogonalComponents(), "M%i.qo[%i]", iModel, -1, columns, *pValues);
}

// The row name says so, as in "M3.so[1]". Rows count X-side orthogonal components while the
// columns are Y terms; counting the Y side instead would give names that do not fit the values.
std::unique_ptr<ProjectData> GetProjectData::GetS(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const auto pValues = mMatrix.GetSMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.so[%i]", iModel, -1, columns, *pValues);
}

// The reverse crossing of GetS: rows count Y-side orthogonal components and columns are X terms.
std::unique_ptr<ProjectData> GetProjectData::GetR(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    const auto pValues = mMatrix.GetRMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetYSideOrthogonalComponents(), "M%i.r[%i]", iModel, -1, columns, *pValues);
}

// The one joined table with the Y part in front, so it needs its own column method and must not
// use GetWStarCColumnIDs.
std::unique_ptr<ProjectData> GetProjectData::GetQor(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetQorColumnIDs(iModel);
    const auto pValues = mMatrix.GetQorMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetYSideOrthogonalComponents(), "M%i.qor[%i]", iModel, -1, columns, *pValues);
}

// Matches GetPo in rows and columns, so weights and loadings of the orthogonal components can be
// set side by side.
std::unique_ptr<ProjectData> GetProjectData::GetWo(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetWoMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.wo[%i]", iModel, -1, columns, *pValues);
}

// The columns of w*c serve here as well, because p and w* have the same X terms. The row count is
// that of the components, which both parts share.
std::unique_ptr<ProjectData> GetProjectData::GetPC(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetPCMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.pc[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// The X part is w* and the Y part the same c as in GetPC, so the two tables differ in their front
// columns only.
std::unique_ptr<ProjectData> GetProjectData::GetWStarC(int iModel, const IntegerList* pComps,
                                                       TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetWStarCMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w*c[%i]", iModel, PredictiveCount(*pModel), columns,
                       *pValues);
}

// The O2PLS form of the joined loadings, with the rotated q as its Y part. One list picks whole
// rows, so an entry cannot name different components for X and Y.
std::unique_ptr<ProjectData> GetProjectData::GetPQ(int iModel, const IntegerList* pComps,
                                                   TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetPQMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.pq[%i]", iModel, -1, columns, *pValues);
}

// Both parts count X-side orthogonal components, so that is the default count. The row naming is
// given a predictive count of 0 where the plain po and so tables pass -1; GetPoSCorr passes 0 too,
// and the two should stay alike.
std::unique_ptr<ProjectData> GetProjectData::GetPoS(int iModel, const IntegerList* pComps,
                                                    TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    const auto pValues = mMatrix.GetPoSMatrix(iModel, pComps, eReconstruct, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.poso[%i]", iModel, 0, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetPCCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, TriState::No);
    // Null makes the matrix layer look the model up by its number, because it wants a
    // ProjectionModel and pModel points to a PredictiveModel. Both parts are picked with the same
    // list, so their row counts agree for Join.
    const auto pX = mMatrix.GetPCorrMatrix(iModel, pComps, nullptr);
    const auto pY = mMatrix.GetCCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.pc(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       Join(*pX, *pY));
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarCCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, TriState::No);
    // The X part is w(corr): the residual X after the earlier components.
    const auto pX = mMatrix.GetWCorrMatrix(iModel, pComps, pModel);
    // The same pComps as for the X part is required: with different lists the row counts could
    // differ and Join would throw, or equal counts could pair different components.
    const auto pY = mMatrix.GetCCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.w*c(corr)[%i]", iModel, PredictiveCount(*pModel), columns,
                       Join(*pX, *pY));
}

std::unique_ptr<ProjectData> GetProjectData::GetPQCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, TriState::No);
    // The O2PLS model can be handed to the method for projection models as well, so unlike
    // GetPCCorr no second lookup is needed.
    const auto pX = mMatrix.GetPCorrMatrix(iModel, pComps, pModel);
    const auto pY = mMatrix.GetQCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetComponents(), "M%i.pq(corr)[%i]", iModel, -1, columns, Join(*pX, *pY));
}

std::unique_ptr<ProjectData> GetProjectData::GetPoSCorr(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, TriState::No);
    // Both lists number X-side orthogonal components, so entry 1 means the same component in po
    // and in so.
    const auto pX = mMatrix.GetPoCorrMatrix(iModel, pComps, pModel);
    const auto pY = mMatrix.GetSCorrMatrix(iModel, pComps, pModel);
    return VectorTable(pComps, pModel->GetXSideOrthogonalComponents(), "M%i.poso(corr)[%i]", iModel, 0, columns,
                       Join(*pX, *pY));
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPMatrix(int iModel, const IntegerList* pComps,
                                                                 TriState::State eReconstruct,
                                                                 std::shared_ptr<const ProjectionModel> p) const
{
    // A caller may pass the model it already holds or null; in both cases p is the model used from
    // here on.
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The column methods refuse the same setting, but the matrix layer can be called without them,
    // so the check is repeated ahead of the read.
    RefuseReconstruction(*p, eReconstruct);
    // FillMatrix works on the full loadings: with three components the list {2, 9} gives the
    // second row and then a row of -99.
    return std::make_unique<Matrix>(FillMatrix(p->GetP(eReconstruct), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // No reconstruction setting reaches this call, so no refusal is needed.
    return std::make_unique<Matrix>(FillMatrix(p->GetPCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCtrMatrix(int iModel, const IntegerList* pComps,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    // The model is passed on without a move, because RescaleMatrix needs it in the next step.
    // Rescaling the picked rows changes the new matrix and leaves the stored loadings alone.
    auto pM = GetPMatrix(iModel, pComps, eReconstruct, p);
    RescaleMatrix(*pM, iModel, true, false, p);
    return pM;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPParetoMatrix(int iModel, const IntegerList* pComps,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    auto pM = GetPMatrix(iModel, pComps, eReconstruct, p);
    // The two flags ask for centring and Pareto scaling; GetPCtrMatrix passes false for the
    // second.
    RescaleMatrix(*pM, iModel, true, true, p);
    return pM;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    // The list numbers rows of po, so it is checked against the orthogonal components and not
    // against those of p.
    return std::make_unique<Matrix>(FillMatrix(p->GetPo(eReconstruct), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoCorrMatrix(int iModel, const IntegerList* pComps,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // Picks from correlations the model supplies, where the centred and Pareto forms are worked
    // out from po in this class.
    return std::make_unique<Matrix>(FillMatrix(p->GetPoCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoCtrMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    auto pM = GetPoMatrix(iModel, pComps, eReconstruct, p);
    // Orthogonal loadings have the same X terms as p, so the same rescaling serves them; it takes
    // the O2PLS model as a projection model.
    RescaleMatrix(*pM, iModel, true, false, p);
    return pM;
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoParetoMatrix(int iModel, const IntegerList* pComps,
                                                                        TriState::State eReconstruct,
                                                                        std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    auto pM = GetPoMatrix(iModel, pComps, eReconstruct, p);
    // Centred and scaled from the picked rows of po, with the same flags as the Pareto form of p.
    RescaleMatrix(*pM, iModel, true, true, p);
    return pM;
}

// Changes the matrix in place in up to three steps: undo the preprocessing through the model's
// pipe, subtract the column means of X, and multiply by the Pareto scale. Each row must be a
// vector over the model's X terms. On an error after the first step the matrix may already be
// changed.
void GetProjectDataMatrix::RescaleMatrix(Matrix& rMatrix, int iModel, bool bCentre, bool bPareto,
                                         std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    const auto pPipe = mrProject.GetPSPipe(iModel);
    if (!pPipe)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      iModel);
    // Placed after the pipe check, so a model whose pipe cannot be read is reported even when
    // there is nothing to rescale.
    if (rMatrix.SizeRows() == 0)
        return;
    // Must run before centring and scaling, since those belong to the back-transformed values.
    if (!pPipe->Back(&rMatrix, p->GetXTerms(), false, BlockE::X, nullptr))
        throw NCError(ExceptionMessage("Could not backtransform/unscale X-residuals."));
    const Matrix X = p->GetXVariables(true, true, TriState::No, TriState::No);
    const int K = rMatrix.SizeColumns();
    // More X columns than the matrix has would write past the end of mean and scale. Fewer are
    // accepted: the columns beyond them keep the neutral start values.
    if (X.SizeColumns() > K)
        throw NCError(ExceptionMessage("Could not create data."));
    // Mean 0 and scale 1 leave a column as it is. They remain in force for columns without X data
    // and, without Pareto scaling, for the scale of each column.
    NCDataVector<float> mean(K, 0.0f), scale(K, 1.0f);
    for (int j = 1; j <= X.SizeColumns(); ++j) {
        mean(j, static_cast<float>(X.GetColumnMean(j)));
        if (bPareto) {
            const double sd = static_cast<double>(X.GetColumnStdDev(j, 0.0f));
            // Pareto scaling divides by the square root of the standard deviation: 4 gives a scale
            // of 0.5. A deviation of 0 or a missing one has no usable inverse, so the scale is
            // marked as missing instead.
            scale(j, (sd != kMis && sd != 0.0) ? static_cast<float>(1.0 / std::sqrt(sd)) : kMis);
        }
    }
    // The mean is in unscaled units, so it has to go first. A value of 10 with mean 6 and scale
    // 0.5 gives 2; scaling first would give 5 - 6 = -1.
    if (bCentre)
        rMatrix.TransformToDotSubRowVector(mean);
    if (bPareto)
        rMatrix.TransformToColumnScaled(scale);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWMatrix(int iModel, const IntegerList* pComps,
                                                                 TriState::State eReconstruct,
                                                                 std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // The check takes a ProjectionModel, so it is given the projection part of the predictive
    // model.
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    return std::make_unique<Matrix>(FillMatrix(p->GetW(eReconstruct), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // Also supplies the X part of the w*c(corr) table, so a change here shows up in both tables.
    return std::make_unique<Matrix>(FillMatrix(p->GetWCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarMatrix(int iModel, const IntegerList* pComps,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // Refused before the model is asked for w*, as for w, so that both fail alike for the same
    // setting.
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    return std::make_unique<Matrix>(FillMatrix(p->GetWStar(eReconstruct), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarCorrMatrix(int iModel, const IntegerList* pComps,
                                                                         std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // The rows follow the components in the list, like those of w*, so both matrices fit together
    // for the same list.
    return std::make_unique<Matrix>(FillMatrix(p->GetWStarCorr(), pComps));
}

namespace
{
// c of a predictive model: rotated for a model fitted by the O2PLS method.
Matrix CValues(const PredictiveModel& r)
{
    // Kept in one place because c, pc and w*c all show these values; if one of them read GetC
    // directly, its Y columns would disagree with the others for an O2PLS model.
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&r))
        return pO2->GetCRotated();
    return r.GetC();
}
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // The choice between plain and rotated c is made on the full matrix, before rows are picked,
    // so the list means the same for both kinds of model.
    return std::make_unique<Matrix>(FillMatrix(CValues(*p), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    // Read from the model directly: the choice CValues makes applies to c itself and not to its
    // correlations.
    return std::make_unique<Matrix>(FillMatrix(p->GetCCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The rotated q is used here and in GetPQMatrix, so the Y columns of pq equal this table for
    // the same list.
    return std::make_unique<Matrix>(FillMatrix(p->GetQRotated(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The correlations of c serve for q as well, so there is no separate source for them.
    return std::make_unique<Matrix>(FillMatrix(p->GetCCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCoMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The list numbers Y-side orthogonal components; a number above their count gives a row of
    // -99.
    return std::make_unique<Matrix>(FillMatrix(p->GetCo(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQoMatrix(int iModel, const IntegerList* pComps,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The same stored rows, unpicked, are the front part in GetQorMatrix.
    return std::make_unique<Matrix>(FillMatrix(p->GetQo(), pComps));
}

namespace
{
// A stored matrix of orthogonal rows; one that holds no rows still spans its
// columns, so that a number beyond the stored rows reads as a row of -99.
NCDataMatrix<float> SpanColumns(NCDataMatrix<float> m, int nColumns)
{
    // A model with six Y terms and no orthogonal rows may hold a 0 x 0 matrix. Widened to 0 x 6,
    // the list {1} gives six cells of -99 that fit the six columns. A matrix that has rows is
    // returned as it is.
    if (m.SizeRows() == 0 && m.SizeColumns() != nColumns)
        return NCDataMatrix<float>(0, nColumns);
    return m;
}
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The width is the number of Y terms, the columns that GetS puts over these values.
    return std::make_unique<Matrix>(FillMatrix(SpanColumns(p->GetS(), p->SizeYTerms()), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetSCorrMatrix(int iModel, const IntegerList* pComps,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // Supplies the Y part of poso(corr), where its rows must agree in number with those of the po
    // correlations.
    return std::make_unique<Matrix>(FillMatrix(p->GetSCorr(), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetRMatrix(int iModel, const IntegerList* pComps,
                                                                 std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The width is the number of X terms here, since r crosses from the Y-side components to X.
    return std::make_unique<Matrix>(FillMatrix(SpanColumns(p->GetR(), p->SizeXTerms()), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQorMatrix(int iModel, const IntegerList* pComps,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    // The Y part goes first, as in GetQorColumnIDs. Both parts hold rows for Y-side orthogonal
    // components, and Join throws if their counts differ.
    return std::make_unique<Matrix>(FillMatrix(Join(p->GetQo(), p->GetR()), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWoMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    // Shares the row numbering of po, so the same list picks the weights and loadings of the same
    // orthogonal components.
    return std::make_unique<Matrix>(FillMatrix(p->GetWo(eReconstruct), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    const ProjectionModel& rProjection = p->GetProjectionPart();
    RefuseReconstruction(rProjection, eReconstruct);
    // Joining before picking means that Join compares full component counts and that one list
    // entry picks a whole row. With 3 X terms, 2 Y terms and two components, the list {4} gives a
    // single row of five -99 cells.
    return std::make_unique<Matrix>(FillMatrix(Join(rProjection.GetP(eReconstruct), CValues(*p)), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarCMatrix(int iModel, const IntegerList* pComps,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    // The same Y part as in GetPCMatrix. The model must hold as many rows of w* as of c, whatever
    // the list asks for, or Join throws.
    return std::make_unique<Matrix>(FillMatrix(Join(p->GetWStar(eReconstruct), CValues(*p)), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPQMatrix(int iModel, const IntegerList* pComps,
                                                                  TriState::State eReconstruct,
                                                                  std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    // Needs no separate projection part: the O2PLS model supplies p and the rotated q itself.
    return std::make_unique<Matrix>(FillMatrix(Join(p->GetP(eReconstruct), p->GetQRotated()), pComps));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPoSMatrix(int iModel, const IntegerList* pComps,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    // Joins po and so over the X-side orthogonal components. If so has no columns at all, Join
    // returns po alone, and the result is then narrower than the joined column identifiers of a
    // model with Y terms.
    return std::make_unique<Matrix>(FillMatrix(Join(p->GetPo(eReconstruct), p->GetS()), pComps));
}
