/*
 * Fits the filter chains of a list on a compound dataset, writes the results as new project
 * datasets, and builds and fits models on the untreated or the filtered data. Fitting comes before
 * writing: it stores wavelet calculators in the shared filter list, and the writer for time-series
 * compression reads them back from there. Model building then works from the project's dataset and
 * model numbers, with the list supplying the Y variable, the model type and the names. The filter
 * list, the project and the held model options are shared by these steps, so what one call changes
 * in them is seen by later calls.
 */
#include "nc/analyses/ChainedFilterCreator.h"

#include <algorithm>
#include <locale>
#include <map>
#include <set>

#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/project/CVGroups.h"
#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/WSSpec.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
constexpr const char* kCVCaption = "SetCVGroups";

// The writer of a chain of time-series wavelet compression: one row per
// kept coefficient, named "$WTS_c".
class WCTSTimeSeriesProject : public FWCTS
{
public:
    // The calculator must already hold its selected coefficients, because the row names are built
    // once, here, from its index. Without an index no names are made and GetObsNameStrings returns
    // null. The body reads mpCalc because pCalc has been moved from by then.
    WCTSTimeSeriesProject(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<WaveletCalcBase> pCalc)
        : FWCTS(std::move(pDataset)), mpCalc(std::move(pCalc))
    {
        if (const auto* pIndex = mpCalc->GetSelectedWCIndex())
            mpObsNames.reset(WCTSModel::MakeObsNames(*pIndex, mpCalc->GetBestBasis()));
    }

protected:
    const NCDataMatrix<float>* GetSelectedWC() override { return mpCalc->GetSelectedWC(); }
    const NCStringVector* GetObsNameStrings() override { return mpObsNames.get(); }

private:
    // Shared ownership keeps the calculator alive while the writer hands out the coefficient
    // pointer it got from it.
    std::shared_ptr<WaveletCalcBase> mpCalc;
    std::unique_ptr<NCStringVector> mpObsNames;
};

// The writer of a chain of time-series wavelet denoising.
class WDTSTimeSeriesProject : public FWDTS
{
public:
    using FWDTS::FWDTS;
};

// FitSpectralFilter uses this to pick the members that need a calculator before the chain can be
// set up.
bool IsWaveletKind(SpectralFilterDefines::EFilterType eType)
{
    using D = SpectralFilterDefines;
    return eType == D::WCS || eType == D::WDS || eType == D::WCTS || eType == D::WDTS;
}

// An empty text shows nothing. The text goes in as the argument of a fixed "{1}" message, not as
// the message itself.
void TellUser(const std::string& strText)
{
    if (!strText.empty())
        UserComm::GetUserComm()->InformUser(UserCommMessage(ExceptionMessage("{1}") % strText),
                                            UserCommMessage(ExceptionMessage(kCVCaption)), 0);
}

// The base scaling and centring of a workset scaling type; a type outside
// 0..5 scales nothing and centres.
ScaleStruct XScaling(NCWSOptions::ScaleTypes eType)
{
    // Both tables are indexed by the numeric value of the scaling type, so their order is tied to
    // the order of its enumerators. Value 3, for example, gives Pareto with centring and value 4
    // Pareto without.
    static constexpr ScaleE::Scale kBase[] = {ScaleE::None,   ScaleE::UnitVariance, ScaleE::UnitVariance,
                                              ScaleE::Pareto, ScaleE::Pareto,       ScaleE::None};
    static constexpr CenterTypeE::CenterType kCenter[] = {CenterTypeE::None, CenterTypeE::Centered,
                                                          CenterTypeE::None, CenterTypeE::Centered,
                                                          CenterTypeE::None, CenterTypeE::Centered};
    const int i = static_cast<int>(eType);
    if (i < 0 || i > 5)
        return ScaleStruct(ScaleE::None, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, kMis);
    return ScaleStruct(kBase[i], kCenter[i], 1.0f, BlockScaleTypeE::None, 0, kMis);
}

// Keeps the order of first appearance and adds no number twice, even when it is repeated within
// the second list: {4} with {3, 3, 4} becomes {4, 3}.
void AppendMissing(std::vector<int>& rList, const std::vector<int>& more)
{
    for (const int d : more)
        if (std::find(rList.begin(), rList.end(), d) == rList.end())
            rList.push_back(d);
}
} // namespace

