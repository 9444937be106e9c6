// Model summary tables: one row named after the model and the statistic,
// one column per component (or "Last", or the steps of an OPLS progression),
// the values from the matrix layer. Row names are built as strings from the
// model number as passed, so that no number is ever cut.
#include <algorithm>
#include <string>

#include <boost/format.hpp>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelInfo.h"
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
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

namespace
{
// The components first..last as column identifiers of the model.
ColumnIDs ComponentColumns(const NCProject& project, int iModel, int iFirst, int iLast)
{
    // An inclusive range holds last - first + 1 identifiers, so 0..3 needs four places. When the
    // last component lies before the first, as with 1..0 for a model without components, the size
    // is 0 and the loop below does not run, which gives a table without columns instead of a
    // negative size.
    NCIntegralVector<unsigned int, 0u> ids(iLast >= iFirst ? iLast - iFirst + 1 : 0);
    // The vector counts from 1 whatever the first component is: for 0..3, component 0 goes to
    // position 1 and component 3 to position 4.
    for (int k = iFirst; k <= iLast; ++k)
        ids(k - iFirst + 1) = static_cast<unsigned int>(k);
    return ColumnIDs(ColumnIDs::Component, ids, project, iModel);
}

// The one-row table: the row named from the format and the model number.
std::unique_ptr<ProjectData> OneRow(const NCProject& project, const std::string& strFormat, int iModel,
                                    const ColumnIDs& columns, const NCDataMatrix<float>& values)
{
    // The model number is filled into the format here, so model 2 with "M%i.R2X" gives the single
    // row name "M2.R2X". The format must hold exactly one integer place.
    const NCStringVector names(std::vector<std::string>{GetProjectDataDetail::FormatInts(strFormat, {iModel})});
    const RowIDs rows(names, project, nullptr, nullptr, nullptr);
    // Names and values are paired by position: the matrix has to bring one row, and one column for
    // each identifier in the columns argument.
    return std::make_unique<ProjectData>(rows, columns, values);
}
} // namespace

// Components 1..A, taken from the projection model even when the table itself belongs to a
// predictive model, as the R2Y tables do. With A = 3 there are three columns.
ColumnIDs GetProjectData::GetR2XCumColumnIDs(int iModel) const
{
    return ComponentColumns(mrProject, iModel, 1, mMatrix.GetProjectionModel(iModel)->GetComponents());
}

// Starts at component 0, so these tables are one column wider than those above: A = 3 gives the
// columns 0, 1, 2, 3. A matrix used with these columns must carry that extra leading column.
ColumnIDs GetProjectData::GetSSXColumnIDs(int iModel) const
{
    return ComponentColumns(mrProject, iModel, 0, mMatrix.GetProjectionModel(iModel)->GetComponents());
}

// A single column identified by text and not by a component number, so its heading stays the same
// however many components the model has. It goes with the matrix call that asks for the last
// component only.
ColumnIDs GetProjectData::GetLastCompColumnIDs(int iModel) const
{
    const NCStringVector names(std::vector<std::string>{dv3::pgettext("Last Component", "Last")});
    return ColumnIDs(names, dv3::gettext("Component").c_str(), mrProject, ColumnIDs::String, iModel);
}

// The column names for both progression tables. Residual PCA components are counted among the
// X-side orthogonal ones and are taken off first: 3 orthogonal with 1 residual leaves n = 2, and
// the names end in [1+0], [1+1] and [1+2].
ColumnIDs GetProjectData::GetQ2CumProgressionColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const int n = pModel->GetXSideOrthogonalComponents() - pModel->GetNumXResidualPCAComponents();
    const std::string strPrefix = dv3::pgettext("Component", "Comp");
    std::vector<std::string> names;
    // The upper bound is included because step 0, without any orthogonal component, has a column
    // of its own. There are n + 1 names, and n = 0 still gives one.
    for (int j = 0; j <= n; ++j)
        names.push_back(strPrefix + "[1+" + std::to_string(j) + "]");
    // The identifiers are constructed with 0 as the model; the real number is set in the next step
    // and must be in place before they are returned.
    ColumnIDs columns(NCStringVector(names), dv3::pgettext("Column title", "Components").c_str(), mrProject,
                      ColumnIDs::String, 0);
    columns.SetModel(iModel);
    return columns;
}

