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
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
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
    // One slot per list entry, sized before FillRows writes into it. The list is not sorted or
    // stripped of duplicates here, so a component listed twice takes two slots, and an empty list
    // gives no row names at all.
    NCStringVector names(static_cast<int>(comps.size()));
    // Model number and component go into the format in that order: "M%i.R2VX[%i]" for model 3 and
    // component 2 gives "M3.R2VX[2]". An iPredictive of -1 leaves the names without a mark; a
    // count from OlderOPLSPredictiveCount is passed only for the tables that ask for marks.
    GetProjectData::FillRows(&comps, names, szFormat, iModel, 0, iPredictive);
    // These names are final, in contrast to LateNamedTermTable, whose rows keep a placeholder for
    // the term's name.
    const RowIDs rows(names, project, nullptr, nullptr, nullptr);
    // The callable gets the same list that named the rows, so row n of the matrix belongs to name
    // n. It runs here, before the function returns, which is why the callers' lambdas may capture
    // their model pointer and model number by reference.
    const auto pValues = values(comps);
    // The matrix is owned by the local pointer and is gone once this function returns; the table
    // has to be constructed while it is still alive.
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// Rows of the terms named late: the format filled with the model number
// alone keeps "%s" for the term's name.
std::unique_ptr<ProjectData> LateNamedTermTable(const NCProject& project, int iModel, const ColumnTerms& terms,
                                                const char* szFormat, const ColumnIDs& columns,
                                                const NCDataMatrix<float>& values)
{
    // The formats write the term's placeholder as "%%s" so that it survives this first formatting:
    // "M%i.R2VX(%%s)" with model 3 becomes "M3.R2VX(%s)". A single "%s" would be consumed here,
    // where only an integer is supplied. The rows are built from the same terms the callers hand
    // to the matrix function, which keeps names and values in step.
    const RowIDs rows =
        GetProjectDataDetail::TermRows(project, iModel, terms, GetProjectDataDetail::FormatInts(szFormat, {iModel}));
    // The callers pass a matrix held by a temporary pointer inside their return expression. It
    // lives until that full expression ends, so the reference is valid here but must not be kept
    // beyond this call.
    return std::make_unique<ProjectData>(rows, columns, values);
}

// Supplies the predictive count that ComponentTable forwards to FillRows for the "P"/"O" mark.
// Only the Y component tables defined with Marked set to true call it, namely Q2VY and its
// cumulative form; the others pass -1 directly.
int OlderOPLSPredictiveCount(const PredictiveModel& m)
{
    // The pointer form of the cast yields null for a model of another class, where the reference
    // form would throw.
    const auto* pOPLS = dynamic_cast<const NCOPLSModel*>(&m);
    // The fallback equals the value the unmarked tables pass, so a predictive model of another
    // class gets its rows named the same way as theirs.
    return pOPLS ? pOPLS->SizePredictiveComponents() : -1;
}
} // namespace

// ---- X, by component ------------------------------------------------------------------------------------

// A component table of a projection model over its X terms.
#define KR_X_COMPONENT_TABLE(Name, First, Format, MatrixFunction)                                                      \
    std::unique_ptr<ProjectData> GetProjectData::Name(int iModel, const IntegerList* pComps) const                     \
    {                                                                                                                  \
        const auto pModel = mMatrix.GetProjectionModel(iModel);                                                        \
        const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);                                                 \
        return ComponentTable(mrProject, iModel, ComponentsOrDefault(pComps, First, pModel->GetComponents()), Format,  \
                              -1, columns,                                                                             \
                              [&](const IntegerList& c) { return mMatrix.MatrixFunction(iModel, &c, pModel); });       \
    }
// The second argument is the first component of the default list, used when the caller passes no
// list. With three components R2VX lists 1, 2, 3, while S2VX starts at 0 and lists four rows,
// S2VX[0] to S2VX[3]. The list is resolved once and passed on as non-null, so the matrix function
// does not apply its own default. An explicit 0 is answered differently: R2VX gives a row of -99,
// whereas the cumulative and adjusted forms and S2VX accept it.
KR_X_COMPONENT_TABLE(GetR2VX, 1, "M%i.R2VX[%i]", GetR2VXMatrix)
KR_X_COMPONENT_TABLE(GetR2VXCum, 1, "M%i.R2VX[%i](cum)", GetR2VXCumMatrix)
KR_X_COMPONENT_TABLE(GetR2VXAdj, 1, "M%i.R2VXAdj[%i]", GetR2VXAdjMatrix)
KR_X_COMPONENT_TABLE(GetR2VXAdjCum, 1, "M%i.R2VXAdj[%i](cum)", GetR2VXAdjCumMatrix)
KR_X_COMPONENT_TABLE(GetS2VX, 0, "M%i.S2VX[%i]", GetS2VXMatrix)
#undef KR_X_COMPONENT_TABLE

