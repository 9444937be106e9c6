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
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

namespace
{
// The components first..last as column identifiers of the model.
ColumnIDs ComponentColumns(const NCProject& project, int iModel, int iFirst, int iLast)
{
    // An inverted range gives an empty vector, so a model with 0 components asked for 1..0 yields
    // no columns instead of a negative size. The vector is indexed from 1 while the component
    // numbers start at iFirst, hence the shift in the loop: for 0..3 there are four entries, and
    // component 0 lands in ids(1), component 3 in ids(4).
    NCIntegralVector<unsigned int, 0u> ids(iLast >= iFirst ? iLast - iFirst + 1 : 0);
    for (int k = iFirst; k <= iLast; ++k)
        ids(k - iFirst + 1) = static_cast<unsigned int>(k);
    return ColumnIDs(ColumnIDs::Component, ids, project, iModel);
}

// The one-row table: the row named from the format and the model number.
std::unique_ptr<ProjectData> OneRow(const NCProject& project, const std::string& strFormat, int iModel,
                                    const ColumnIDs& columns, const NCDataMatrix<float>& values)
{
    // The format takes exactly one integer, the model number: "M%i.Q2(cum)" with model 3 names the
    // row "M3.Q2(cum)".
    const NCStringVector names(std::vector<std::string>{GetProjectDataDetail::FormatInts(strFormat, {iModel})});
    const RowIDs rows(names, project, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}
} // namespace

ColumnIDs GetProjectData::GetR2XCumColumnIDs(int iModel) const
{
    // Columns run from component 1 to the model's component count, so they fit matrices that hold
    // no entry for component 0.
    return ComponentColumns(mrProject, iModel, 1, mMatrix.GetProjectionModel(iModel)->GetComponents());
}

ColumnIDs GetProjectData::GetSSXColumnIDs(int iModel) const
{
    // Starts at component 0, which gives one column more than GetR2XCumColumnIDs: a model with 2
    // components gets the columns 0, 1 and 2.
    return ComponentColumns(mrProject, iModel, 0, mMatrix.GetProjectionModel(iModel)->GetComponents());
}

ColumnIDs GetProjectData::GetLastCompColumnIDs(int iModel) const
{
    // A single text column takes the place of component numbers, so this fits matrices that are
    // one column wide. The model itself is not looked up here; GetQ2CumLast does that before
    // calling.
    const NCStringVector names(std::vector<std::string>{dv3::pgettext("Last Component", "Last")});
    return ColumnIDs(names, dv3::gettext("Component").c_str(), mrProject, ColumnIDs::String, iModel);
}

ColumnIDs GetProjectData::GetQ2CumProgressionColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    // The residual PCA components are counted among the X-side orthogonal ones and have to be
    // taken off, as they are no steps of the progression. With 3 orthogonal components of which 1
    // is residual PCA, n is 2.
    const int n = pModel->GetXSideOrthogonalComponents() - pModel->GetNumXResidualPCAComponents();
    const std::string strPrefix = dv3::pgettext("Component", "Comp");
    std::vector<std::string> names;
    // The loop includes both ends, because step 0 stands for the model before any orthogonal
    // component is added. For n = 2 the names are Comp[1+0], Comp[1+1] and Comp[1+2], so the
    // matrix shown under them needs n + 1 columns. A negative n would leave the list empty.
    for (int j = 0; j <= n; ++j)
        names.push_back(strPrefix + "[1+" + std::to_string(j) + "]");
    // The identifiers are constructed with model number 0 and get the real number from SetModel
    // before they are returned.
    ColumnIDs columns(NCStringVector(names), dv3::pgettext("Column title", "Components").c_str(), mrProject,
                      ColumnIDs::String, 0);
    columns.SetModel(iModel);
    return columns;
}

// A summary table looks its model up first, then builds its columns, its
// values and its row in that order.
std::unique_ptr<ProjectData> GetProjectData::GetSummaryQuantity(ResultCatalogue::Summary e, int iModel) const
{
    // The catalogue row decides everything that differs between the summary quantities: the model
    // family to look up, the first component and the row label. The getters below therefore pass
    // on nothing but an enumerator.
    const ResultCatalogue::SummaryRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    // The columns must match the width of the matrix fetched next. A first component of 0 selects
    // the columns 0..A, and any other value selects 1..A, so a catalogue row starting at 2 or
    // later would get too many columns here.
    const ColumnIDs columns = row.iFirst == 0 ? GetSSXColumnIDs(iModel) : GetR2XCumColumnIDs(iModel);
    const auto pValues = mMatrix.GetSummaryMatrix(e, iModel, model);
    // The label goes into the row name as the catalogue holds it, without translation, unlike the
    // labels of the progression tables.
    return OneRow(mrProject, row.szLabel, iModel, columns, *pValues);
}