// Each table looks its model up first, then builds its columns, its row and
// its values in that order.
#define KR_SUMMARY_TABLE(NAME, LOOKUP, FORMAT, COLUMNS, VALUES)                                                        \
    std::unique_ptr<ProjectData> GetProjectData::NAME(int iModel) const                                                \
    {                                                                                                                  \
        auto pModel = mMatrix.LOOKUP(iModel);                                                                          \
        const ColumnIDs columns = COLUMNS(iModel);                                                                     \
        const auto pValues = mMatrix.VALUES(iModel, std::move(pModel));                                                \
        return OneRow(mrProject, FORMAT, iModel, columns, *pValues);                                                   \
    }

// The lookup decides which kind of model a table demands, and the column method decides whether
// the columns start at component 1 or 0; it has to suit the matrix method in the same line. The
// model pointer can be moved into the matrix call because the columns are built from the number
// alone. The formats are used untranslated, so row names do not change with the language.
KR_SUMMARY_TABLE(GetR2X, GetProjectionModel, "M%i.R2X", GetR2XCumColumnIDs, GetR2XMatrix)
KR_SUMMARY_TABLE(GetR2XAdj, GetProjectionModel, "M%i.R2XAdj", GetR2XCumColumnIDs, GetR2XAdjMatrix)
KR_SUMMARY_TABLE(GetR2XCum, GetProjectionModel, "M%i.R2X(cum)", GetR2XCumColumnIDs, GetR2XCumMatrix)
KR_SUMMARY_TABLE(GetR2XAdjCum, GetProjectionModel, "M%i.R2XAdj(cum)", GetR2XCumColumnIDs, GetR2XAdjCumMatrix)
KR_SUMMARY_TABLE(GetR2Y, GetPredictiveModel, "M%i.R2Y", GetR2XCumColumnIDs, GetR2YMatrix)
KR_SUMMARY_TABLE(GetR2YAdj, GetPredictiveModel, "M%i.R2YAdj", GetR2XCumColumnIDs, GetR2YAdjMatrix)
KR_SUMMARY_TABLE(GetR2YCum, GetPredictiveModel, "M%i.R2Y(cum)", GetR2XCumColumnIDs, GetR2YCumMatrix)
KR_SUMMARY_TABLE(GetR2YAdjCum, GetPredictiveModel, "M%i.R2YAdj(cum)", GetR2XCumColumnIDs, GetR2YAdjCumMatrix)
KR_SUMMARY_TABLE(GetQ2, GetProjectionModel, "M%i.Q2", GetR2XCumColumnIDs, GetQ2Matrix)
KR_SUMMARY_TABLE(GetS2X, GetProjectionModel, "M%i.S2X", GetSSXColumnIDs, GetS2XMatrix)
KR_SUMMARY_TABLE(GetS2Y, GetPredictiveModel, "M%i.S2Y", GetSSXColumnIDs, GetS2YMatrix)
KR_SUMMARY_TABLE(GetSSX, GetProjectionModel, "M%i.SSX", GetSSXColumnIDs, GetSSXMatrix)
KR_SUMMARY_TABLE(GetSSY, GetPredictiveModel, "M%i.SSY", GetSSXColumnIDs, GetSSYMatrix)
KR_SUMMARY_TABLE(GetSDT, GetProjectionModel, "M%i.SDt", GetR2XCumColumnIDs, GetSDTMatrix)
KR_SUMMARY_TABLE(GetSDU, GetPredictiveModel, "M%i.SDu", GetR2XCumColumnIDs, GetSDUMatrix)
KR_SUMMARY_TABLE(GetEigenValues, GetProjectionModel, "M%i.Eig", GetR2XCumColumnIDs, GetEigenValuesMatrix)
KR_SUMMARY_TABLE(GetIterations, GetProjectionModel, "M%i.Iter", GetR2XCumColumnIDs, GetIterationsMatrix)
#undef KR_SUMMARY_TABLE