// The project is held by reference and must outlive this object. The filter list is shared with
// the caller, who therefore sees the calculators that fitting stores in it.
ChainedFilterCreator::ChainedFilterCreator(std::shared_ptr<FullCompoundDataset> pDataset,
                                           std::shared_ptr<SpectralFilterList> pFilters, NCProject& project,
                                           const std::string& strFilterName)
    : SpectralProject(std::move(pDataset)),
      mpFilters(std::move(pFilters)),
      mrProject(project),
      msFilterName(strFilterName)
{
    if (!mpFilters)
        throw NCInternalError("ChainedFilterCreator", ExceptionMessage("No filter list."));
}

ChainedFilterCreator::~ChainedFilterCreator() = default;

// Takes a copy, so the changes CreateModel and ChooseCVGroups make to the options later do not
// reach the caller's object. Null leaves options set earlier in place.
void ChainedFilterCreator::SetModelOptions(const NCModelOptions* pOptions)
{
    if (pOptions)
        mpModelOptions = std::make_unique<NCModelOptions>(*pOptions);
}

// Copies the groups; null keeps the earlier ones. Groups set here take precedence over those of a
// reference model in ChooseCVGroups.
void ChainedFilterCreator::SetCVGroups(const CVGroups* pGroups)
{
    if (pGroups)
        mpCVGroups = std::make_unique<CVGroups>(*pGroups);
}

// ---- datasets ------------------------------------------------------------------------------------

std::string ChainedFilterCreator::DatasetName(int iChain, const std::string& strGiven,
                                              const SpectralModel& filter) const
{
    // The name is chosen in three steps: the caller's name, then the name in the list, then one
    // derived from the source dataset and the filter.
    if (!strGiven.empty())
        return strGiven;
    // Entry 0 of the names belongs to the raw data model, so the chain with index 0 takes entry 1.
    // CreateModels counts in the same way.
    const auto k = static_cast<std::size_t>(iChain) + 1;
    if (k < mpFilters->msModelNames.size() && !mpFilters->msModelNames[k].empty())
        return mpFilters->msModelNames[k];
    // The derived name drops every '$' and one closing colon. With a dataset "Data" and a prefix
    // "$ab:", the steps give "ab:", "Data_ab:" and finally "Data_ab".
    std::string strPrefix = filter.GetTransformedVariablePreefix(1);
    strPrefix.erase(std::remove(strPrefix.begin(), strPrefix.end(), '$'), strPrefix.end());
    std::string strName = mpDataset->GetName() + "_" + strPrefix;
    if (!strName.empty() && strName.back() == ':')
        strName.pop_back();
    return strName;
}

// Chain numbers are 0-based in the code but 1-based in the message, so index 3 of a list with
// three chains is reported as chain 4.
void ChainedFilterCreator::CheckChain(int iChain) const
{
    if (iChain < 0 || iChain >= static_cast<int>(mpFilters->mlstFilters.size()))
        throw NCError(ExceptionMessage("The filter list has no chain {1}.") % (iChain + 1));
}

// Returns a fitted filter or throws; the result is never null. The filter list is changed on the
// way, since calculators and OSC models are stored in its members.
std::shared_ptr<SpectralModel> ChainedFilterCreator::FitSpectralFilter(int iChain, NCProgress* pProgress)
{
    CheckChain(iChain);
    const auto pProject = mrProject.GetSelf();
    FilterDataSourceAdapter adapter(mpDataset, mpFilters, iChain, msFilterName, pProject);
    // Wavelet members are fitted with their calculators, made here when the
    // caller has not made them, in chain order after the OSC members before
    // them, whose output they read.
    auto& chain = mpFilters->mlstFilters[static_cast<std::size_t>(iChain)];
    // The reference matters: the objects must be stored in the list itself, where the adapter and
    // SetupChainedFilter share them. A wavelet calculator that exists is kept, while an OSC model
    // is made anew on each call.
    for (auto& d : chain) {
        if (IsWaveletKind(d.meFilterType) && !d.mpWaveletCalc)
            d.CreateWaveletFilter(pProject, adapter);
        else if (d.meFilterType == SpectralFilterDefines::OSC)
            d.CreateChainedOSModel(pProject, adapter, *mpDataset);
    }
    const auto pFilter =
        ChainedSModel::SetupChainedFilter(mpFilters, mpDataset, iChain, msFilterName, pProject, pProgress);
    if (!pFilter)
        throw NCError(ExceptionMessage("The filter chain {1} could not be fitted.") % (iChain + 1));
    return pFilter;
}

