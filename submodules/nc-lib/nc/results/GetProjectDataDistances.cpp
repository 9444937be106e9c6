// Distances to the model (DModX, DModY and their probabilities) of models and
// prediction sets, with the combined DModX+ of prediction sets.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "utl/Locales.h"

using GetProjectDataDetail::FormatInts;

namespace
{
// Components iFirst..A, or the given list.
std::vector<int> ComponentsOf(const std::list<int>* pComps, int iFirst, int A)
{
    // The given list is copied as it stands, with its order and repeats, so a component listed
    // twice gives two rows.
    if (pComps)
        return {pComps->begin(), pComps->end()};
    std::vector<int> comps;
    // Empty when A is below iFirst, which leads to a table without rows rather than an error.
    for (int a = iFirst; a <= A; ++a)
        comps.push_back(a);
    return comps;
}

const char* NormTag(bool bNormalised)
{
    return bNormalised ? "(Norm)" : "(Abs)";
}

// The translated "%1%, Weighted residuals" with the name in place of "%1%".
std::string WeightedName(const std::string& strName)
{
    std::string strText = dv3::gettext("%1%, Weighted residuals");
    // The placeholder is looked for in the translated text, since a translation may move it. If it
    // is gone, the name is put in front so that the row still says what it shows.
    const std::size_t at = strText.find("%1%");
    if (at == std::string::npos)
        return strName + strText;
    return strText.replace(at, 3, strName);
}

// The names arrive complete, so no format or aliases are passed to the rows. Their order must
// match the rows of values.
std::unique_ptr<ProjectData> NamedTable(const std::vector<std::string>& names, const TableProjectServices& project,
                                        const ColumnIDs& columns, const NCDataMatrix<float>& values, bool bFourDecimals)
{
    const RowIDs rows(NCStringVector(names), project, nullptr, nullptr, nullptr);
    // The format is set on each row entry, counted from 1; with it 0.05 reads 0.0500.
    if (bFourDecimals)
        for (int i = 1; i <= rows.Size(); ++i)
            rows.GetEntry(i).SetFloatFormat("%.4f");
    return std::make_unique<ProjectData>(rows, columns, values);
}

// One name per component from a format with the model and the component.
std::vector<std::string> Names(const std::vector<int>& comps, const std::string& strFormat, int iModel)
{
    std::vector<std::string> names;
    names.reserve(comps.size());
    // The model number comes first and the component second, so a label must hold its conversions
    // in that order. For model 3 and component 2, the first "%i" becomes 3 and the second 2.
    for (int a : comps)
        names.push_back(FormatInts(strFormat, {iModel, a}));
    return names;
}
} // namespace

// Builds the table of any distance from its catalogue row: resolve the source and the unit
// switches, fix the components, fetch the values, then name the rows. The result can be null, so
// callers must test it.
std::unique_ptr<ProjectData> GetProjectData::GetDistanceQuantity(ResultCatalogue::Distance e, int iModel,
                                                                 const IntegerList* pComps, TriState::State eWeighted,
                                                                 TriState::State eNormalised, int iBatch) const
{
    const ResultCatalogue::DistanceRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = mMatrix.GetDistanceFrom(e, iModel, {});
    bool bNormalised = false;
    bool bWeighted = false;
    // The model's options are read just for rows whose name or weighting depends on them; for the
    // others both flags stay false.
    if (row.bNormTag || row.eWeighting != ResultCatalogue::Weighting::None) {
        const auto [bNormalisedDefault, bWeightedDefault] = DistanceDefaults(row.eSource, from, iModel);
        bNormalised = TriState::Resolve(eNormalised, bNormalisedDefault);
        bWeighted = TriState::Resolve(eWeighted, bWeightedDefault);
    }
    const int A = ResultCatalogue::ComponentsOf(from, row.eSource);
    const std::vector<int> comps = ComponentsOf(pComps, row.iFirst, A);
    // One component too high drops the whole table: with A = 3 the list {2, 4} gives null although
    // component 2 exists.
    if (row.bCheckComponents) {
        // A listed component above the model's has no distance: no table,
        // and nothing else is computed. One below 0 is refused, before the
        // model is asked for a row it does not hold.
        if (std::any_of(comps.begin(), comps.end(), [A](int a) { return a > A; }))
            return nullptr;
        for (int a : comps)
            GetProjectDataMatrix::CheckScoreComponents(iModel, a, A);
    }
    // Made from the expanded components, so the matrix gets an explicit list even when the caller
    // gave none, and value row i belongs to name i.
    const IntegerList list(comps.begin(), comps.end());

    ColumnIDs columns = ItemColumns(row.eItems, iModel);
    // Some rows need the switch settled to yes or no before the values are fetched; for the rest
    // the caller's setting is passed on untouched, the default included.
    const TriState::State eValues =
        row.bResolvedNormalised ? (bNormalised ? TriState::Yes : TriState::No) : eNormalised;
    auto pValues = mMatrix.GetDistanceMatrix(e, iModel, &list, eWeighted, eValues, from);
    // These rows are labelled like scores, and ScoreTable handles the batch itself, so the name
    // building and batch selection below must not run as well.
    if (row.bScoreNames)
        return ScoreTable(&list, static_cast<int>(list.size()), row.szLabel, iModel, -1, std::move(columns), *pValues,
                          row.bBatch ? iBatch : -1);
    std::string strSuffix;
    // Labels and values go in together because both have to be cut to the same batch; doing one
    // without the other would shift the columns. This must come before the table is built.
    if (row.bBatch && iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strSuffix);
    // The suffix joins the names after their numbers are filled in, so it needs its own pass to
    // turn "%%" into "%". With no numbers given, a conversion in it is copied literally.
    strSuffix = FormatInts(strSuffix, {});

    // A row without a separate O2PLS label skips the cast, and a source without a projection model
    // fails it; both use the ordinary label.
    const bool bO2PLS = row.szO2PLSLabel && dynamic_cast<const NCO2PLSModel*>(from.pProjection.get()) != nullptr;
    std::vector<std::string> names = Names(comps, bO2PLS ? row.szO2PLSLabel : row.szLabel, iModel);
    // The order of the pieces is fixed: filled label, scale tag, batch suffix, weighting text.
    // Untranslated, a normalised and weighted name N without a batch reads "N(Norm), Weighted
    // residuals".
    for (std::string& s : names) {
        if (row.bNormTag)
            s += NormTag(bNormalised);
        s += strSuffix;
        // Appending adds a translated tail, while wrapping puts the whole name built so far into a
        // translated sentence, which leaves the word order to the translation.
        if (bWeighted && row.eWeighting == ResultCatalogue::Weighting::Appended)
            s += dv3::gettext(", Weighted residuals");
        else if (bWeighted && row.eWeighting == ResultCatalogue::Weighting::Wrapped)
            s = WeightedName(s);
    }
    return NamedTable(names, mrProject, columns, *pValues, row.bFourDecimals);
}