std::unique_ptr<ProjectData> GetProjectData::GetMPowX(int iModel, const IntegerList* pComps) const
{
    // The active model for -1: its own number names the rows.
    if (iModel == -1)
        iModel = mrProject.GetActiveModel();
    // From here on iModel is the resolved number. The replacement must come first because the
    // lookup, the column IDs, the row names and the lambda below all use it; a -1 left in place
    // would be printed as "M-1.MPow[1]".
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    // The component list selects rows only. The value matrix is as wide as the model's X terms, so
    // the columns have to cover the whole X block whichever components are asked for.
    const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);
    // The default list starts at 1, but a caller may list 0 and have it computed, since the matrix
    // function accepts components from 0 up to the last one with stored X sums of squares.
    // Anything outside that range becomes a row of -99 instead of an error.
    return ComponentTable(mrProject, iModel, ComponentsOrDefault(pComps, 1, pModel->GetComponents()), "M%i.MPow[%i]",
                          -1, columns,
                          [&](const IntegerList& c) { return mMatrix.GetMPowXMatrix(iModel, &c, pModel); });
}

// Kept apart from the other X tables because the values are read from tables stored in a PCA
// model, so the lookup must return that model type for the matrix function to accept it. The
// default list still runs to the model's component count, not to the stored rows: with four
// components and two stored rows, the table has four named rows and the last two hold -99.
#define KR_Q2VX_COMPONENT_TABLE(Name, Format, MatrixFunction)                                                          \
    std::unique_ptr<ProjectData> GetProjectData::Name(int iModel, const IntegerList* pComps) const                     \
    {                                                                                                                  \
        const auto pModel = mMatrix.GetPCModel(iModel);                                                                \
        const ColumnIDs columns = GetPColumnIDs(iModel, TriState::No);                                                 \
        return ComponentTable(mrProject, iModel, ComponentsOrDefault(pComps, 1, pModel->GetComponents()), Format, -1,  \
                              columns,                                                                                 \
                              [&](const IntegerList& c) { return mMatrix.MatrixFunction(iModel, &c, pModel); });       \
    }
// The plain and cumulative forms read two separate stored tables; neither is derived from the
// other here. The format must match the matrix function on the same line, as nothing else ties the
// "(cum)" in a row's name to cumulative values.
KR_Q2VX_COMPONENT_TABLE(GetQ2VX, "M%i.Q2VX[%i]", GetQ2VXMatrix)
KR_Q2VX_COMPONENT_TABLE(GetQ2VXCum, "M%i.Q2VX[%i](cum)", GetQ2VXCumMatrix)
#undef KR_Q2VX_COMPONENT_TABLE

// ---- Y, by component ------------------------------------------------------------------------------------

#define KR_Y_COMPONENT_TABLE(Name, First, Format, Marked, MatrixFunction)                                              \
    std::unique_ptr<ProjectData> GetProjectData::Name(int iModel, const IntegerList* pComps) const                     \
    {                                                                                                                  \
        const auto pModel = mMatrix.GetPredictiveModel(iModel);                                                        \
        const ColumnIDs columns = GetCColumnIDs(iModel);                                                               \
        return ComponentTable(mrProject, iModel, ComponentsOrDefault(pComps, First, pModel->GetComponents()), Format,  \
                              Marked ? OlderOPLSPredictiveCount(*pModel) : -1, columns,                                \
                              [&](const IntegerList& c) { return mMatrix.MatrixFunction(iModel, &c, pModel); });       \
    }