// This getter and those down to GetIterations are thin fronts for GetSummaryQuantity; a change to
// lookup, columns or naming belongs there and reaches them all.
std::unique_ptr<ProjectData> GetProjectData::GetR2X(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2X, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2XAdj(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2XAdj, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2XCum(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2XCum, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2XAdjCum(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2XAdjCum, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2Y(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2Y, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2YAdj(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2YAdj, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2YCum(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2YCum, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetR2YAdjCum(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::R2YAdjCum, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::Q2, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2Cum(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::Q2Cum, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetS2X(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::S2X, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetS2Y(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::S2Y, iModel);
}

// Whether the table has a column for component 0 is not decided here but by iFirst in the
// catalogue row of the enumerator.
std::unique_ptr<ProjectData> GetProjectData::GetSSX(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::SSX, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetSSY(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::SSY, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetSDT(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::SDT, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetSDU(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::SDU, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetEigenValues(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::EigenValues, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetIterations(int iModel) const
{
    return GetSummaryQuantity(ResultCatalogue::Summary::Iterations, iModel);
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2CumLast(int iModel) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetLastCompColumnIDs(iModel);
    // Bypasses the catalogue, since the row has its own label and a single column. The flag true
    // goes with that column: the matrix it requests has to be one column wide to fit "Last".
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
    // Values and columns arrive as callables so that this function fixes the order: an exception
    // from the matrix layer comes out before the emptiness check, and the columns are not built
    // until there is something to label.
    const auto pValues = values();
    if (pValues->SizeColumns() == 0)
        throw NCError(ExceptionMessage(szEmpty));
    // The format is translated before the number is put in, so a translation has to keep the %i.
    return OneRow(project, dv3::gettext(szFormat), iModel, columns(), *pValues);
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetR2CumProgression(int iModel) const
{
    // The lambdas capture pModel and iModel by reference. That holds because Progression calls
    // them before it returns and does not store them.
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    return Progression(
        mrProject, "M%i.R2(cum) progression", "R2(cum) progression is only available for OPLS models with one Y.",
        iModel, [&] { return mMatrix.GetR2CumProgressionMatrix(iModel, pModel); },
        [&] { return GetQ2CumProgressionColumnIDs(iModel); });
}

std::unique_ptr<ProjectData> GetProjectData::GetQ2CumProgression(int iModel) const
{
    // Shares its column builder with GetR2CumProgression, so both matrices must have the same
    // steps in the same order.
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    return Progression(
        mrProject, "M%i.Q2(cum) progression", "Q2(cum) progression is only available for OPLS models with one Y.",
        iModel, [&] { return mMatrix.GetQ2CumProgressionMatrix(iModel, pModel); },
        [&] { return GetQ2CumProgressionColumnIDs(iModel); });
}

// ---- CV-ANOVA -------------------------------------------------------------------------------------------

ColumnIDs GetProjectData::GetManovaTableColumnIDs(int iModel) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // The descriptor is fetched by the number of the projection part, not by iModel, and the
    // header below uses the number found in that descriptor. The error text still names the number
    // the caller passed.
    const auto pInfo = mrProject.GetModelInfo(pModel->GetProjectionPart().GetModelNumber());
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    const std::vector<std::string> group{dv3::pgettext("ANOVA total corrected sum of squares", "Total corr."),
                                         dv3::pgettext("ANOVA sum of squares due to regression", "Regression"),
                                         dv3::pgettext("ANOVA residual sum of squares", "Residual")};
    std::vector<std::string> names;
    // The mask clears the low byte, so any type from 0x500 to 0x5FF matches: 0x512 becomes 0x500,
    // while 0x612 becomes 0x600 and takes the other branch. A match gives one group of three
    // columns with no Y name in front.
    if ((pInfo->meModelType & ~0xFFu) == 0x500u) {
        names = group;
    } else {
        // One group per Y variable the descriptor counts, named after the
        // model's Y term: a count past the terms would name a term the
        // model lacks.
        const ColumnTerms& yTerms = *pModel->GetYTerms();
        // The terms are read from 1 up to and including the count, so equality is allowed. A count
        // below the number of terms also passes, and the surplus terms get no columns.
        if (pInfo->miNumYVariables > yTerms.Size())
            throw NCError(ExceptionMessage("Model {1} counts {2} Y variables but has {3} Y terms.") % iModel %
                          pInfo->miNumYVariables % yTerms.Size());
        for (int k = 1; k <= pInfo->miNumYVariables; ++k) {
            // The Y name takes a column of its own ahead of its three sums of squares, so two Y
            // variables give 8 columns, the second name standing in column 5.
            names.push_back(yTerms[k].GetPrimaryName(&mrProject.GetVariables()));
            names.insert(names.end(), group.begin(), group.end());
        }
    }
    // The number must become a string first: 'M' plus an int would be integer addition on the
    // character code.
    const std::string strHeader = 'M' + std::to_string(pInfo->miModelNumber);
    return ColumnIDs(NCStringVector(names), strHeader.c_str(), mrProject, ColumnIDs::String, 0);
}

std::unique_ptr<ProjectData> GetProjectData::GetManovaTable(int iModel) const
{
    const auto pValues = mMatrix.GetManovaTableMatrix(iModel, nullptr);
    // These names label the matrix rows by position, so their order and their count of six must
    // follow GetManovaTableMatrix. They are not translated.
    const NCStringVector names(std::vector<std::string>{"SS", "DF", "MS", "F", "p", "SD"});
    const RowIDs rows(names, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, GetManovaTableColumnIDs(iModel), *pValues);
}

// ---- OPLS R2/Q2 overview ------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetOPLSR2Q2Overview(int iModel) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ProjectionModel& projection = pModel->GetProjectionPart();
    // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, and either
    // type is enough. Other models get a null result rather than an exception, so callers have to
    // test for it.
    if (!dynamic_cast<const NCOPLSModel*>(&projection) && !dynamic_cast<const NCO2PLSModel*>(&projection))
        return nullptr;
    const auto pInfo = mrProject.GetModelInfo(iModel);
    if (!pInfo)
        throw NCError(ExceptionMessage("Model {1} does not exist.") % iModel);
    // Values first: they check the descriptor's counts the names use.
    const auto pValues = mMatrix.GetOPLSR2Q2OverviewMatrix(iModel);
    const std::string m = 'M' + std::to_string(iModel);
    // Row order is fixed by the matrix: R2X, Q2 and R2Y, each followed by its cumulative row.
    const NCStringVector rowNames(std::vector<std::string>{m + "(R2X)", m + "(R2X(cum)", m + "(Q2)", m + "(Q2(cum)",
                                                           m + "(R2Y)", m + "(R2Y(cum)"});
    std::vector<std::string> names;
    const int Ap = pInfo->SizePredictiveComponents();
    // The X and Y sides share the orthogonal columns, so the larger count decides. With 1
    // predictive, 2 X-side and 1 Y-side components the columns are Comp[1]P, Comp[1]O and
    // Comp[2]O.
    const int nOrthogonal = std::max(pInfo->SizeXSideOrthogonalComponents(), pInfo->SizeYSideOrthogonalComponents());
    // Translations must keep the %1% placeholder, because boost::format by default throws when it
    // is fed an argument the text has no place for.
    const std::string strP = dv3::pgettext("Comp=Component,P=Predictive", "Comp[%1%]P");
    const std::string strO = dv3::pgettext("Comp=Component,O=Orthogonal", "Comp[%1%]O");
    for (int c = 1; c <= Ap; ++c)
        names.push_back((boost::format(strP) % c).str());
    // Orthogonal numbering restarts at 1 after the predictive columns; the closing letter keeps
    // the names distinct.
    for (int o = 1; o <= nOrthogonal; ++o)
        names.push_back((boost::format(strO) % o).str());
    const ColumnIDs columns(NCStringVector(names), dv3::gettext("OPLS Components").c_str(), mrProject,
                            ColumnIDs::String, 0);
    const RowIDs rows(rowNames, mrProject, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
