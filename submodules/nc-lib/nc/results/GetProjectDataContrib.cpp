// Contribution tables of observation groups: the lookups, the checks of a
// request, the row name and the column identifiers around one contribution
// matrix.
//
// 1. The row name is built from translated pieces with the model number,
//    the component and the weight's name filled in; the identifiers of the
//    observations enter it literally. A row bound to a Y term stores its name
//    as a format ("%s" for the term's name), so there every "%" of the name
//    is doubled first.
// 2. Group entries are checked against the rows they name (NCError), even
//    though the exported functions check them first.
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/varobs.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

namespace
{
using IntegerList = GetProjectData::IntegerList;
using Weight = WeightTypeE::WeightType;
using Infos = VarObsInfoVector<ObservationInfo>;

// The text with "%1%", "%2%", "%3%" replaced by the arguments in order; the
// arguments are copied literally.
std::string Fill(const std::string& strFormat, const std::vector<std::string>& args)
{
    std::string out;
    for (std::size_t i = 0; i < strFormat.size(); ++i) {
        if (strFormat[i] == '%' && i + 2 < strFormat.size() && strFormat[i + 2] == '%' && strFormat[i + 1] >= '1' &&
            strFormat[i + 1] <= '9') {
            const std::size_t k = static_cast<std::size_t>(strFormat[i + 1] - '1');
            if (k < args.size()) {
                out += args[k];
                i += 2;
                continue;
            }
        }
        out += strFormat[i];
    }
    return out;
}

std::string Tr(const char* szContext, const char* szText)
{
    return szContext ? dv3::pgettext(szContext, szText) : dv3::gettext(szText);
}

const char* Name(Weight w)
{
    return WeightTypeE::GetWeightName(w);
}

[[noreturn]] void EmptyComparison()
{
    throw NCError(ExceptionMessage("Comparison group of observations expected to have at least one observation."));
}

// The identifiers of the observations of a request in the series the
// model's data show.
class Identifiers
{
public:
    Identifiers(const NCProject& project, int iModel, const Infos& infos)
        : mAccess(project.GetObservations(), UsedObsAliases(project, iModel)), mrInfos(infos)
    {}

    std::string operator()(int iRow) const
    {
        if (iRow < 1 || iRow > mrInfos.Size())
            throw NCError(ExceptionMessage("Observation index out of range."));
        const ObservationInfo* pInfo = mrInfos[iRow];
        return pInfo ? mAccess.GetPreferredAlias(1, *pInfo) : std::string();
    }

    std::string Joined(const IntegerList& rows) const
    {
        std::string out;
        for (const int r : rows) {
            if (!out.empty())
                out += ", ";
            out += (*this)(r);
        }
        return out;
    }

private:
    static std::vector<int> UsedObsAliases(const NCProject& project, int iModel)
    {
        const auto pContainer = project.GetModelDataContainer(iModel);
        return pContainer ? pContainer->GetUsedObsAliases() : std::vector<int>{1};
    }

