/*
 * Turns the numbers of a fitted OSC model into labelled tables, either rows of one of its matrices
 * or three figures per component. ComponentTable and OverView take the same path: fetch the model,
 * build the matrix, resolve the component list again for the row names, and join both with column
 * identifiers in a ProjectData. Names and values stay aligned because both follow the same list
 * and limit.
 */
#include "nc/results/OSCTables.h"

#include <cstdio>

#include "nc/mat/yopls.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/ProjectData.h"
#include "nc/results/RowIDs.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"

using NCMissing::kMis;

namespace OSCTables
{
namespace
{
// The given list, else 1..n; every entry within 1..n.
std::list<int> Components(const std::list<int>* pComponents, int n)
{
    // A null pointer and an empty list differ: null stands for 1..n, while an empty list passes
    // the check and leads to a matrix without rows. The list 3, 1, 3 with n = 3 comes back
    // unchanged.
    std::list<int> list;
    if (pComponents)
        list = *pComponents;
    else
        for (int c = 1; c <= n; ++c)
            list.push_back(c);
    for (int c : list)
        if (c < 1 || c > n)
            throw NCError(ExceptionMessage("Component out of range ({1}).\nThe OSC filter has {2} components.") %
                          std::to_string(c) % std::to_string(n));
    return list;
}

NCDataMatrix<float> Source(const OSCModel& osc, Table eTable)
{
    const NCYOrthogonalPLS& core = osc.GetOSC();
    switch (eTable) {
    case eScores:
        return *core.mpT;
    case eP:
        return *core.mpP;
    case eW:
        return *core.mpW;
    // eWStar has no case of its own and lands here.
    default:
        return core.GetWStarPrim();
    }
}

std::string Numbered(const char* szFormat, int c)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, szFormat, c);
    return buf;
}
} // namespace

std::shared_ptr<const OSCModel> GetOSCModel(const SpectralModel& filter)
{
    std::shared_ptr<const OSCModel> p = filter.GetOSCModel();
    if (!p)
        throw NCError(ExceptionMessage(
            "Could not read the OSC model.\nThe project does not have an OSC model or the file is corrupt."));
    return p;
}

std::unique_ptr<NCDataMatrix<float>> ComponentMatrix(const OSCModel& osc, Table eTable,
                                                     const std::list<int>* pComponents)
{
    const NCDataMatrix<float> S = Source(osc, eTable);
    const std::list<int> list = Components(pComponents, S.SizeRows());
    // Starts without rows but at full width, so an empty list still gives a matrix that agrees
    // with the column identifiers. Rows follow the list: 3, 1 puts S[3] in row 1 and S[1] in row
    // 2.
    auto pOut = std::make_unique<NCDataMatrix<float>>(0, S.SizeColumns());
    for (int c : list)
        pOut->InsertRow(pOut->SizeRows() + 1, S[c]);
    return pOut;
}

std::unique_ptr<NCDataMatrix<float>> OverViewMatrix(const OSCModel& osc, const std::list<int>* pComponents)
{
    const std::list<int> list = Components(pComponents, osc.GetComponents());
    // The base of the percentages: with S0 = 50 and 10 remaining after component 2, the first
    // column shows 20.
    const float S0 = osc.GetRemainingSS(0);
    auto pOut = std::make_unique<NCDataMatrix<float>>(static_cast<int>(list.size()), 3, kMis);
    int i = 0;
    for (int c : list) {
        ++i;
        (*pOut)(i, 1, osc.GetRemainingSS(c) * 100.0f / S0);
        (*pOut)(i, 2, osc.GetTAngle(c));
        (*pOut)(i, 3, osc.GetEigenValue(c));
    }
    return pOut;
}

ColumnIDs Columns(const TableProjectServices& project, const SpectralModel* pFilter, const OSCModel& osc, bool bBatch,
                  Table eTable)
{
    if (eTable == eScores)
        return ColumnIDs(ColumnIDs::ObsDS, osc.GetObservationIDs(), bBatch, project, osc.GetObsAliases());
    // The OSC part's own input variables: behind a wavelet compression they
    // are the coefficients its loadings and weights have one value each for,
    // not the spectra the whole filter reads. A member of a chain reads the
    // chain's input variables when it keeps none of its own.
    const SpectralModel::IDVector* pVars = osc.GetOriginalIDs();
    if (!pVars && pFilter)
        pVars = pFilter->GetOriginalIDs();
    // When neither source has variables the identifiers are built from an empty list, which the
    // ProjectData constructor refuses for a matrix that has columns.
    return ColumnIDs(ColumnIDs::VarDS, pVars ? *pVars : SpectralModel::IDVector(), bBatch, project,
                     osc.GetVarAliases());
}

ColumnIDs OverViewColumns(const TableProjectServices& project)
{
    // The order must match the columns OverViewMatrix fills.
    return ColumnIDs(NCStringVector(std::vector<std::string>{"Remaining SS (%)", "Y-Angle", "Eigenvalue"}),
                     "OSC Overview", project, ColumnIDs::String, 0);
}

std::unique_ptr<ProjectData> ComponentTable(const TableProjectServices& project, const SpectralModel& filter,
                                            bool bBatch, Table eTable, const std::list<int>* pComponents)
{
    const std::shared_ptr<const OSCModel> pOSC = GetOSCModel(filter);
    const std::unique_ptr<NCDataMatrix<float>> pValues = ComponentMatrix(*pOSC, eTable, pComponents);
    // Indexed by the Table value, so the order must follow the enum and a new enum entry needs its
    // format here.
    static const char* const kFormats[] = {"OSC.t[%i]", "OSC.p[%i]", "OSC.w[%i]", "OSC.w*[%i]"};
    // Takes the same row limit as ComponentMatrix, so that name i belongs to matrix row i.
    const std::list<int> list = Components(pComponents, Source(*pOSC, eTable).SizeRows());
    std::vector<std::string> names;
    for (int c : list)
        names.push_back(Numbered(kFormats[eTable], c));
    const RowIDs rows(NCStringVector(names), project, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, Columns(project, &filter, *pOSC, bBatch, eTable), *pValues);
}

std::unique_ptr<ProjectData> OverView(const TableProjectServices& project, const SpectralModel& filter,
                                      const std::list<int>* pComponents)
{
    const std::shared_ptr<const OSCModel> pOSC = GetOSCModel(filter);
    const std::unique_ptr<NCDataMatrix<float>> pValues = OverViewMatrix(*pOSC, pComponents);
    const std::list<int> list = Components(pComponents, pOSC->GetComponents());
    std::vector<std::string> names;
    // The word is translated and the number appended, so component 2 reads "Comp[2]" where the
    // word stays untranslated.
    for (int c : list)
        names.push_back(dv3::pgettext("Component", "Comp") + Numbered("[%i]", c));
    const RowIDs rows(NCStringVector(names), project, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, OverViewColumns(project), *pValues);
}
} // namespace OSCTables
