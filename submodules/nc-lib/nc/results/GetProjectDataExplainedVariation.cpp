// Explained variation per variable: the tables of R2VX, R2VXCum, R2VXAdj,
// R2VXAdjCum, S2VX, MPow and Q2VX (X terms) and of R2VY, R2VYCum, R2VYAdj,
// R2VYAdjCum, S2VY and Q2VY (Y terms), by component and by term.
//
// 1. Component tables: one row per listed component, named from a fixed
//    format with the model number and the component; columns are the
//    block's terms. Only the Q2VY rows of an OPLS model of the older kind
//    carry the "P"/"O" mark.
// 2. Term tables: the rows keep their terms and are named when read, under
//    the variable alias the reader picks; the columns are the components
//    1..A.
// 3. The model is looked up (and its kind checked) before anything is
//    built; the values come from the matrix layer.
#include <list>
#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PCAModel.h"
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
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::ComponentsOrDefault;

namespace
{
using IntegerList = GetProjectData::IntegerList;

// Rows named by FillRows for the components, the columns and the values
// ("Could not create data." when they disagree).
template <class Values>
std::unique_ptr<ProjectData> ComponentTable(const NCProject& project, int iModel, const IntegerList& comps,
                                            const char* szFormat, int iPredictive, const ColumnIDs& columns,
                                            Values values)
{
    // FillRows assigns names by position and does not resize, so the vector must have one slot per
    // component beforehand.
    NCStringVector names(static_cast<int>(comps.size()));
    // The 0 is the row count, which FillRows ignores when it gets a list. An iPredictive of 0 or
    // less leaves the names unmarked.
    GetProjectData::FillRows(&comps, names, szFormat, iModel, 0, iPredictive);
    const RowIDs rows(names, project, nullptr, nullptr, nullptr);
    // The callback gets the very list that named the rows, which keeps values and names in the
    // same order. It runs before this function returns, so it may capture the caller's locals by
    // reference.
    const auto pValues = values(comps);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// Rows of the terms named late: the format filled with the model number
// alone keeps "%s" for the term's name.
std::unique_ptr<ProjectData> LateNamedTermTable(const NCProject& project, int iModel, const ColumnTerms& terms,
                                                const char* szFormat, const ColumnIDs& columns,
                                                const NCDataMatrix<float>& values)
{
    // One number fills the first integer placeholder and "%s" passes through untouched. A format
    // such as "M%i.Q(%s)" with model 2 becomes "M2.Q(%s)".
    const RowIDs rows =
        GetProjectDataDetail::TermRows(project, iModel, terms, GetProjectDataDetail::FormatInts(szFormat, {iModel}));
    return std::make_unique<ProjectData>(rows, columns, values);
}

// Returns the number of leading components to mark "P", or -1 for a model of another class.
// FillRows marks only when the number is positive, so -1 switches the marks off.
int OlderOPLSPredictiveCount(const PredictiveModel& m)
{
    // The cast is on the predictive model itself, not on its projection part.
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&m);
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}
} // namespace

// ---- the generic paths ----------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetExplainedQuantity(ResultCatalogue::Explained e, int iModel,
                                                                  const IntegerList* pComps) const
{
    // The catalogue row holds what differs between the quantities: the model kind, the label, the
    // first default component and whether -1 stands for the active model.
    const ResultCatalogue::ExplainedRow& row = ResultCatalogue::Row(e);
    // The active model for -1: its own number names the rows.
    if (row.bActiveModel && iModel == -1)
        iModel = mrProject.GetActiveModel();
    // iModel has to be resolved before this lookup, since the same number is used for the columns,
    // the names and the values. For a row without bActiveModel a -1 reaches the lookup unchanged.
    const ResultCatalogue::ExplainedFrom from = mMatrix.GetExplainedFrom(e, iModel, {});
    // Also decides which pointer of from is read: pPredictive for the Y block, pProjection for the
    // X block.
    const bool bY = row.eModel == ResultCatalogue::ExplainedModel::Predictive;
    // One column per term of the block, whatever components are listed; the component list shapes
    // the rows alone.
    const ColumnIDs columns = bY ? GetCColumnIDs(iModel) : GetPColumnIDs(iModel, TriState::No);
    const int A = bY ? from.pPredictive->GetComponents() : from.pProjection->GetComponents();
    // A row with bMarkPredictive reads pPredictive even if bY is false, so the flag belongs only
    // on quantities of predictive models. With 2 predictive components out of 3 the names end in
    // "P", "P" and "O".
    const int iPredictive = row.bMarkPredictive ? OlderOPLSPredictiveCount(*from.pPredictive) : -1;
    // The lambda takes e, iModel and from by reference, which holds because ComponentTable calls
    // it before returning. It passes the address of the list it receives, so a null list never
    // gets to the matrix layer from here.
    return ComponentTable(mrProject, iModel, ComponentsOrDefault(pComps, row.iFirst, A), row.szLabel, iPredictive,
                          columns,
                          [&](const IntegerList& c) { return mMatrix.GetExplainedMatrix(e, iModel, &c, from); });
}