    AliasAccess mAccess;
    const Infos& mrInfos;
};

// "(Obs O5 - Average)", "(Group 2 - Group 1)" ...
std::string ObservationCaption(const Identifiers& ids, const IntegerList& reference, const IntegerList& comparison)
{
    const std::size_t C = comparison.size(), R = reference.size();
    std::string out;
    if (C <= 3) {
        out += Tr("Observation", "(Obs ");
        out += C > 1 ? '{' + ids.Joined(comparison) + "}" : ids.Joined(comparison);
    } else {
        out += Tr(nullptr, "(Group");
        if (R > 3)
            out += " 2";
    }
    if (R == 0) {
        out += Tr(nullptr, " - Average");
    } else if (R <= 3) {
        out += Tr("Observation", " - Obs ");
        out += R > 1 ? '{' + ids.Joined(reference) + "}" : ids.Joined(reference);
    } else {
        out += Tr(nullptr, " - Group");
        if (C > 3)
            out += " 1";
    }
    return out + ")";
}

// "[Group]" or "(O3, O4)".
std::string GroupCaption(const Identifiers& ids, const IntegerList& group)
{
    if (group.size() > 3)
        return Tr(nullptr, "[Group]");
    return '(' + ids.Joined(group) + ")";
}

std::unique_ptr<ProjectData> PlainTable(const NCProject& project, const std::string& strName, const ColumnIDs& columns,
                                        const NCDataMatrix<float>& values)
{
    NCStringVector names(1);
    names(1, strName);
    const RowIDs rows(names, project, nullptr, nullptr, nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

// A row bound to Y term iYVar of terms: its name is a format whose "%s" is
// the term's name.
std::unique_ptr<ProjectData> YBoundTable(const NCProject& project, int iModel, const std::string& strName,
                                         const ColumnTerms* pYTerms, int iYVar, const ColumnIDs& columns,
                                         const NCDataMatrix<float>& values)
{
    NCStringVector names(1);
    names(1, GetProjectDataDetail::EscapePercent(strName) + ", %s");
    const auto pContainer = project.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>{1};
    const RowIDs rows((*pYTerms)[iYVar], names, project, aliases, false);
    return std::make_unique<ProjectData>(rows, columns, values);
}

void CheckYVar(const ColumnTerms* pYTerms, int iYVar)
{
    if (!pYTerms || iYVar < 1 || iYVar > pYTerms->Size())
        throw Exception(
            ExceptionMessage("Y-variable index out of range in GetProjectData::GetContributionScoresSingleWeight"));
}

std::string SingleWeightSuffix(Weight w, int iComponent)
{
    if (w == WeightTypeE::Normalized || w == WeightTypeE::Raw)
        return Fill(Tr("Contribution weight", ", Weight=%1%"), {Name(w)});
    return Fill(Tr("Contribution weight", ", Weight=%1%%2%"), {Name(w), std::to_string(iComponent)});
}

std::string MultiWeightSuffix(const std::vector<Weight>& weights, const IntegerList& components)
{
    std::string out = Tr("Contribution weight", ", Weight=");
    auto it = components.begin();
    for (const Weight w : weights) {
        out += Name(w);
        if (it != components.end())
            out += std::to_string(*it++);
    }
    return out;
}

std::string ScoreLabel(Weight w, int iComponent, bool bPS)
{
    if (w == WeightTypeE::CoeffCSRaw)
        return Fill(Tr("Contribution vector", bPS ? "YPred ContribPS[%1%]" : "YPred Contrib[%1%]"),
                    {std::to_string(iComponent)});
    return Tr("Score contribution vector", bPS ? "Score ContribPS" : "Score Contrib");
}

std::string ModelPrefix(int iModel)
{
    return 'M' + std::to_string(iModel) + ".";
}

// The primary identifier of the first variable of Y term iYVar.
std::string YVariableName(const NCProject& project, const ColumnTerms* pYTerms, int iYVar)
{
    if (!pYTerms || iYVar < 1 || iYVar > pYTerms->Size())
        throw NCError(ExceptionMessage("Y-variable index {1} out of range for the coefficient weight.") %
                      std::to_string(iYVar));
    const VarObsInfo* pInfo = project.GetVariables().GetInfo((*pYTerms)[iYVar].GetMother(1));
    return pInfo ? pInfo->GetUserID(1) : std::string();
}

std::string DModXSuffix(const NCProject& project, const ColumnTerms* pYTerms, Weight w, int iComponent, int iYVar)
{
    if (w == WeightTypeE::Normalized)
        return Fill(Tr("Contribution weight", ", Weight=%1%"), {Name(w)});
    if (w == WeightTypeE::CoeffCS)
        return Fill(Tr("Contribution weight", ", Weight=%1%(%2%)[%3%]"),
                    {Name(w), YVariableName(project, pYTerms, iYVar), std::to_string(iComponent)});
    return Fill(Tr("Contribution weight", ", Weight=%1%[%2%]"), {Name(w), std::to_string(iComponent)});
}

// The weight of a DModY row: the list forms look it up without a context,
// the batch forms under "Contribution weight".
std::string DModYSuffix(Weight w, int iComponent, bool bPS, const char* szContext)
{
    if (w == WeightTypeE::Normalized)
        return Fill(Tr(szContext, ", Weight=%1%"), {Name(w)});
    return Fill(Tr(szContext, bPS ? ", Weight=%1%%2%" : ", Weight=%1%[%2%]"), {Name(w), std::to_string(iComponent)});
}

void CheckDModYWeight(Weight w, const char* szWhere)
{
    if (w != WeightTypeE::Normalized && w != WeightTypeE::RYCum)
        throw NCInternalError(szWhere, ExceptionMessage("Contribution weight", "Wrong weight type."));
}

// The switch the columns of a contribution take: the model's own setting
// decides whenever reconstruction is asked for, as it does for the values.
TriState::State ContributionSwitch(TriState::State eReconstruct)
{
    return eReconstruct == TriState::No ? TriState::No : TriState::Default;
}

void CheckCounts(const std::vector<Weight>& weights, const IntegerList& components)
{
    if (weights.size() != components.size())
        throw NCError(ExceptionMessage("The number of weights and components must be the same."));
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetContributionScoresSingleWeight(int iModel, const IntegerList& reference,
                                                                               const IntegerList& comparison,
                                                                               WeightTypeE::WeightType eWeight,
                                                                               int iComponent, int iYVar,
                                                                               TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (comparison.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pModel->GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) + ScoreLabel(eWeight, iComponent, false) +
                                ObservationCaption(ids, reference, comparison) +
                                SingleWeightSuffix(eWeight, iComponent);
    const bool bYBound = eWeight == WeightTypeE::CoeffCS || eWeight == WeightTypeE::CoeffCSRaw;
    const ColumnTerms* pYTerms = nullptr;
    if (bYBound) {
        pYTerms = mMatrix.GetPredictiveModel(iModel)->GetYTerms();
        CheckYVar(pYTerms, iYVar);
    }
    const auto pValues = mMatrix.GetContributionScoresSingleWeightMatrix(iModel, &reference, &comparison, eWeight,
                                                                         iComponent, iYVar, eReconstruct, pModel);
    return bYBound ? YBoundTable(mrProject, iModel, strName, pYTerms, iYVar, columns, *pValues)
                   : PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresPSSingleWeight(int iModel, const IntegerList& reference,
                                                    const IntegerList& comparison, WeightTypeE::WeightType eWeight,
                                                    int iComponent, int iYVar, TriState::State eReconstruct) const
{
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (comparison.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pSet->GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) + ScoreLabel(eWeight, iComponent, true) +
                                ObservationCaption(ids, reference, comparison) +
                                SingleWeightSuffix(eWeight, iComponent);
    const bool bYBound = eWeight == WeightTypeE::CoeffCS || eWeight == WeightTypeE::CoeffCSRaw;
    const ColumnTerms* pYTerms = nullptr;
    std::shared_ptr<const PredictivePredictions> pPredictive;
    if (bYBound) {
        pPredictive = mMatrix.GetPredictivePredictions(iModel);
        pYTerms = pPredictive->GetYTerms();
        CheckYVar(pYTerms, iYVar);
    }
    const auto pValues = mMatrix.GetContributionScoresPSSingleWeightMatrix(
        iModel, &reference, &comparison, eWeight, iComponent, iYVar, eReconstruct, pModel, pSet);
    return bYBound ? YBoundTable(mrProject, iModel, strName, pYTerms, iYVar, columns, *pValues)
                   : PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresMultiWeight(int iModel, const IntegerList& reference,
                                                 const IntegerList& comparison,
                                                 const std::vector<WeightTypeE::WeightType>& weights,
                                                 const IntegerList& components, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (comparison.empty())
        EmptyComparison();
    CheckCounts(weights, components);
    const Identifiers ids(mrProject, iModel, pModel->GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) + Tr("Score contribution vector", "Score Contrib") +
                                ObservationCaption(ids, reference, comparison) + MultiWeightSuffix(weights, components);
    const auto pValues = mMatrix.GetContributionScoresMultiWeightMatrix(iModel, &reference, &comparison, weights,
                                                                        components, eReconstruct, pModel);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionScoresMultiWeight(int iModel, const IntegerList& reference,
                                                                              const IntegerList& comparison,
                                                                              WeightTypeE::WeightType eWeight,
                                                                              const IntegerList* pComponents,
                                                                              TriState::State eReconstruct) const
{
    if (!pComponents)
        throw NCError(ExceptionMessage("No components given for the contributions."));
    const std::vector<Weight> weights(pComponents->size(), eWeight);
    return GetContributionScoresMultiWeight(iModel, reference, comparison, weights, *pComponents, eReconstruct);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresPSMultiWeight(int iModel, const IntegerList& reference,
                                                   const IntegerList& comparison,
                                                   const std::vector<WeightTypeE::WeightType>& weights,
                                                   const IntegerList& components, TriState::State eReconstruct) const
{
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (comparison.empty())
        EmptyComparison();
    CheckCounts(weights, components);
    const Identifiers ids(mrProject, iModel, pSet->GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) + Tr("Score contribution vector", "Score ContribPS") +
                                ObservationCaption(ids, reference, comparison) + MultiWeightSuffix(weights, components);
    const auto pValues = mMatrix.GetContributionScoresPSMultiWeightMatrix(iModel, &reference, &comparison, weights,
                                                                          components, eReconstruct, pModel, pSet);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresPSMultiWeight(int iModel, const IntegerList& reference,
                                                   const IntegerList& comparison, WeightTypeE::WeightType eWeight,
                                                   const IntegerList* pComponents, TriState::State eReconstruct) const
{
    if (!pComponents)
        throw NCError(ExceptionMessage("No components given for the contributions."));
    const std::vector<Weight> weights(pComponents->size(), eWeight);
    return GetContributionScoresPSMultiWeight(iModel, reference, comparison, weights, *pComponents, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModX(int iModel, const IntegerList& group,
                                                                  WeightTypeE::WeightType eWeight, int iComponent,
                                                                  int iYVar, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (group.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pModel->GetObservationInfoVector());
    const auto pPredictive = pModel->GetPredictiveModel();
    const std::string strName =
        ModelPrefix(iModel) + Fill(Tr("Contribution vector", "DModX Contrib[%1%]"), {std::to_string(iComponent)}) +
        GroupCaption(ids, group) +
        DModXSuffix(mrProject, pPredictive ? pPredictive->GetYTerms() : nullptr, eWeight, iComponent, iYVar);
    const auto pValues =
        mMatrix.GetContributionDModXMatrix(iModel, &group, eWeight, iComponent, iYVar, eReconstruct, pModel);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModXPS(int iModel, const IntegerList& group,
                                                                    WeightTypeE::WeightType eWeight, int iComponent,
                                                                    int iYVar, TriState::State eReconstruct) const
{
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (group.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pSet->GetObservationInfoVector());
    const auto pPredictive = pModel->GetPredictiveModel();
    const std::string strName =
        ModelPrefix(iModel) + Fill(Tr("Contribution vector", "DModX Contrib PS[%1%]"), {std::to_string(iComponent)}) +
        GroupCaption(ids, group) +
        DModXSuffix(mrProject, pPredictive ? pPredictive->GetYTerms() : nullptr, eWeight, iComponent, iYVar);
    const auto pValues =
        mMatrix.GetContributionDModXPSMatrix(iModel, &group, eWeight, iComponent, iYVar, eReconstruct, pModel, pSet);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModY(int iModel, const IntegerList& group,
                                                                  WeightTypeE::WeightType eWeight, int iComponent) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    CheckDModYWeight(eWeight, "GetProjectData::GetContributionDModY");
    if (group.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pModel->GetProjectionPart().GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) +
                                Fill(Tr("Contribution vector", "DModY Contrib[%1%]"), {std::to_string(iComponent)}) +
                                GroupCaption(ids, group) + DModYSuffix(eWeight, iComponent, false, nullptr);
    const auto pValues = mMatrix.GetContributionDModYMatrix(iModel, &group, eWeight, iComponent, pModel);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModYPS(int iModel, const IntegerList& group,
                                                                    WeightTypeE::WeightType eWeight,
                                                                    int iComponent) const
{
    const auto pSet = mMatrix.GetPredictivePredictions(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    CheckDModYWeight(eWeight, "GetProjectData::GetContributionDModYPS");
    if (group.empty())
        EmptyComparison();
    const Identifiers ids(mrProject, iModel, pSet->GetObservationInfoVector());
    const std::string strName = ModelPrefix(iModel) +
                                Fill(Tr("Contribution vector", "DModY Contrib PS[%1%]"), {std::to_string(iComponent)}) +
                                GroupCaption(ids, group) + DModYSuffix(eWeight, iComponent, true, nullptr);
    const auto pValues = mMatrix.GetContributionDModYPSMatrix(iModel, &group, eWeight, iComponent, pSet);
    return PlainTable(mrProject, strName, columns, *pValues);
}

// ---- batch points -------------------------------------------------------------------------------

namespace
{
using Points = GetProjectData::Points;

void CheckReference(const Points& reference)
{
    if (reference.empty())
        throw NCError(ExceptionMessage("Reference group of observations expected to have at least one observation."));
}

void CheckPoints(const Points& points)
{
    if (points.empty())
        EmptyComparison();
}

std::string CombinedPrefix(int iModel, bool bCombined)
{
    return ModelPrefix(iModel) + (bCombined ? Tr("Combined contribution vector", "Combined square ") : std::string());
}

std::string BatchDModXSuffix(Weight w, int iComponent, const char* szContext)
{
    if (w == WeightTypeE::Normalized)
        return Fill(Tr(szContext, ", Weight=%1%"), {Name(w)});
    return Fill(Tr(szContext, ", Weight=%1%[%2%]"), {Name(w), std::to_string(iComponent)});
}
} // namespace

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresSingleWeight(int iModel, const Points& reference, const Points& comparison,
                                                  WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                  TriState::State eReconstruct, bool bCombined) const
{
    const auto pModel = mMatrix.GetBatchModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (!bCombined)
        CheckReference(reference);
    CheckPoints(comparison);
    std::string strName = CombinedPrefix(iModel, bCombined) + ScoreLabel(eWeight, iComponent, false) +
                          ProjectUtilities::AddContributionBatchPoints(reference, comparison);
    if (eWeight != WeightTypeE::CoeffCSRaw)
        strName += SingleWeightSuffix(eWeight, iComponent);
    const bool bYBound = eWeight == WeightTypeE::CoeffCS || eWeight == WeightTypeE::CoeffCSRaw;
    const ColumnTerms* pYTerms = nullptr;
    if (bYBound) {
        pYTerms = mMatrix.GetPredictiveModel(iModel)->GetYTerms();
        CheckYVar(pYTerms, iYVar);
    }
    const auto pValues = mMatrix.GetContributionScoresSingleWeightMatrix(
        iModel, reference, comparison, eWeight, iComponent, iYVar, eReconstruct, pModel, bCombined);
    return bYBound ? YBoundTable(mrProject, iModel, strName, pYTerms, iYVar, columns, *pValues)
                   : PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresPSSingleWeight(int iModel, const Points& reference, const Points& comparison,
                                                    WeightTypeE::WeightType eWeight, int iComponent, int iYVar,
                                                    TriState::State eReconstruct, bool bCombined) const
{
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    if (!bCombined)
        CheckReference(reference);
    CheckPoints(comparison);
    const std::string strName = CombinedPrefix(iModel, bCombined) + ScoreLabel(eWeight, iComponent, true) +
                                ProjectUtilities::AddContributionBatchPoints(reference, comparison) +
                                SingleWeightSuffix(eWeight, iComponent);
    const bool bYBound = eWeight == WeightTypeE::CoeffCS || eWeight == WeightTypeE::CoeffCSRaw;
    const ColumnTerms* pYTerms = nullptr;
    if (bYBound) {
        pYTerms = mMatrix.GetPredictivePredictions(iModel)->GetYTerms();
        CheckYVar(pYTerms, iYVar);
    }
    const auto pValues = mMatrix.GetContributionScoresPSSingleWeightMatrix(
        iModel, reference, comparison, eWeight, iComponent, iYVar, eReconstruct, pModel, pSet, bCombined);
    return bYBound ? YBoundTable(mrProject, iModel, strName, pYTerms, iYVar, columns, *pValues)
                   : PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionScoresMultiWeight(
    int iModel, const Points& reference, const Points& comparison, const std::vector<WeightTypeE::WeightType>& weights,
    const IntegerList& components, TriState::State eReconstruct, bool bCombined) const
{
    CheckReference(reference);
    CheckPoints(comparison);
    CheckCounts(weights, components);
    const auto pModel = mMatrix.GetBatchModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    const std::string strName = CombinedPrefix(iModel, bCombined) + Tr("Score contribution vector", "Score Contrib") +
                                ProjectUtilities::AddContributionBatchPoints(reference, comparison) +
                                MultiWeightSuffix(weights, components);
    const auto pValues = mMatrix.GetContributionScoresMultiWeightMatrix(iModel, reference, comparison, weights,
                                                                        components, eReconstruct, pModel, bCombined);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresMultiWeight(int iModel, const Points& reference, const Points& comparison,
                                                 WeightTypeE::WeightType eWeight, const IntegerList* pComponents,
                                                 TriState::State eReconstruct, bool bCombined) const
{
    if (!pComponents)
        throw NCError(ExceptionMessage("No components given for the contributions."));
    const std::vector<Weight> weights(pComponents->size(), eWeight);
    return GetContributionScoresMultiWeight(iModel, reference, comparison, weights, *pComponents, eReconstruct,
                                            bCombined);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionScoresPSMultiWeight(
    int iModel, const Points& reference, const Points& comparison, const std::vector<WeightTypeE::WeightType>& weights,
    const IntegerList& components, TriState::State eReconstruct, bool bCombined) const
{
    CheckReference(reference);
    CheckPoints(comparison);
    CheckCounts(weights, components);
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    const std::string strName = CombinedPrefix(iModel, bCombined) + Tr("Score contribution vector", "Score ContribPS") +
                                ProjectUtilities::AddContributionBatchPoints(reference, comparison) +
                                MultiWeightSuffix(weights, components);
    const auto pValues = mMatrix.GetContributionScoresPSMultiWeightMatrix(
        iModel, reference, comparison, weights, components, eReconstruct, pModel, pSet, bCombined);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetContributionScoresPSMultiWeight(int iModel, const Points& reference, const Points& comparison,
                                                   WeightTypeE::WeightType eWeight, const IntegerList* pComponents,
                                                   TriState::State eReconstruct, bool bCombined) const
{
    if (!pComponents)
        throw NCError(ExceptionMessage("No components given for the contributions."));
    const std::vector<Weight> weights(pComponents->size(), eWeight);
    return GetContributionScoresPSMultiWeight(iModel, reference, comparison, weights, *pComponents, eReconstruct,
                                              bCombined);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModX(int iModel, const Points& points,
                                                                  WeightTypeE::WeightType eWeight, int iComponent,
                                                                  int iYVar, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetBatchModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    const std::string strName = ModelPrefix(iModel) +
                                Fill(Tr("Contribution vector", "DModX Contrib[%1%]"), {std::to_string(iComponent)}) +
                                ProjectUtilities::AddContributionBatchPoints(Points(), points) +
                                BatchDModXSuffix(eWeight, iComponent, "Contribution weight");
    const auto pValues =
        mMatrix.GetContributionDModXMatrix(iModel, points, eWeight, iComponent, iYVar, eReconstruct, pModel);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModXPS(int iModel, const Points& points,
                                                                    WeightTypeE::WeightType eWeight, int iComponent,
                                                                    int iYVar, TriState::State eReconstruct) const
{
    const auto pSet = mMatrix.GetPredictions(iModel, false);
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, ContributionSwitch(eReconstruct));
    const std::string strName =
        ModelPrefix(iModel) + Fill(Tr("Contribution vector", "DModX Contrib PS[%1%]"), {std::to_string(iComponent)}) +
        ProjectUtilities::AddContributionBatchPoints(Points(), points) + BatchDModXSuffix(eWeight, iComponent, nullptr);
    const auto pValues =
        mMatrix.GetContributionDModXPSMatrix(iModel, points, eWeight, iComponent, iYVar, eReconstruct, pModel, pSet);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModY(int iModel, const Points& points,
                                                                  WeightTypeE::WeightType eWeight, int iComponent) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    CheckDModYWeight(eWeight, "GetProjectData::GetContributionDModY");
    const std::string strName = ModelPrefix(iModel) +
                                Fill(Tr("Contribution vector", "DModY Contrib[%1%]"), {std::to_string(iComponent)}) +
                                ProjectUtilities::AddContributionBatchPoints(Points(), points) +
                                DModYSuffix(eWeight, iComponent, false, "Contribution weight");
    const auto pValues = mMatrix.GetContributionDModYMatrix(iModel, points, eWeight, iComponent, pModel);
    return PlainTable(mrProject, strName, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetContributionDModYPS(int iModel, const Points& points,
                                                                    WeightTypeE::WeightType eWeight,
                                                                    int iComponent) const
{
    const auto pSet = mMatrix.GetPredictivePredictions(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    if (eWeight != WeightTypeE::Normalized && eWeight != WeightTypeE::RYCum)
        throw NCInternalError("GetProjectData::GetContributionDModYPS", ExceptionMessage("Wrong weight type."));
    const std::string strName = ModelPrefix(iModel) +
                                Fill(Tr("Contribution vector", "DModY Contrib PS[%1%]"), {std::to_string(iComponent)}) +
                                ProjectUtilities::AddContributionBatchPoints(Points(), points) +
                                DModYSuffix(eWeight, iComponent, true, "Contribution weight");
    const auto pValues = mMatrix.GetContributionDModYPSMatrix(iModel, points, eWeight, iComponent, pSet);
    return PlainTable(mrProject, strName, columns, *pValues);
}