std::unique_ptr<ProjectData> GetProjectData::GetQ2Cum(int iModel) const
{
    // Written out instead of using the macro because the matrix method takes a third argument.
    // False goes with one column per component, true with the single "Last" column.
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetR2XCumColumnIDs(iModel);
    // The matrix pointer is a temporary that lives until the end of the return statement, so the
    // reference handed to OneRow is valid for the whole call.
    return OneRow(mrProject, "M%i.Q2(cum)", iModel, columns, *mMatrix.GetQ2CumMatrix(iModel, pModel, false));
}

// Has the same row name as the table over all components; only the columns tell the two apart. The
// flag and the column method must be changed together, or the width of the values no longer fits
// the names.
std::unique_ptr<ProjectData> GetProjectData::GetQ2CumLast(int iModel) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetLastCompColumnIDs(iModel);
    return OneRow(mrProject, "M%i.Q2(cum)", iModel, columns, *mMatrix.GetQ2CumMatrix(iModel, pModel, true));
}

namespace
{
// A progression table: the model's refusals first, then an empty
// progression is refused with the text given.
template <class Values, class Columns>
std::unique_ptr<ProjectData> Progression(const NCProject& project, const char* szFormat, const char* szEmpty,
                                         int iModel, const Values& values, const Columns& columns)
{
    // Values and columns come in as callables so that this function sets the order: the matrix
    // call can raise its own error before the column names are worked out.
    const auto pValues = values();
    // A matrix without columns means there is no progression to show, and the caller gets an error
    // with the statistic's own text instead of an empty table.
    if (pValues->SizeColumns() == 0)
        throw NCError(ExceptionMessage(szEmpty));
    // Here the format goes through translation, unlike those of the summary tables, so a
    // translated text must keep its %i for the model number.
    return OneRow(project, dv3::gettext(szFormat), iModel, columns(), *pValues);
}
} // namespace

// The lambdas capture by reference, which holds because Progression calls them before it returns
// and does not store them. The model is looked up outside them, so a failing lookup comes before
// everything else.
std::unique_ptr<ProjectData> GetProjectData::GetR2CumProgression(int iModel) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    return Progression(
        mrProject, "M%i.R2(cum) progression", "R2(cum) progression is only available for OPLS models with one Y.",
        iModel, [&] { return mMatrix.GetR2CumProgressionMatrix(iModel, pModel); },
        [&] { return GetQ2CumProgressionColumnIDs(iModel); });
}

// Uses the same column method as the R2 progression, so step j stands under the same name in both
// tables.
std::unique_ptr<ProjectData> GetProjectData::GetQ2CumProgression(int iModel) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    return Progression(
        mrProject, "M%i.Q2(cum) progression", "Q2(cum) progression is only available for OPLS models with one Y.",
        iModel, [&] { return mMatrix.GetQ2CumProgressionMatrix(iModel, pModel); },
        [&] { return GetQ2CumProgressionColumnIDs(iModel); });
}

// ---- CV-ANOVA -------------------------------------------------------------------------------------------