KR_Y_COMPONENT_TABLE(GetR2VY, 1, "M%i.R2VY[%i]", false, GetR2VYMatrix)
KR_Y_COMPONENT_TABLE(GetR2VYCum, 1, "M%i.R2VY[%i](cum)", false, GetR2VYCumMatrix)
KR_Y_COMPONENT_TABLE(GetR2VYAdj, 1, "M%i.R2VYAdj[%i]", false, GetR2VYAdjMatrix)
KR_Y_COMPONENT_TABLE(GetR2VYAdjCum, 1, "M%i.R2VYAdj[%i](cum)", false, GetR2VYAdjCumMatrix)
KR_Y_COMPONENT_TABLE(GetS2VY, 0, "M%i.S2VY[%i]", false, GetS2VYMatrix)
KR_Y_COMPONENT_TABLE(GetQ2VY, 1, "M%i.Q2VY[%i]", true, GetQ2VYMatrix)
KR_Y_COMPONENT_TABLE(GetQ2VYCum, 1, "M%i.Q2VY[%i](cum)", true, GetQ2VYCumMatrix)
#undef KR_Y_COMPONENT_TABLE

// ---- by term --------------------------------------------------------------------------------------------

#define KR_X_TERM_TABLE(Name, Lookup, Format, MatrixFunction)                                                          \
    std::unique_ptr<ProjectData> GetProjectData::Name(int iModel, const ColumnTerms* pTerms) const                     \
    {                                                                                                                  \
        const auto pModel = mMatrix.Lookup(iModel);                                                                    \
        const ColumnTerms& terms = pTerms ? *pTerms : *pModel->GetXTerms();                                            \
        const ColumnIDs columns = GetR2XCumColumnIDs(iModel);                                                          \
        return LateNamedTermTable(mrProject, iModel, terms, Format, columns,                                           \
                                  *mMatrix.MatrixFunction(iModel, &terms, pModel));                                    \
    }
KR_X_TERM_TABLE(GetR2VXPerComponent, GetProjectionModel, "M%i.R2VX(%%s)", GetR2VXPerComponentMatrix)
KR_X_TERM_TABLE(GetR2VXCumPerComponent, GetProjectionModel, "M%i.R2VX(%%s)(cum)", GetR2VXCumPerComponentMatrix)
KR_X_TERM_TABLE(GetR2VXAdjCumPerComponent, GetProjectionModel, "M%i.R2VXAdj(%%s)(cum)", GetR2VXAdjCumPerComponentMatrix)
KR_X_TERM_TABLE(GetQ2VXPerComponent, GetPCModel, "M%i.Q2VX(%%s)", GetQ2VXPerComponentMatrix)
KR_X_TERM_TABLE(GetQ2VXCumPerComponent, GetPCModel, "M%i.Q2VX(%%s)(cum)", GetQ2VXCumPerComponentMatrix)
#undef KR_X_TERM_TABLE

#define KR_Y_TERM_TABLE(Name, Format, MatrixFunction)                                                                  \
    std::unique_ptr<ProjectData> GetProjectData::Name(int iModel, const ColumnTerms* pTerms) const                     \
    {                                                                                                                  \
        const auto pModel = mMatrix.GetPredictiveModel(iModel);                                                        \
        const ColumnTerms& terms = pTerms ? *pTerms : *pModel->GetYTerms();                                            \
        const ColumnIDs columns = GetR2XCumColumnIDs(iModel);                                                          \
        return LateNamedTermTable(mrProject, iModel, terms, Format, columns,                                           \
                                  *mMatrix.MatrixFunction(iModel, &terms, pModel));                                    \
    }
KR_Y_TERM_TABLE(GetR2VYPerComponent, "M%i.R2VY(%%s)", GetR2VYPerComponentMatrix)
KR_Y_TERM_TABLE(GetR2VYCumPerComponent, "M%i.R2VY(%%s)(cum)", GetR2VYCumPerComponentMatrix)
KR_Y_TERM_TABLE(GetR2VYAdjCumPerComponent, "M%i.R2VYAdj(%%s)(cum)", GetR2VYAdjCumPerComponentMatrix)
KR_Y_TERM_TABLE(GetQ2VYPerComponent, "M%i.Q2VY(%%s)", GetQ2VYPerComponentMatrix)
KR_Y_TERM_TABLE(GetQ2VYCumPerComponent, "M%i.Q2VY(%%s)(cum)", GetQ2VYCumPerComponentMatrix)
#undef KR_Y_TERM_TABLE
