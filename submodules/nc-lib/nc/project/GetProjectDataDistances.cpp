// Distances to the model (DModX, DModY and their probabilities) of models and
// prediction sets, with the combined DModX+ of prediction sets.
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "utl/Locales.h"

using GetProjectDataDetail::FormatInts;

namespace
{
// Components 0..A, or the given list.
std::vector<int> ComponentsOf(const std::list<int>* pComps, int A)
{
    // A given list is taken as it stands, with its order and repeats, and an empty list gives no
    // components. Nothing is checked here; a caller that wants a range check does it afterwards.
    if (pComps)
        return {pComps->begin(), pComps->end()};
    // Component 0 is part of the default, so A = 2 gives 0, 1, 2 and the table has A + 1 rows.
    std::vector<int> comps;
    for (int a = 0; a <= A; ++a)
        comps.push_back(a);
    return comps;
}

// Expects the switch after it has been resolved against the model options. The tags hold no "%",
// so they can be joined to a format before it is filled.
const char* NormTag(bool bNormalised)
{
    return bNormalised ? "(Norm)" : "(Abs)";
}

// The translated "%1%, Weighted residuals" with the name in place of "%1%".
std::string WeightedName(const std::string& strName)
{
    // The placeholder is searched for because a translation may put the name anywhere in the
    // sentence.
    std::string strText = dv3::gettext("%1%, Weighted residuals");
    const std::size_t at = strText.find("%1%");
    // A translation that lost its placeholder still yields a usable name: the name goes first and
    // the whole text follows.
    if (at == std::string::npos)
        return strName + strText;
    // The three characters of "%1%" are replaced as plain text, so a "%" inside the name is not
    // read as a conversion. "M1.DModXPS[2](Norm)" becomes "M1.DModXPS[2](Norm), Weighted
    // residuals" in the untranslated text.
    return strText.replace(at, 3, strName);
}

// Last step of every table in these methods. The names are finished texts and must stand in the
// same order and number as the rows of the values, since nothing here compares the two.
std::unique_ptr<ProjectData> NamedTable(const std::vector<std::string>& names, const TableProjectServices& project,
                                        const ColumnIDs& columns, const NCDataMatrix<float>& values, bool bFourDecimals)
{
    const RowIDs rows(NCStringVector(names), project, nullptr, nullptr, nullptr);
    // Row entries are counted from 1. The format is set before the rows are handed to the
    // ProjectData; the probabilities of DModX ask for it.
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
    // The model fills the first conversion and the component the second, so a format must name
    // them in that order: "M%i.PModX[%i]" with model 1 and component 2 gives "M1.PModX[2]".
    for (int a : comps)
        names.push_back(FormatInts(strFormat, {iModel, a}));
    return names;
}
} // namespace

// Resolves the two switches against the model options, checks the components, reads the values,
// cuts them to one batch if asked and then builds the names. The resolved flags serve only the
// names; the matrix layer gets the switches as the caller gave them.
std::unique_ptr<ProjectData> GetProjectData::GetDModX(int iModel, const IntegerList* pComps, TriState::State eWeighted,
                                                      TriState::State eNormalised, int iBatch) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const NCModelOptions& options = pModel->GetModelOptions();
    const bool bNormalised = TriState::Resolve(eNormalised, options.mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, options.mbDModXWeighted);
    const int A = pModel->GetComponents();
    const std::vector<int> comps = ComponentsOf(pComps, A);
    // A component the model has no distance for is refused, not skipped.
    for (int a : comps)
        GetProjectDataMatrix::CheckScoreComponents(iModel, a, A);
    // The resolved components go to the matrix layer as an explicit list, so that values and names
    // cover the same components even when the caller gave none.
    const IntegerList list(comps.begin(), comps.end());

    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    auto pValues = mMatrix.GetDModXMatrix(iModel, &list, eNormalised, eWeighted, pModel);
    std::string strSuffix;
    // -1 means no batch selection. Otherwise columns and values are cut together, which is why
    // neither is const, and the name suffix is filled in. This has to happen before the table is
    // built.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strSuffix);
    // The suffix is written for use inside a format, but the names here are not filled again. With
    // no numbers given, FormatInts only turns "%%" into "%", so "50%%" reads "50%".
    strSuffix = FormatInts(strSuffix, {});

    // The name of an O2PLS model carries no component: model 1 gives "M1.DModX(Norm)", where
    // another model gives "M1.DModX[2](Norm)" for component 2.
    const bool bO2PLS = dynamic_cast<const NCO2PLSModel*>(pModel.get()) != nullptr;
    std::vector<std::string> names;
    for (int a : comps) {
        std::string s = "M" + std::to_string(iModel) + ".DModX";
        if (!bO2PLS)
            s += "[" + std::to_string(a) + "]";
        s += NormTag(bNormalised) + strSuffix;
        // The order of the parts is fixed: component, norm tag, batch suffix, then the translated
        // remark on weighting.
        if (bWeighted)
            s += dv3::gettext(", Weighted residuals");
        names.push_back(std::move(s));
    }
    return NamedTable(names, mrProject, columns, *pValues, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModX(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    // The caller's list, possibly null, also goes to GetPModXMatrix as it is, so the default of
    // 0..A used for the names must match the rows the matrix layer returns for null.
    const std::vector<int> comps = ComponentsOf(pComps, pModel->GetComponents());
    const ColumnIDs columns = GetTColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetPModXMatrix(iModel, pComps, pModel);
    return NamedTable(Names(comps, "M%i.PModX[%i]", iModel), mrProject, columns, *pValues, true);
}

std::unique_ptr<ProjectData> GetProjectData::GetDModY(int iModel, const IntegerList* pComps,
                                                      TriState::State eNormalised) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    // The same model number is looked up in two roles: the predictive model gives the components
    // and the values, the projection model the options. The option for DModX also decides the
    // default for DModY.
    const auto pProjection = mMatrix.GetProjectionModel(iModel);
    const bool bNormalised = TriState::Resolve(eNormalised, pProjection->GetModelOptions().mbNormalizedDModX);
    const std::vector<int> comps = ComponentsOf(pComps, pModel->GetComponents());
    // Distances in Y use the columns of u, whereas GetDModX and GetPModX use those of t.
    const ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetDModYMatrix(iModel, pComps, eNormalised, pModel);
    return NamedTable(Names(comps, std::string("M%i.DModY[%i]") + NormTag(bNormalised), iModel), mrProject, columns,
                      *pValues, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModY(int iModel, const IntegerList* pComps) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const std::vector<int> comps = ComponentsOf(pComps, pModel->GetComponents());
    const ColumnIDs columns = GetUColumnIDs(iModel);
    const auto pValues = mMatrix.GetPModYMatrix(iModel, pComps, pModel);
    return NamedTable(Names(comps, "M%i.PModY[%i]", iModel), mrProject, columns, *pValues, false);
}

// ---- prediction sets --------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetDModXPS(int iModel, const IntegerList* pComps,
                                                        TriState::State eWeighted, TriState::State eNormalised,
                                                        int iBatch) const
{
    // The predictions are held for the whole call and also lead to the model, so the options come
    // from the very model behind the predicted values.
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const NCModelOptions& options = pPredictions->GetModel().GetModelOptions();
    const bool bNormalised = TriState::Resolve(eNormalised, options.mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, options.mbDModXWeighted);
    // The default range ends at the component count of the predictions, not at one asked of the
    // model separately.
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    const IntegerList list(comps.begin(), comps.end());

    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    auto pValues = mMatrix.GetDModXPSMatrix(iModel, &list, eNormalised, eWeighted, pPredictions);
    std::string strSuffix;
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strSuffix);
    strSuffix = FormatInts(strSuffix, {});

    // The format is filled before the suffix is added. The other way round, a "%" in the suffix
    // could be taken for a conversion.
    std::vector<std::string> names = Names(comps, std::string("M%i.DModXPS[%i]") + NormTag(bNormalised), iModel);
    for (std::string& s : names) {
        s += strSuffix;
        // The whole name, batch suffix included, goes into the translated text, so this must come
        // after the suffix has been added.
        if (bWeighted)
            s = WeightedName(s);
    }
    return NamedTable(names, mrProject, columns, *pValues, false);
}