ColumnIDs GetProjectData::GetManovaTableColumnIDs(int iModel) const
{
    // The descriptor is found through the number of the projection part, and its own number is
    // used for the header below. The error text names the number the caller passed.
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const auto pInfo = mrProject.GetModelInfo(pModel->GetProjectionPart().GetModelNumber());
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    const std::vector<std::string> group{dv3::pgettext("ANOVA total corrected sum of squares", "Total corr."),
                                         dv3::pgettext("ANOVA sum of squares due to regression", "Regression"),
                                         dv3::pgettext("ANOVA residual sum of squares", "Residual")};
    std::vector<std::string> names;
    // The mask clears the low eight bits, so every type from 0x500 to 0x5FF takes this branch:
    // 0x512 becomes 0x500. These models get one group of three columns with no Y name in front.
    if ((pInfo->meModelType & ~0xFFu) == 0x500u) {
        names = group;
    } else {
        // One group per Y variable, named after the model's Y term: the
        // descriptor's count must agree with the terms it names.
        const ColumnTerms& yTerms = *pModel->GetYTerms();
        if (pInfo->miNumYVariables != yTerms.Size())
            throw NCError(ExceptionMessage("Model {1} counts {2} Y variables but has {3} Y terms.") % iModel %
                          pInfo->miNumYVariables % yTerms.Size());
        // Each Y term adds four names: its own, then the three of the group. Two Y variables
        // therefore give eight columns, and the matrix must be laid out in the same way, with a
        // column at each variable's name.
        for (int k = 1; k <= yTerms.Size(); ++k) {
            names.push_back(yTerms[k].GetPrimaryName(&mrProject.GetVariables()));
            names.insert(names.end(), group.begin(), group.end());
        }
    }
    const std::string strHeader = "M" + std::to_string(pInfo->miModelNumber);
    return ColumnIDs(NCStringVector(names), strHeader.c_str(), mrProject, ColumnIDs::String, 0);
}

// The matrix is fetched before the columns, so its errors come first. The six row names are fixed
// and untranslated, and their order has to match the rows of the matrix.
std::unique_ptr<ProjectData> GetProjectData::GetManovaTable(int iModel) const
{
    const auto pValues = mMatrix.GetManovaTableMatrix(iModel, nullptr);
    const NCStringVector names(std::vector<std::string>{"SS", "DF", "MS", "F", "p", "SD"});
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, GetManovaTableColumnIDs(iModel), *pValues);
}

// ---- OPLS R2/Q2 overview ------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetOPLSR2Q2Overview(int iModel) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ProjectionModel& projection = pModel->GetProjectionPart();
    // The pointer form of dynamic_cast gives null on a mismatch, so a model of neither kind ends
    // in a null result and not in an error. Callers must test for it; a missing descriptor, in
    // contrast, raises.
    if (!dynamic_cast<const NCOPLSModel*>(&projection) && !dynamic_cast<const NCO2PLSModel*>(&projection))
        return nullptr;
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    // Values first: they check the descriptor's counts the names use.
    const auto pValues = mMatrix.GetOPLSR2Q2OverviewMatrix(iModel);
    const std::string m = "M" + std::to_string(iModel);
    const NCStringVector rowNames(std::vector<std::string>{m + "(R2X)", m + "(R2X(cum)", m + "(Q2)", m + "(Q2(cum)",
                                                           m + "(R2Y)", m + "(R2Y(cum)"});
    std::vector<std::string> names;
    const int Ap = pInfo->SizePredictiveComponents();
    // X-side and Y-side orthogonal components share columns by number, so the larger count
    // decides. With 1 predictive, 2 X-side and 1 Y-side component the columns are Comp[1]P,
    // Comp[1]O and Comp[2]O.
    const int nOrthogonal = std::max(pInfo->SizeXSideOrthogonalComponents(), pInfo->SizeYSideOrthogonalComponents());
    // The translated text is itself the format string. A translation has to keep %1%, since
    // boost::format by default throws when it is given more arguments than the text has places.
    const std::string strP = dv3::pgettext("Comp=Component,P=Predictive", "Comp[%1%]P");
    const std::string strO = dv3::pgettext("Comp=Component,O=Orthogonal", "Comp[%1%]O");
    // All predictive columns come before the orthogonal ones, and each kind is numbered from 1.
    // The matrix columns must follow the same order.
    for (int c = 1; c <= Ap; ++c)
        names.push_back((boost::format(strP) % c).str());
    for (int o = 1; o <= nOrthogonal; ++o)
        names.push_back((boost::format(strO) % o).str());
    const ColumnIDs columns(NCStringVector(names), dv3::gettext("OPLS Components").c_str(), mrProject,
                            ColumnIDs::String, 0);
    const RowIDs rows(rowNames, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