// Expects the filter that FitSpectralFilter returned for the same chain, because the adapter and
// the calculator are looked up again by the chain index. Returns the dataset number given by the
// writer.
int ChainedFilterCreator::WriteSpectralFilter(int iChain, const std::shared_ptr<SpectralModel>& pFilter,
                                              const std::string& strName, NCProgress* pProgress)
{
    CheckChain(iChain);
    if (!pFilter)
        throw NCInternalError("ChainedFilterCreator::WriteSpectralFilter", ExceptionMessage("No fitted filter."));
    const auto pProject = mrProject.GetSelf();
    FilterDataSourceAdapter adapter(mpDataset, mpFilters, iChain, msFilterName, pProject);
    const auto& chain = mpFilters->mlstFilters[static_cast<std::size_t>(iChain)];
    const std::string strDataset = DatasetName(iChain, strName, *pFilter);
    // This check comes before any writer runs, so a selection without X variables adds no dataset
    // to the project.
    const PreprocessDataSelection* pAfter = adapter.GetDataSelected(-2);
    if (!pAfter || pAfter->mX.Size() == 0)
        throw Exception(ExceptionMessage("Too few variables selected to create model {1}.") % strDataset);
    int iDataset = 0;
    const auto eType = pFilter->GetFilterType();
    if (eType == SpectralModel::eWCTS) {
        // The compression writer takes its rows from the calculator of the chain's first member,
        // so that member must have been given one, either by the caller or during fitting.
        const auto pCalc = chain.front().mpWaveletCalc;
        if (!pCalc)
            throw NCInternalError("ChainedFilterCreator::CreateSpectralFilter",
                                  ExceptionMessage("The compression has no calculator."));
        WCTSTimeSeriesProject writer(mpDataset, pCalc);
        iDataset = writer.CreateSpectralDataset(strDataset.c_str(), pProject, &adapter, pFilter,
                                                mpFilters->mvecXDatasets, pProgress);
    } else if (eType == SpectralModel::eWDTS) {
        WDTSTimeSeriesProject writer(mpDataset);
        iDataset = writer.CreateSpectralDataset(strDataset.c_str(), pProject, &adapter, pFilter,
                                                mpFilters->mvecXDatasets, pProgress);
    } else {
        iDataset =
            CreateSpectralDataset(strDataset.c_str(), pProject, &adapter, pFilter, mpFilters->mvecXDatasets, pProgress);
    }
    // The project is saved only when a dataset was really added. A result of 0 or less is passed
    // on unsaved, and CreateDatasetAndModel tests for it.
    if (iDataset > 0 && !mrProject.Save())
        throw Exception(ExceptionMessage("The project could not be saved."));
    return iDataset;
}

int ChainedFilterCreator::CreateSpectralFilter(int iChain, std::string strName, NCProgress* pProgress)
{
    return WriteSpectralFilter(iChain, FitSpectralFilter(iChain, pProgress), strName, pProgress);
}