// Follows GetDModXPS without the batch selection; the "+" in the name tells the combined distance
// from the plain one.
std::unique_ptr<ProjectData> GetProjectData::GetDModXPSCombined(int iModel, const IntegerList* pComps,
                                                                TriState::State eWeighted,
                                                                TriState::State eNormalised) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const NCModelOptions& options = pPredictions->GetModel().GetModelOptions();
    const bool bNormalised = TriState::Resolve(eNormalised, options.mbNormalizedDModX);
    const bool bWeighted = TriState::Resolve(eWeighted, options.mbDModXWeighted);
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetDModXPSCombinedMatrix(iModel, pComps, eWeighted, eNormalised, pPredictions);
    std::vector<std::string> names = Names(comps, std::string("M%i.DModXPS+[%i]") + NormTag(bNormalised), iModel);
    if (bWeighted)
        for (std::string& s : names)
            s = WeightedName(s);
    return NamedTable(names, mrProject, columns, *pValues, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModXPS(int iModel, const IntegerList* pComps) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetPModXPSMatrix(iModel, pComps, pPredictions);
    // The final true asks for four decimals, as for GetPModX.
    return NamedTable(Names(comps, "M%i.PModXPS[%i]", iModel), mrProject, columns, *pValues, true);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModXPSCombined(int iModel, const IntegerList* pComps) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetPModXPSCombinedMatrix(iModel, pComps, pPredictions);
    return NamedTable(Names(comps, "M%i.PModXPS+[%i]", iModel), mrProject, columns, *pValues, true);
}

std::unique_ptr<ProjectData> GetProjectData::GetDModYPS(int iModel, const IntegerList* pComps,
                                                        TriState::State eNormalised) const
{
    // Distances in Y need the predictions of a predictive model, hence a different lookup from the
    // one in GetDModXPS.
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    const bool bNormalised =
        TriState::Resolve(eNormalised, pPredictions->GetModel().GetModelOptions().mbNormalizedDModX);
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    // The resolved flag is turned back into Yes or No, so the matrix layer gets a settled choice
    // and the values agree with the tag in the name.
    const auto pValues =
        mMatrix.GetDModYPSMatrix(iModel, pComps, bNormalised ? TriState::Yes : TriState::No, pPredictions);
    return NamedTable(Names(comps, std::string("M%i.DModYPS[%i]") + NormTag(bNormalised), iModel), mrProject, columns,
                      *pValues, false);
}

std::unique_ptr<ProjectData> GetProjectData::GetPModYPS(int iModel, const IntegerList* pComps) const
{
    const auto pPredictions = mMatrix.GetPredictivePredictions(iModel);
    const std::vector<int> comps = ComponentsOf(pComps, pPredictions->GetComponents());
    // The columns are the prediction set's t columns even though the distance is in Y; GetPModY
    // uses the columns of u for the model's own observations.
    const ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    const auto pValues = mMatrix.GetPModYPSMatrix(iModel, pComps, pPredictions);
    return NamedTable(Names(comps, "M%i.PModYPS[%i]", iModel), mrProject, columns, *pValues, false);
}