// The counterpart of GetExplainedQuantity with terms as rows. It does not replace an iModel of -1
// by the active model, even for a row that has bActiveModel set.
std::unique_ptr<ProjectData> GetProjectData::GetExplainedByTermQuantity(ResultCatalogue::Explained e, int iModel,
                                                                        const ColumnTerms* pTerms) const
{
    const ResultCatalogue::ExplainedRow& row = ResultCatalogue::Row(e);
    // A null szTermLabel marks a quantity that exists by component only. The check comes before
    // the model lookup and raises an internal error, as asking for such a table is a mistake in
    // the calling code.
    if (!row.szTermLabel)
        throw NCInternalError("GetProjectData::GetExplainedByTermQuantity",
                              ExceptionMessage("The quantity has no table by term."));
    const ResultCatalogue::ExplainedFrom from = mMatrix.GetExplainedFrom(e, iModel, {});
    const bool bY = row.eModel == ResultCatalogue::ExplainedModel::Predictive;
    // A reference to the caller's terms or to the model's own, without a copy. Being resolved
    // once, the same terms go to the rows and to the matrix call, so the two can not pick
    // different defaults.
    const ColumnTerms& terms =
        pTerms ? *pTerms : (bY ? *from.pPredictive->GetYTerms() : *from.pProjection->GetXTerms());
    // The columns depend on the model alone; a list of terms changes the number of rows and not
    // the columns.
    const ColumnIDs columns = GetR2XCumColumnIDs(iModel);
    // The matrix is dereferenced inside the return statement and used before that statement ends,
    // so no local needs to hold it.
    return LateNamedTermTable(mrProject, iModel, terms, row.szTermLabel, columns,
                              *mMatrix.GetExplainedByTermMatrix(e, iModel, &terms, from));
}

// The component wrappers from here to GetMPowX only choose the catalogue key; defaults, row marks
// and the handling of -1 are settled in GetExplainedQuantity.
std::unique_ptr<ProjectData> GetProjectData::GetR2VX(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VX, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VXCum, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXAdj(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VXAdj, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXAdjCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VXAdjCum, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetS2VX(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::S2VX, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VX(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::Q2VX, iModel, pComps);
}

// The cumulative form has a key of its own and is not summed up here from the Q2VX table.
std::unique_ptr<ProjectData> GetProjectData::GetQ2VXCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::Q2VXCum, iModel, pComps);
}

// From here the keys name quantities of Y variables. The switch to C columns and the predictive
// model comes from eModel in the catalogue row, not from this wrapper.
std::unique_ptr<ProjectData> GetProjectData::GetR2VY(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VY, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VYCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VYCum, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VYAdj(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VYAdj, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VYAdjCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::R2VYAdjCum, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetS2VY(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::S2VY, iModel, pComps);
}

// The "P"/"O" mark is not requested here; it depends on bMarkPredictive in the catalogue row and
// on the class of the model.
std::unique_ptr<ProjectData> GetProjectData::GetQ2VY(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::Q2VY, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VYCum(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::Q2VYCum, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetMPowX(int iModel, const IntegerList* pComps) const
{
    return GetExplainedQuantity(ResultCatalogue::Explained::MPowX, iModel, pComps);
}

// The wrappers by term follow. R2VXAdj, S2VX, MPowX, R2VYAdj and S2VY have a component wrapper
// above but none by term here; a new one needs a szTermLabel in its catalogue row, or the generic
// method throws.
std::unique_ptr<ProjectData> GetProjectData::GetR2VXPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VX, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VXCum, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VXAdjCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VXAdjCum, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VXPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::Q2VX, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VXCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::Q2VXCum, iModel, pTerms);
}

// A null pTerms falls back to the model's Y terms when the catalogue row is of the Predictive
// kind, otherwise to the X terms.
std::unique_ptr<ProjectData> GetProjectData::GetR2VYPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VY, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VYCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VYCum, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2VYAdjCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::R2VYAdjCum, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VYPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::Q2VY, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2VYCumPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetExplainedByTermQuantity(ResultCatalogue::Explained::Q2VYCum, iModel, pTerms);
}