// Handles the chains in list order and reports failure through msErrorMessage and an empty result.
// The name is both input and output: it serves the first chain and is then cleared, so that later
// chains get their own names from DatasetName.
std::vector<int> ChainedFilterCreator::CreateSpectralFilters(std::string& rstrName, NCProgress* pProgress)
{
    // The count from before the loop lets the failure path tell whether any dataset was added. The
    // message is cleared because the failure path reads whatever text it holds.
    const int nBefore = mrProject.GetNumDataSets();
    msErrorMessage.clear();
    std::vector<int> result;
    // Any failure but an internal one of the writer: the reason, behind a
    // heading when no dataset was added.
    const auto failed = [&] {
        if (mrProject.GetNumDataSets() == nBefore) {
            std::string strText =
                ExceptionMessage("error message", "Could not create the dataset.\n\n%1%").ToString(std::locale());
            // The reason is put in by hand after the heading has been localised. Untranslated, a
            // reason "X" gives "Could not create the dataset.", a blank line and "X".
            const auto at = strText.find("%1%");
            if (at != std::string::npos)
                strText.replace(at, 3, msErrorMessage);
            msErrorMessage = strText;
        }
    };
    try {
        for (int i = 0; i < static_cast<int>(mpFilters->mlstFilters.size()); ++i) {
            result.push_back(CreateSpectralFilter(i, rstrName, pProgress));
            rstrName.clear();
        }
    } catch (const SpectralProject::ErrorType& e) {
        if (e == SpectralProject::eDataNotFound)
            msErrorMessage = ExceptionMessage("Internal error in ChainedFilterCreator::CreateSpectralFilters.")
                                 .ToString(std::locale());
        else
            failed();
        // Only the returned list is emptied. Datasets written for earlier chains stay in the
        // project, and in that case the message goes without the heading.
        result.clear();
    } catch (const Exception& e) {
        const std::string strWhy = e.Why(std::locale());
        // An exception without a text must not wipe out a reason that is already stored.
        if (!strWhy.empty())
            msErrorMessage = strWhy;
        failed();
        result.clear();
    }
    return result;
}

// ---- models -------------------------------------------------------------------------------------

std::vector<int> ChainedFilterCreator::ModelDatasets(int iDataset, bool bRawData, int iModel) const
{
    // The main data come first, then the Y datasets, without repeats. With X datasets {1, 2} and Y
    // dataset {3}, the raw case gives {1, 2, 3} and filtered dataset 4 gives {4, 3}; when the
    // reference model groups by a variable, the latter grows to {4, 3, 1, 2}.
    std::vector<int> datasets;
    if (bRawData)
        datasets = mpFilters->mvecXDatasets;
    else
        datasets.push_back(iDataset);
    AppendMissing(datasets, mpFilters->mvecYDatasets);
    if (!bRawData && iModel > 0 && mrProject.GetCVGroups(iModel).GetType() == CVGroups::Variable) {
        // The grouping variable of the reference model lies in the untreated data.
        std::vector<int> more;
        for (const int d : mpFilters->mvecXDatasets)
            if (d != iDataset)
                more.push_back(d);
        AppendMissing(datasets, more);
    }
    return datasets;
}