// Returns the normalised default first and the weighted one second. The caller unpacks them by
// position and both are bool, so swapping them would still compile.
std::pair<bool, bool> GetProjectData::DistanceDefaults(ResultCatalogue::DistanceSource eSource,
                                                       const ResultCatalogue::DistanceFrom& rFrom, int iModel) const
{
    // Kept outside the switch so that the model outlives its case: pOptions points into it and is
    // read after the switch.
    std::shared_ptr<const ProjectionModel> pModel;
    const NCModelOptions* pOptions = nullptr;
    switch (eSource) {
    case ResultCatalogue::DistanceSource::Predictive:
        // The options of the projection model of the same number.
        pModel = mMatrix.GetProjectionModel(iModel);
        pOptions = &pModel->GetModelOptions();
        break;
    // A prediction set has no options of its own here; those of the model it was made with apply.
    case ResultCatalogue::DistanceSource::Predictions:
        pOptions = &rFrom.pPredictions->GetModel().GetModelOptions();
        break;
    case ResultCatalogue::DistanceSource::PredictivePredictions:
        pOptions = &rFrom.pPredictivePredictions->GetModel().GetModelOptions();
        break;
    case ResultCatalogue::DistanceSource::Projection:
        pOptions = &rFrom.pProjection->GetModelOptions();
        break;
    }
    return {pOptions->mbNormalizedDModX, pOptions->mbDModXWeighted};
}

std::unique_ptr<ProjectData> GetProjectData::GetDModX(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                                      TriState::State eNormalised, int iBatch) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::DModX, iModel, pComps, eWeighted, eNormalised, iBatch);
}

// The probabilities offer no unit switches, so both go in as Default and the batch as -1.
std::unique_ptr<ProjectData> GetProjectData::GetPModX(int iModel, const IntegerList* pComps) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::PModX, iModel, pComps, TriState::Default, TriState::Default,
                               -1);
}

// Normalisation is the caller's choice, but there is no weighting to choose, so that switch is
// passed as Default.
std::unique_ptr<ProjectData> GetProjectData::GetDModY(int iModel, const IntegerList* pComps,
                                                      TriState::State eNormalised) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::DModY, iModel, pComps, TriState::Default, eNormalised, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModY(int iModel, const IntegerList* pComps) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::PModY, iModel, pComps, TriState::Default, TriState::Default,
                               -1);
}

// ---- prediction sets --------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetDModXPS(int iModel, const IntegerList* pComps,
                                                        TriState::State eWeighted, TriState::State eNormalised,
                                                        int iBatch) const
{
    // The same path as for the model's own distance; the catalogue entry makes it read the
    // prediction set instead.
    return GetDistanceQuantity(ResultCatalogue::Distance::DModXPS, iModel, pComps, eWeighted, eNormalised, iBatch);
}

// Takes both unit switches like the plain distance of a prediction set, but no batch can be
// chosen.
std::unique_ptr<ProjectData> GetProjectData::GetDModXPSCombined(int iModel, const IntegerList* pComps,
                                                                TriState::State eWeighted,
                                                                TriState::State eNormalised) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::DModXPSCombined, iModel, pComps, eWeighted, eNormalised, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModXPS(int iModel, const IntegerList* pComps) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::PModXPS, iModel, pComps, TriState::Default, TriState::Default,
                               -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModXPSCombined(int iModel, const IntegerList* pComps) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::PModXPSCombined, iModel, pComps, TriState::Default,
                               TriState::Default, -1);
}

// The counterpart of GetDModY for a prediction set, with the same single switch.
std::unique_ptr<ProjectData> GetProjectData::GetDModYPS(int iModel, const IntegerList* pComps,
                                                        TriState::State eNormalised) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::DModYPS, iModel, pComps, TriState::Default, eNormalised, -1);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModYPS(int iModel, const IntegerList* pComps) const
{
    return GetDistanceQuantity(ResultCatalogue::Distance::PModYPS, iModel, pComps, TriState::Default, TriState::Default,
                               -1);
}