// Builds a workset on the chosen datasets, turns it into a project model and, for filtered data
// only, fits it. For filtered data iModel is the reference model for options and groups; for raw
// data it is the model number wanted for the new model.
int ChainedFilterCreator::CreateModel(int iDataset, const std::string& strDescription, int iModel, bool bRawData,
                                      NCProgress* pProgress)
{
    if (!bRawData && !mrProject.GetDataSetInfo(iDataset))
        throw NCError(ExceptionMessage("The project has no dataset {1}.") % iDataset);
    if (!bRawData && iModel > 0 && !mrProject.GetModelInfo(iModel))
        throw NCError(ExceptionMessage("The project has no model {1}.") % iModel);
    const std::vector<int> datasets = ModelDatasets(iDataset, bRawData, iModel);
    if (datasets.empty())
        throw NCError(ExceptionMessage("The filter list names no dataset."));

    // Options: given, else inherited from the reference model.
    if (!bRawData && iModel > 0 && !mpModelOptions)
        if (const auto pReference = mrProject.GetModel(iModel))
            mpModelOptions = std::make_unique<NCModelOptions>(pReference->GetModelOptions());
    if (mpModelOptions && (mpFilters->meModelType & (8 | 16)) != 0)
        mpModelOptions->mbCrossValidate = true;

    NCWSOptions wsOptions = mrProject.GetProjectOptions();
    // These project-based options are used only when no model options are held. The X default is
    // set to centring here, but the terms added below get their scales explicitly in either case.
    wsOptions.SetDefaultScaleTypes(NCWSOptions::Ctr, wsOptions.meDefaultYScale);
    auto pTable = std::make_shared<FullCompoundDataset>(mrProject.GetSelf(), datasets, std::set<int>{-1});
    auto pWorkset = WorksetSpec::Create(pTable, mpModelOptions ? mpModelOptions.get() : &wsOptions);
    const int iWanted = bRawData ? iModel : mrProject.GetActiveModel();
    // The wanted number is used only for a model that is not yet fitted; a fitted model, or a
    // number of 0 or less, leads to the next free number. Thus a fitted model is not replaced.
    pWorkset->SetModelNumber(iWanted <= 0 || mrProject.IsModelFitted(iWanted) ? mrProject.GetNextFreeModelNumber()
                                                                              : iWanted);
    const int iNumber = pWorkset->GetModelNumber();
    pWorkset->MakeDefaultWorkset(true);

    const ScaleStruct xScale = XScaling(meScaleType);
    const ScaleStruct yScale(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, kMis);
    // The default terms are removed from the last to the first, so the numbers of those still to
    // be removed do not shift.
    for (int k = pWorkset->SizeTerms(); k >= 1; --k)
        pWorkset->PrivateRemoveTerm(k);
    const NCVariables& variables = std::as_const(mrProject).GetVariables();
    for (int l = 1; l <= pTable->SizeVariables(); ++l) {
        const VariableInfo* pInfo = pTable->GetVariableInfo(l);
        // Variables without information, or in a block beyond the Y block, get no term. Of the
        // rest, the one with the list's Y variable ID becomes Y and those of the default block
        // become X; other Y-block variables are left out.
        if (!pInfo || pInfo->GetBlock() > VariableInfo::Y_BLOCK)
            continue;
        const unsigned int uID = pTable->GetVarID(l);
        const NCUIntVector mother{uID};
        if (uID == mpFilters->muYVariableID) {
            const int ix = pWorkset->AddTerm(new ModelTerm(&mother, TermLagInfoVector{}, &variables), BlockE::Y);
            if (ix > 0)
                pWorkset->SetScale(ix, &yScale);
        } else if (pInfo->GetBlock() == VariableInfo::DEFAULT_BLOCK) {
            const int ix = pWorkset->AddTerm(new ModelTerm(&mother, TermLagInfoVector{}, &variables), BlockE::X);
            if (ix > 0)
                pWorkset->SetScale(ix, &xScale);
        }
    }
    if (!bRawData) {
        const auto pFiltered = mrProject.GetDataSetInfo(iDataset);
        // A filtered dataset may have fewer observations than the combined table, which also holds
        // the Y datasets. The workset is then limited to the rows whose observation IDs occur in
        // the filtered dataset.
        if (pFiltered->SizeObservations() != pTable->SizeObservations()) {
            NCIntVector rows;
            SetAsObsInfoVec(mrProject.GetSelf(), *pTable, pFiltered->GetObservationInfoVector(), rows);
            pWorkset->SetObservations(&rows);
        }
        pWorkset->SetSessionNumber(miSessionNumber);
    }

    // The list's model type applies only when a Y term was really added, since the filter list may
    // name a Y variable that the table does not hold.
    const unsigned int uType = pWorkset->SizeY() > 0 ? static_cast<unsigned int>(mpFilters->meModelType) : 257u;
    WorksetCreator creator(pWorkset, nullptr, mrProject, WorksetCreator::NewWorkset, 0, uType);
    // When the creator gives up, nothing is described, grouped or fitted. The raw case returns -1,
    // which CreateModels tests for; the filtered case returns the number its workset was given.
    if (!creator.Execute(false, false, nullptr))
        return bRawData ? -1 : iNumber;
    const int iNew = creator.GetNewSpec()->GetModelNumber();

    // The raw model is returned unfitted; CreateModels fits it afterwards. Its description is
    // entry 0 of the names or, when that is empty or absent, the localised "Raw Data".
    if (bRawData) {
        const auto& names = mpFilters->msModelNames;
        const std::string strText = !names.empty() && !names.front().empty()
                                        ? names.front()
                                        : ExceptionMessage("untreated data", "Raw Data").ToString(std::locale());
        mrProject.SetModelDescription(strText, iNew);
        if (mpCVGroups)
            ApplyCVGroups(iNew, *mpCVGroups);
        return iNew;
    }
    mrProject.SetModelDescription(
        strDescription.empty() ? mrProject.GetDataSetInfo(iDataset)->GetName() : strDescription, iNew);
    const auto pModel = mrProject.GetModel(iNew);
    if (!pModel)
        throw NCInternalError("ChainedFilterCreator::CreateModel", ExceptionMessage("The new model is missing."));
    if (mpModelOptions) {
        CVGroups groups(7, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
        // The groups are chosen before the options are handed to the model, because the choice may
        // change the number of rounds in those options. The groups are applied after the options
        // and before fitting, so that the fit runs with them.
        ChooseCVGroups(iDataset, iModel, iNew, *mpModelOptions, groups);
        pModel->SetModelOptions(mpModelOptions.get());
        ApplyCVGroups(iNew, groups);
    } else if (mpCVGroups) {
        ApplyCVGroups(iNew, *mpCVGroups);
    }
    FitModel(iNew, pProgress);
    return iNew;
}

// Sets the groups on every path that does not throw. Explicit groups win over those of the
// reference model, and a grouping variable has to be translated, because its index counts columns
// in another table than the new model's.
void ChainedFilterCreator::ChooseCVGroups(int iDataset, int iModel, int iNew, NCModelOptions& rOptions,
                                          CVGroups& rGroups) const
{
    const auto pNewData = mrProject.GetModelDataContainer(iNew);
    // Finds a variable by its unique ID and returns its 1-based position in the new model's data,
    // or 0 when it is not there. If column 12 of the old table has an ID that stands in column 3
    // of the new one, the result is 3.
    const auto positionIn = [&](unsigned int uID) {
        if (!pNewData)
            return 0;
        for (int k = 1; k <= pNewData->SizeVariables(); ++k)
            if (pNewData->GetVarID(k) == uID)
                return k;
        return 0;
    };
    if (mpCVGroups && mpCVGroups->GetType() == CVGroups::Variable) {
        const int i = mpCVGroups->GetIndex();
        const unsigned int uID =
            mpDataset && i >= 1 && i <= mpDataset->SizeVariables() ? mpDataset->GetVarID(i) : UNIQUEID_UNKNOWN;
        int p = positionIn(uID);
        const auto pInfo = mrProject.GetDataSetSummary(iDataset);
        // Filtering can give variables new IDs, so a direct search may fail. When the filter keeps
        // a one-to-one relation, the place of the old ID in its list of original IDs is taken as
        // the position instead.
        if (p == 0 && pInfo && (pInfo->GetDataType() & NCDataContainerBase::eSpectral)) {
            const auto pFilter = mrProject.GetSpectralFilter(pInfo->GetSourceID(), true);
            if (pFilter && pFilter->GetOriginalIDs() && pFilter->GetTransformedIDs() &&
                !pFilter->TransformsToNewVariables()) {
                const auto& original = *pFilter->GetOriginalIDs();
                for (int k = 1; k <= original.Size(); ++k)
                    if (original[k] == uID && k <= pFilter->GetTransformedIDs()->Size())
                        p = k;
            }
        }
        if (p > 0) {
            rGroups = CVGroups(mpCVGroups->GetNumGroups(), CVGroups::Variable, mpCVGroups->GetGroupBy(), p,
                               mpCVGroups->GetRange());
        } else {
            // An explicit grouping variable that cannot be found does not stop the model: the user
            // is told and 7 groups by every nth observation are used. A lost variable of the
            // reference model, further down, throws instead.
            TellUser(ExceptionMessage("CV groups are reset to default").ToString(std::locale()));
            rGroups = CVGroups(7, CVGroups::EveryNth, CVGroups::NoGrouping, -1, 0.0);
        }
        return;
    }
    if (mpCVGroups) {
        rGroups = *mpCVGroups;
        return;
    }
    const CVGroups reference = mrProject.GetCVGroups(iModel);
    if (reference.GetType() == CVGroups::Variable && iModel > 0) {
        const auto pOld = mrProject.GetModelDataContainer(iModel);
        const int i = reference.GetIndex();
        if (!pOld || i < 1 || i > pOld->SizeVariables())
            throw NCInternalError("ChainedFilterCreator::CreateModel",
                                  ExceptionMessage("The grouping variable is outside the reference model's data."));
        // The reference index counts columns of the old model's data, so it is first turned into
        // an ID there and then looked up in the new data.
        const int iPos = positionIn(pOld->GetVarID(i));
        if (iPos < 1)
            throw NCInternalError("ChainedFilterCreator::CreateModel",
                                  ExceptionMessage("The grouping variable is not in the new model's data."));
        rGroups = CVGroups(reference.GetNumGroups(), CVGroups::Variable, reference.GetGroupBy(), iPos, 0.0);
    } else {
        rGroups =
            CVGroups(reference.GetNumGroups(), reference.GetType(), reference.GetGroupBy(), reference.GetIndex(), 0.0);
    }
    // Reached only when the groups come from the reference model; it keeps the rounds in the
    // options equal to the number of groups. With explicit groups the method has returned before
    // this.
    rOptions.miCVRounds = rGroups.GetNumGroups();
}

// A refusal by the project is shown to the user and not passed on, so CreateModel goes on to its
// next step, with the groups left to the project.
void ChainedFilterCreator::ApplyCVGroups(int iModel, const CVGroups& groups) const
{
    try {
        mrProject.SetCVGroups(iModel, groups);
    } catch (const Exception& e) {
        TellUser(e.Why(std::locale()));
    }
}

// A model that does not exist is skipped silently. The project is told of changed components only
// after the fit has finished.
void ChainedFilterCreator::FitModel(int iModel, NCProgress* pProgress) const
{
    const auto pModel = mrProject.GetModel(iModel);
    if (!pModel)
        return;
    pModel->AutoFit(pProgress);
    mrProject.ComponentsChanged(iModel);
}

// Returns the dataset and model numbers as a pair. No model is tried without a dataset, and the
// model number is then -1. The model is built without a reference, so it uses only options and
// groups held by this object.
std::pair<int, int> ChainedFilterCreator::CreateDatasetAndModel(int iChain, const std::string& strDescription,
                                                                NCProgress* pProgress)
{
    const int d = CreateSpectralFilter(iChain, std::string(), pProgress);
    if (d <= 0)
        return {d, -1};
    return {d, CreateModel(d, strDescription, -1, false, pProgress)};
}

// No dataset number is needed, because ModelDatasets takes the X datasets from the list in the raw
// case.
int ChainedFilterCreator::CreateRawDataModel(int iModel)
{
    return CreateModel(-1, std::string(), iModel, true, nullptr);
}

// Needs the filtered datasets in the project and the number of the first one in the list. The
// result starts with the raw model, if there is one, followed by one entry for each dataset from
// that number to the last.
std::vector<int> ChainedFilterCreator::CreateModels(int iRawModel)
{
    if (mpFilters->miFirstFilteredDataset < 1)
        throw NCError(ExceptionMessage("No filtered dataset has been created."));
    std::vector<int> result;
    int r = iRawModel;
    // A raw model given by the caller is used as it is and fitted again below. Otherwise one is
    // made, under the active model's number if that model is still unfitted.
    if (r <= 0)
        r = CreateRawDataModel(mrProject.GetActiveModel());
    if (r > 0) {
        if (mrProject.GetModelInfo(r))
            FitModel(r, nullptr);
        result.push_back(r);
    }
    const int iFirst = mpFilters->miFirstFilteredDataset;
    const int nDatasets = mrProject.GetNumDataSets();
    for (int k = iFirst; k <= nDatasets; ++k) {
        // Entry 0 names the raw model, so the first filtered dataset takes entry 1. With 5 as the
        // first number, dataset 5 gives 1 + 5 - 5 = 1 and dataset 7 gives 3. Past the end of the
        // list the name is empty, and CreateModel uses the dataset's own name.
        const auto entry = static_cast<std::size_t>(1 + k - iFirst);
        const std::string strName =
            entry < mpFilters->msModelNames.size() ? mpFilters->msModelNames[entry] : std::string();
        // The raw model acts as the reference, so the filtered models can take over its options
        // and its cross-validation groups.
        result.push_back(CreateModel(k, strName, r, false, nullptr));
    }
    return result;
}

// ---- selections ----------------------------------------------------------------------------------

void ChainedFilterCreator::GetAllObsAndVars(const NCDataContainerBase& container, PreprocessDataSelection& rSelection)
{
    // The positions are collected first because the selection must be allocated with its final
    // sizes before it is filled. Qualitative variables and those outside the default and Y blocks
    // are left out; all observations are taken.
    std::vector<int> x, y;
    for (int k = 1; k <= container.SizeVariables(); ++k) {
        const VariableInfo* pInfo = container.GetVariableInfo(k);
        if (!pInfo || pInfo->AsQualitativeVariableInfo())
            continue;
        if (pInfo->GetBlock() == VariableInfo::DEFAULT_BLOCK)
            x.push_back(k);
        else if (pInfo->GetBlock() == VariableInfo::Y_BLOCK)
            y.push_back(k);
    }
    const int nObs = container.SizeObservations();
    rSelection.Allocate(static_cast<int>(x.size()), static_cast<int>(y.size()), nObs);
    for (std::size_t i = 0; i < x.size(); ++i)
        rSelection.mX(static_cast<int>(i) + 1) = x[i];
    for (std::size_t i = 0; i < y.size(); ++i)
        rSelection.mY(static_cast<int>(i) + 1) = y[i];
    for (int r = 1; r <= nObs; ++r)
        rSelection.mObs(r) = r;
}

// Has a side effect on the list: its data selection is overwritten with all usable variables and
// observations of the new dataset. The X and Y datasets must therefore be in the list beforehand.
std::shared_ptr<FullCompoundDataset>
ChainedFilterCreator::CreateCompoundDataset(const std::shared_ptr<NCProject>& pProject,
                                            const std::shared_ptr<SpectralFilterList>& pList)
{
    std::vector<int> datasets = pList->mvecXDatasets;
    AppendMissing(datasets, pList->mvecYDatasets);
    auto pDataset = std::make_shared<FullCompoundDataset>(pProject, datasets, std::set<int>{-1});
    GetAllObsAndVars(*pDataset, pList->mDataSelection);
    return pDataset;
}

// Translates observations into their 1-based rows in the container, matched by unique ID. With
// container IDs 10, 20, 30 and observations 30, 10, the rows found are 3, 1 and the result is 1,
// 3. Observations the container does not hold are dropped.
void ChainedFilterCreator::SetAsObsInfoVec(const std::shared_ptr<NCProject>&, const NCDataContainerBase& container,
                                           const ObservationInfoVector& observations, NCIntVector& rPositions)
{
    std::map<unsigned int, int> byID;
    // If an ID occurs more than once in the container, its last row is the one kept.
    for (int k = 1; k <= container.SizeObservations(); ++k)
        if (const ObservationInfo* pInfo = container.GetObservationInfo(k))
            byID[pInfo->GetUniqueID()] = k;
    std::vector<int> positions;
    for (int k = 1; k <= observations.Size(); ++k) {
        const ObservationInfo* pInfo = observations[k];
        if (!pInfo)
            continue;
        const auto it = byID.find(pInfo->GetUniqueID());
        if (it != byID.end())
            positions.push_back(it->second);
    }
    // Sorting puts the rows in the container's order, whatever the order of the observations.
    std::sort(positions.begin(), positions.end());
    rPositions = NCIntVector(static_cast<int>(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i)
        rPositions(static_cast<int>(i) + 1) = positions[i];
}

// ---- the sample session ------------------------------------------------------------------------

std::shared_ptr<SpectralFilterList> CreateTestFilter(NCProject& project)
{
    using D = SpectralFilterDefines;
    auto pList = std::make_shared<SpectralFilterList>();
    D derivative(D::Derivative);
    derivative.SetDerivativeOrder(D::First);
    derivative.SetPolynomialOrder(Derivate<float>::Quadratic);
    derivative.SetSubModelPoints(5);
    derivative.SetDistanceBetweenPoints(1.0f);
    D ewma(D::EWMA);
    ewma.SetLambda(0.2);
    pList->mlstFilters = {{derivative, ewma}, {D(D::SNV), D(D::MSC)}, {D(D::MSC), D(D::SNV), D(D::RowCenter)}};
    pList->mvecXDatasets = {1};
    const auto pFirst = project.GetDataSetInfo(project.GetDataSetNumber(1));
    const int nObs = pFirst ? pFirst->SizeObservations() : 0;
    // The last three variables are left out of the X selection, so 10 variables give positions 1
    // to 7. The lower bound of 0 covers datasets with fewer than three, and a missing dataset
    // gives an empty selection.
    const int nX = pFirst ? std::max(0, pFirst->SizeVariables() - 3) : 0;
    pList->mDataSelection.Allocate(nX, 0, nObs);
    for (int c = 1; c <= nX; ++c)
        pList->mDataSelection.mX(c) = c;
    for (int r = 1; r <= nObs; ++r)
        pList->mDataSelection.mObs(r) = r;
    return pList;
}
