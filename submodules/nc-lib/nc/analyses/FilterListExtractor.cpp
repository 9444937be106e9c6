/*
 * Rebuilds a filter list and its compound dataset from what a project already holds: given
 * datasets or a fitted model. Datasets are sorted into X and Y datasets, a filtered one being
 * replaced on the X side by the sources its filter was fitted on; the compound dataset is built
 * from these, and the X, Y and observation selections are then stated as 1-based positions in it.
 * The order matters, because scalings are sized by the final selections and wavelet calculators
 * are fitted on them. The project is held weakly, so each public entry locks it first and answers
 * with an empty result once it is gone.
 */
#include "nc/analyses/FilterListExtractor.h"

#include <algorithm>
#include <map>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/matutilities.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/analyses/ChainedFilterCreator.h"
#include "nc/project/Project.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/WSSpec.h"

namespace
{
// Names the origin in the internal errors thrown below.
constexpr const char* kWhere = "FilterListExtractor";

// The dataset's filter when the dataset is a filtered one and the filter
// keeps its variables; null otherwise.
std::shared_ptr<const SpectralModel> TryGetSpectralModel(const NCProject& project, int iDataset)
{
    // A filter that makes new variables is answered as null too, so throughout this code its
    // dataset counts as ordinary data and is not traced back to its sources.
    const auto pInfo = project.GetDataSetSummary(iDataset);
    if (!pInfo || (pInfo->GetDataType() & NCDataContainerBase::eSpectral) == 0)
        return nullptr;
    auto pFilter = project.GetSpectralFilter(pInfo->GetSourceID(), true);
    if (!pFilter || pFilter->TransformsToNewVariables())
        return nullptr;
    return pFilter;
}

bool HasXVariables(const NCDataSetInfo& info)
{
    // Compares counts: 10 variables of which 10 are Y leave no X variable, 10 with 9 Y leave one.
    return info.SizeVariables() > info.GetNumYVariables();
}

bool HasSpectralID(const NCProject& project, const NCDataContainerBase& info)
{
    return AliasAccess(project.GetVariables(), info.GetUsedVarAliases()).HasSpectralID();
}

const VariableInfo* KnownVariable(const NCProject& project, unsigned int uID)
{
    return project.GetVariables().GetVariableInfo(uID);
}

int PositionOf(const NCIntegralVector<unsigned int, 0u>& ids, unsigned int uID, int iFrom = 1)
{
    // Positions are 1-based, which frees 0 to mean "not found". A start below 1 is raised to 1.
    for (int k = std::max(1, iFrom); k <= ids.Size(); ++k)
        if (ids[k] == uID)
            return k;
    return 0;
}

// Inserts p into the ascending list unless it is there.
void InsertSorted(NCIntVector& rList, int p)
{
    // Works on a 0-based copy and then rebuilds the vector at its new size. Inserting 4 into [2,
    // 5] gives [2, 4, 5]; inserting 5 changes nothing. The list must already be ascending for the
    // binary search to hold.
    std::vector<int> values(rList.begin(), rList.end());
    const auto it = std::lower_bound(values.begin(), values.end(), p);
    if (it != values.end() && *it == p)
        return;
    values.insert(it, p);
    rList = NCIntVector(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        rList(static_cast<int>(i) + 1) = values[i];
}

NCIntVector ToVector(const std::vector<int>& values)
{
    // Shifts from the 0-based source to the 1-based NCIntVector.
    NCIntVector v(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        v(static_cast<int>(i) + 1) = values[i];
    return v;
}

// A dataset behind a filtered one may also be given itself: it is listed
// once. Listed twice, the table of that one dataset would be named after it
// twice and count as several datasets, and the filters and raw-data models
// made from the list would store it twice among their datasets.
void AppendOnce(std::vector<int>& rList, int d)
{
    if (std::find(rList.begin(), rList.end(), d) == rList.end())
        rList.push_back(d);
}

// Appends the sources of a filtered dataset to the X datasets and remembers
// the dataset; a second filtered dataset is refused.
void TakePreprocessed(int iDataset, const std::vector<int>& sources, int& rPreprocessed, std::vector<int>& rXDatasets)
{
    // Tested before anything is changed. The test looks at whether a filtered dataset was taken,
    // not which one, so the same filtered dataset given twice is refused as well.
    if (rPreprocessed > 0)
        throw NCError(ExceptionMessage("Only one preprocessed dataset is supported to extract filters from"),
                      NCError::Level2);
    rPreprocessed = iDataset;
    for (const int s : sources)
        AppendOnce(rXDatasets, s);
}
} // namespace

FilterListExtractor::FilterListExtractor(const std::shared_ptr<NCProject>& pProject, const std::string& strFilterName)
    : mpProject(pProject), msFilterName(strFilterName)
{}

FilterListExtractor::~FilterListExtractor() = default;

std::shared_ptr<SpectralFilterList> FilterListExtractor::NewList()
{
    // The list starts with one empty chain, the place where UpdateFilterlist puts the definitions
    // it finds.
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mlstFilters.emplace_back();
    return pList;
}

// ---- datasets behind datasets --------------------------------------------------------------------

std::vector<int> FilterListExtractor::SourcesOf(const NCProject& project, int iDataset) const
{
    // An empty result tells callers to treat the dataset as an original one. That covers an
    // unfiltered dataset and also a filtered one whose sources are gone or hold responses alone.
    // One level is followed: a source that is itself filtered is listed as it is.
    std::vector<int> result;
    const auto pFilter = TryGetSpectralModel(project, iDataset);
    if (!pFilter)
        return result;
    for (const int s : pFilter->GetDatasetNumbers()) {
        const auto pInfo = project.GetDataSetSummary(s);
        if (pInfo && (HasSpectralID(project, *pInfo) || HasXVariables(*pInfo)))
            result.push_back(s);
    }
    return result;
}

void FilterListExtractor::SortDataset(const NCProject& project, int iDataset, bool bOfModel, SpectralFilterList& rList,
                                      int& rPreprocessed) const
{
    // A dataset may land on both sides. With 8 variables, 2 of them Y, and no spectral ID, it is
    // an X and a Y dataset when given directly (8 > 2), but just a Y dataset when it belongs to a
    // model.
    const auto pInfo = project.GetDataSetSummary(iDataset);
    if (!pInfo)
        return;
    // Of a model, a dataset of response variables without spectral ID
    // series is only a Y dataset.
    const bool bX =
        HasSpectralID(project, *pInfo) || (bOfModel ? pInfo->GetNumYVariables() == 0 : HasXVariables(*pInfo));
    if (bX) {
        // Without sources the dataset stands for itself and rPreprocessed stays 0, so no filter
        // will be read from it later.
        const std::vector<int> sources = SourcesOf(project, iDataset);
        if (sources.empty())
            AppendOnce(rList.mvecXDatasets, iDataset);
        else
            TakePreprocessed(iDataset, sources, rPreprocessed, rList.mvecXDatasets);
    }
    // Responses are taken from the dataset itself, even when it is a filtered one and its sources
    // went to the X side.
    if (pInfo->GetNumYVariables() > 0)
        rList.mvecYDatasets.push_back(iDataset);
}

std::vector<int> FilterListExtractor::ExtractDataSet(int iDataset) const
{
    // A project that no longer exists gives the same empty answer as a dataset without a usable
    // filter.
    const auto pProject = mpProject.lock();
    return pProject ? SourcesOf(*pProject, iDataset) : std::vector<int>{};
}

std::vector<int> FilterListExtractor::GetOriginalDatasets(int iModel) const
{
    std::vector<int> result;
    const auto pProject = mpProject.lock();
    if (!pProject)
        return result;
    const auto pInfo = pProject->GetModelInfo(iModel);
    if (!pInfo)
        return result;
    // Keeps the order of the model's datasets and puts the sources in the place of a filtered one:
    // datasets 2 and 7, with 7 filtered from 4 and 5, give 2, 4, 5. Nothing is merged here, so a
    // dataset reached by two ways is listed twice.
    for (const int d : pInfo->mDatasets) {
        const std::vector<int> sources = SourcesOf(*pProject, d);
        if (sources.empty())
            result.push_back(d);
        else
            result.insert(result.end(), sources.begin(), sources.end());
    }
    return result;
}

// ---- extraction ---------------------------------------------------------------------------------

FilterListExtractor::ListAndData FilterListExtractor::ExtractDatasets(const std::vector<int>& datasets)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return {};
    auto pList = NewList();
    // Stays 0 unless a filtered dataset turns up; its number is needed again after the selections
    // are made.
    int iPreprocessed = 0;
    for (const int d : datasets)
        SortDataset(*pProject, d, false, *pList, iPreprocessed);
    auto pCompound = ChainedFilterCreator::CreateCompoundDataset(pProject, pList);
    // CreateCompoundDataset has selected every X variable. The selection is emptied because
    // SelectXVariables adds to what it finds, and nothing would be left out otherwise.
    pList->mDataSelection.mX = NCIntVector();
    for (const int d : datasets)
        SelectXVariables(*pProject, d, *pCompound, *pList);
    // 0 asks for the first response variable found, as plain datasets name no response of their
    // own.
    SelectYVariable(*pProject, 0, *pCompound, *pList);
    if (iPreprocessed > 0) {
        // Limits the session to the observations that survived in the filtered dataset. The
        // summary exists, since SortDataset read it to set the number.
        pList->mDataSelection.mObs = KeptObservations(*pCompound, *pProject->GetDataSetSummary(iPreprocessed));
        // Last, so that a wavelet definition's calculator is fitted on the
        // variables and observations the filter read, not on everything.
        ExtractSpectralFilterInfo(pCompound, iPreprocessed, pList);
    }
    return {pList, pCompound};
}

std::tuple<std::shared_ptr<SpectralFilterList>, std::shared_ptr<FullCompoundDataset>, int>
FilterListExtractor::ExtractModel(int iModel)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return {nullptr, nullptr, 0};
    const auto pModelInfo = pProject->GetModelInfo(iModel);
    if (!pModelInfo)
        return {nullptr, nullptr, 0};
    auto pList = NewList();
    // The list takes over the kind of model, so that the session continues with the one it was
    // extracted from.
    pList->meModelType = pModelInfo->meModelType;
    int iPreprocessed = 0;
    for (const int d : pModelInfo->mDatasets)
        SortDataset(*pProject, d, true, *pList, iPreprocessed);
    auto pCompound = ChainedFilterCreator::CreateCompoundDataset(pProject, pList);
    pList->mDataSelection.mX = NCIntVector();
    for (const int d : pModelInfo->mDatasets)
        SelectXVariables(*pProject, d, *pCompound, *pList);

    // The response: the variable of the model's first Y term, by its name.
    unsigned int uY = 0;
    // Without a workset uY stays 0, the response is chosen from the data alone and no scalings are
    // read.
    const auto pWorkset = iModel >= 1 ? pProject->GetWSSpec(iModel) : nullptr;
    if (pWorkset && pWorkset->SizeY() > 0) {
        // Y terms follow the X terms in the workset, so the first one is at SizeX() + 1.
        const ModelTerm* pTerm = pWorkset->GetModelTerm(pWorkset->SizeX() + 1);
        if (pTerm && pTerm->GetMotherVariables().Size() > 0)
            if (const VariableInfo* pVar = KnownVariable(*pProject, pTerm->GetMotherVariables()[1]))
                if (const auto pIndex = pProject->GetVariables().GetInfosByUserID(1))
                    uY = pIndex->GetUniqueID(pVar->GetUserID(1).c_str());
        // No dataset has Y variables of its own, so the response must be an ordinary variable of
        // an X dataset. The first X dataset holding it is named as Y dataset too; the compound
        // dataset already contains it and need not be rebuilt.
        if (pList->mvecYDatasets.empty())
            for (const int d : pList->mvecXDatasets) {
                const auto pInfo = pProject->GetDataSetSummary(d);
                if (pInfo && PositionOf(pInfo->GetVarIDs(), uY) > 0) {
                    pList->mvecYDatasets.push_back(d);
                    break;
                }
            }
    }
    // Must come before ReadScalings: it may move the response out of the X selection, and the
    // scale and transform vectors are sized by the X and Y selections as they stand then.
    SelectYVariable(*pProject, uY, *pCompound, *pList);
    if (pWorkset)
        ReadScalings(*pProject, iModel, *pCompound, *pList);
    // A filter that cannot be read makes the whole extraction fail here, whereas ExtractDatasets
    // still returns its list with an empty chain.
    if (iPreprocessed > 0) {
        pList->mDataSelection.mObs = KeptObservations(*pCompound, *pProject->GetDataSetSummary(iPreprocessed));
        // Last, as for datasets: the calculators see the filter's selection.
        if (!ExtractSpectralFilterInfo(pCompound, iPreprocessed, pList))
            return {nullptr, nullptr, 0};
    }
    return {pList, pCompound, pModelInfo->GetSessionNumber()};
}

// ---- filter definitions --------------------------------------------------------------------------

bool FilterListExtractor::ExtractSpectralFilterInfo(const std::shared_ptr<const NCFullDataContainerBase>& pData,
                                                    int iDataset, const std::shared_ptr<SpectralFilterList>& pList)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return false;
    const auto pFilter = TryGetSpectralModel(*pProject, iDataset);
    if (!pFilter)
        return false;
    // Of a chained model the first chain of its valid filters is taken over member by member, in
    // order, because each member works on the output of the one before. A plain filter contributes
    // its single definition.
    if (const auto* pChain = dynamic_cast<const ChainedSModel*>(pFilter.get())) {
        const auto pValid = pChain->GetValidFilters();
        if (!pValid || pValid->mlstFilters.empty())
            return false;
        for (const SpectralFilterDefines& d : pValid->mlstFilters.front())
            UpdateFilterlist(pData, d, pList);
    } else {
        UpdateFilterlist(pData, pFilter->GetSpectralFilterDefines(), pList);
    }
    return true;
}

void FilterListExtractor::UpdateFilterlist(const std::shared_ptr<const NCFullDataContainerBase>& pData,
                                           const SpectralFilterDefines& definition,
                                           const std::shared_ptr<SpectralFilterList>& pList)
{
    const auto pProject = mpProject.lock();
    if (!pProject)
        return;
    if (pList->mlstFilters.empty())
        pList->mlstFilters.emplace_back();
    auto& chain = pList->mlstFilters.front();
    int iAt = -1;
    // Plugin definitions are appended each time. Any other kind replaces an earlier entry of its
    // own kind in place, which keeps the order of the chain.
    if (definition.meFilterType != SpectralFilterDefines::Plugin) {
        const bool bSameType = std::any_of(chain.begin(), chain.end(), [&](const SpectralFilterDefines& d) {
            return d.meFilterType == definition.meFilterType;
        });
        // A kind the registry does not hold (the time-series wavelets) is
        // found by its type, so that a repeat replaces it as well.
        if (bSameType) {
            // Two definitions may share a type and still be different entries of the registry;
            // then they do not match and the new one is appended. The scan runs from the end, so
            // the last match is the one replaced.
            const int iRegistry = FilterDataSourceAdapter::RegistryIndexOf(definition);
            for (int k = static_cast<int>(chain.size()) - 1; k >= 0 && iAt < 0; --k) {
                const auto& d = chain[static_cast<std::size_t>(k)];
                if (iRegistry >= 0 ? FilterDataSourceAdapter::RegistryIndexOf(d) == iRegistry
                                   : d.meFilterType == definition.meFilterType)
                    iAt = k;
            }
        }
    }
    if (iAt >= 0)
        chain[static_cast<std::size_t>(iAt)] = definition;
    else
        chain.push_back(definition);
    // Refers to the entry inside the list, since the calculator made below has to belong to the
    // stored copy and not to the caller's constant definition.
    SpectralFilterDefines& stored = iAt >= 0 ? chain[static_cast<std::size_t>(iAt)] : chain.back();
    if (stored.meFilterType == SpectralFilterDefines::WCS || stored.meFilterType == SpectralFilterDefines::WDS) {
        // The adapter is made at the first wavelet definition and kept by the extractor, so later
        // wavelet members share it along with the data and list it was made with. The list's
        // selections must therefore be complete by now.
        if (!mpAdapter)
            mpAdapter = std::make_shared<FilterDataSourceAdapter>(pData, pList, 0, msFilterName, pProject);
        stored.CreateWaveletFilter(pProject, *mpAdapter);
    }
}

// ---- selections ----------------------------------------------------------------------------------

void FilterListExtractor::SelectXVariables(const NCProject& project, int iDataset, const FullCompoundDataset& compound,
                                           SpectralFilterList& rList) const
{
    const auto pDataset = project.GetDataSetSummary(iDataset);
    if (!pDataset)
        return;
    // The compound dataset's identifiers fix the numbering: a variable's place in this vector is
    // the position stored in the selection.
    const IDVector ids = compound.GetVarIDs();
    NCIntVector& rX = rList.mDataSelection.mX;
    if (const auto pFilter = TryGetSpectralModel(project, iDataset)) {
        // The filter tells which of the compound's variables it works on. TryGetSpectralModel
        // answers just filters that keep their variables, so the second argument is false here.
        const NCIntVector positions = pFilter->GetTransformedIndexVector(&ids, pFilter->TransformsToNewVariables());
        if (positions.Size() == 0) {
            // A filter that names no positions is taken to cover everything. This also selects all
            // Y variables and observations, which the callers narrow again afterwards.
            ChainedFilterCreator::GetAllObsAndVars(compound, rList.mDataSelection);
        } else if (rX.Size() == 0) {
            rX = positions;
        } else {
            // Another dataset has already added positions, so these are merged in without doubles.
            for (const int p : positions)
                InsertSorted(rX, p);
        }
        return;
    }
    // Each search starts at the previous hit, which spares rescanning long spectra. It relies on
    // the dataset's variables standing in the same order in the compound dataset; one found out of
    // order would end in the error below.
    int iFrom = 1;
    const IDVector own = pDataset->GetVarIDs();
    for (const unsigned int uID : own) {
        const VariableInfo* pVar = KnownVariable(project, uID);
        // Blocks 1 and 3 are the ones SelectYVariable takes as responses; unknown variables are
        // passed over as well.
        if (!pVar || pVar->GetBlock() == 1 || pVar->GetBlock() == 3)
            continue;
        const int p = PositionOf(ids, uID, iFrom);
        if (p == 0)
            throw NCInternalError(kWhere, ExceptionMessage("VarID not in compound DS. Should not be possible."));
        iFrom = p;
        InsertSorted(rX, p);
    }
}

void FilterListExtractor::SelectYVariable(const NCProject& project, unsigned int uY,
                                          const FullCompoundDataset& compound, SpectralFilterList& rList)
{
    // Responses are read from one dataset, the first Y dataset or, without any, the first X
    // dataset. With neither, the selection stays as it was.
    const int iSource = !rList.mvecYDatasets.empty()   ? rList.mvecYDatasets.front()
                        : !rList.mvecXDatasets.empty() ? rList.mvecXDatasets.front()
                                                       : 0;
    const auto pSource = iSource > 0 ? project.GetDataSetSummary(iSource) : nullptr;
    if (!pSource)
        return;
    const IDVector ids = compound.GetVarIDs();
    rList.muYVariableID = uY;
    std::vector<int> y;
    for (const unsigned int uID : pSource->GetVarIDs()) {
        const VariableInfo* pVar = KnownVariable(project, uID);
        if (!pVar || (pVar->GetBlock() != 1 && pVar->GetBlock() != 3))
            continue;
        const int p = PositionOf(ids, uID);
        if (p == 0)
            throw NCInternalError(kWhere, ExceptionMessage("Y variable not in compound DS. Should not be possible."));
        y.push_back(p);
        // A response given by the caller is kept; otherwise the first one found becomes the list's
        // Y variable. The Y selection holds all responses of the dataset in either case.
        if (rList.muYVariableID == 0)
            rList.muYVariableID = uID;
    }
    // The wanted response is stored as an X variable. It is moved across, as one variable must not
    // be predictor and response at once: with X [1, 2, 3, 4] and the response at 4, Y becomes [4]
    // and X [1, 2, 3].
    if (y.empty() && rList.muYVariableID != 0) {
        const int p = PositionOf(ids, rList.muYVariableID);
        if (p >= 1) {
            y.push_back(p);
            NCIntVector& rX = rList.mDataSelection.mX;
            std::vector<int> x;
            for (const int v : rX)
                if (v != p)
                    x.push_back(v);
            rX = ToVector(x);
        }
    }
    rList.mDataSelection.mY = ToVector(y);
}

NCIntVector FilterListExtractor::KeptObservations(const NCDataContainerBase& compound,
                                                  const NCDataContainerBase& filtered)
{
    // An observation without information counts as identifier 0.
    const auto idOf = [](const NCDataContainerBase& c, int k) {
        const ObservationInfo* p = c.GetObservationInfo(k);
        return p ? p->GetUniqueID() : 0u;
    };
    const auto sorted = [&](const NCDataContainerBase& c) {
        for (int k = 2; k <= c.SizeObservations(); ++k)
            if (idOf(c, k) < idOf(c, k - 1))
                return false;
        return true;
    };
    // The single pass below needs both sides in ascending order of identifier; equal neighbours
    // are accepted.
    if (!sorted(filtered))
        throw NCInternalError(kWhere, ExceptionMessage("rObsFilteredDS.IsSorted()"));
    if (!sorted(compound))
        throw NCInternalError(kWhere, ExceptionMessage("rObsCompoundDS.IsSorted()"));
    // Walks both lists together and moves on in the filtered one at each match. Compound
    // identifiers 10, 20, 30, 40 and filtered 20, 40 give the positions 2 and 4. Every filtered
    // observation is expected in the compound dataset, because one without a match would hold the
    // walk at its place.
    std::vector<int> kept;
    int k = 1;
    const int nFiltered = filtered.SizeObservations();
    for (int l = 1; l <= compound.SizeObservations() && k <= nFiltered; ++l) {
        if (idOf(compound, l) == idOf(filtered, k)) {
            kept.push_back(l);
            ++k;
        }
    }
    return ToVector(kept);
}

// ---- scalings -----------------------------------------------------------------------------------

void FilterListExtractor::ReadScalings(const NCProject& project, int iModel, const FullCompoundDataset& compound,
                                       SpectralFilterList& rList)
{
    const auto pWorkset = project.GetWSSpec(iModel);
    PreprocessDataSelection& rSel = rList.mDataSelection;
    const IDVector ids = compound.GetVarIDs();

    // Identifiers of filtered variables are read as their original ones.
    const IDVector* pOriginal = nullptr;
    const IDVector* pTransformed = nullptr;
    // Declared outside the loop so that the filter stays alive: pOriginal and pTransformed point
    // to vectors obtained from it and are used further down.
    std::shared_ptr<const SpectralModel> pFilter;
    if (const auto pData = pWorkset->GetDataContainer())
        for (const int d : pData->GetDatasets())
            if ((pFilter = TryGetSpectralModel(project, d))) {
                // The two lists are paired by position, which makes sense just when they are
                // equally long. Otherwise the identifiers are used untranslated.
                if (pFilter->GetOriginalIDs() && pFilter->GetTransformedIDs() &&
                    pFilter->GetOriginalIDs()->Size() == pFilter->GetTransformedIDs()->Size()) {
                    pOriginal = pFilter->GetOriginalIDs();
                    pTransformed = pFilter->GetTransformedIDs();
                }
                break;
            }

    const int n = rSel.mX.Size();
    rSel.mXScale.SetSize(n);
    rSel.mXTransform.SetSize(n);
    auto defaultScaling = static_cast<NCScale::Scaling>(0);
    TransformStruct defaultTransform;
    std::map<unsigned int, std::pair<NCScale::Scaling, TransformStruct>> byID;
    const int nXTerms = pWorkset->SizeModelTerms(BlockE::X, -1);
    for (int k = 1; k <= nXTerms; ++k) {
        // Terms of several variables and lagged terms are skipped, since their scaling does not
        // describe a single variable of the selection.
        const ModelTerm* pTerm = pWorkset->GetModelTerm(k);
        if (!pTerm || pTerm->GetMotherVariables().Size() != 1 || pTerm->GetLag(1).mdLag != 0)
            continue;
        const NCScale::Scaling s = FromScaleStruct(pWorkset->GetScale(k));
        TransformStruct transform;
        if (const TransformStruct* pTransform = pWorkset->GetTransform(k)) {
            transform = *pTransform;
            // The last transform seen, and below the last of the three common scalings, become the
            // default for selected variables without a term of their own. With terms scaled
            // UnitVariance, UnitVariance and Pareto, a fourth variable the model left out gets
            // Pareto.
            defaultTransform = *pTransform;
        }
        if (s == NCScale::Center || s == NCScale::Pareto || s == NCScale::UnitVariance)
            defaultScaling = s;
        unsigned int uID = pTerm->GetMotherVariables()[1];
        // The model was built on filtered data, so its identifier is looked up among the
        // transformed ones and exchanged for the original at the same place. An identifier not
        // found there is kept.
        if (pTransformed)
            if (const int p = PositionOf(*pTransformed, uID))
                uID = (*pOriginal)[p];
        // The first term of a variable wins; emplace ignores a later one with the same identifier.
        byID.emplace(uID, std::make_pair(s, transform));
    }
    for (int l = 1; l <= n; ++l) {
        const int p = rSel.mX[l];
        // A position outside the compound dataset gets the defaults instead of reading past the
        // identifiers.
        const auto it = p >= 1 && p <= ids.Size() ? byID.find(ids[p]) : byID.end();
        rSel.mXScale.SetType(l, it != byID.end() ? it->second.first : defaultScaling);
        rSel.mXTransform[l] = it != byID.end() ? it->second.second : defaultTransform;
    }

    // The Y side: every Y term must be among the response positions.
    const int nY = rSel.mY.Size();
    rSel.mYScale.SetSize(nY);
    rSel.mYTransform.SetSize(nY);
    const int nYTerms = pWorkset->SizeModelTerms(BlockE::Y, -1);
    for (int k = 1; k <= nYTerms; ++k) {
        const int ix = k + pWorkset->SizeX();
        const ModelTerm* pTerm = pWorkset->GetModelTerm(ix);
        // Identifier 0 stands for a term without a mother variable.
        const unsigned int uID = pTerm && pTerm->GetMotherVariables().Size() > 0 ? pTerm->GetMotherVariables()[1] : 0;
        // The model's Y terms may be ordered differently from the Y selection, so the place is
        // searched by identifier and the scaling is stored there, not at k.
        int l = 0;
        for (int j = 1; j <= nY && l == 0; ++j)
            if (rSel.mY[j] >= 1 && rSel.mY[j] <= ids.Size() && ids[rSel.mY[j]] == uID)
                l = j;
        if (l == 0)
            throw NCInternalError(kWhere, ExceptionMessage("Y variable not found?"));
        rSel.mYScale.SetType(l, FromScaleStruct(pWorkset->GetScale(k + nXTerms)));
        const TransformStruct* pTransform = pWorkset->GetTransform(k + nXTerms);
        rSel.mYTransform[l] = pTransform ? *pTransform : TransformStruct();
    }
}

// ---- scaling conversions -----------------------------------------------------------------------

NCScale::Scaling FilterListExtractor::FromScaleStruct(const ScaleStruct* pScale)
{
    // Unit variance and Pareto are accepted whatever the centring is, and centring itself is
    // looked at just for an unscaled base. A break leads to the error at the end, so an unknown
    // combination is refused instead of being read as no scaling.
    if (!pScale)
        return NCScale::None;
    switch (pScale->meBaseScale) {
    case ScaleE::None:
        if (pScale->meCenter == CenterTypeE::None)
            return NCScale::None;
        if (pScale->meCenter == CenterTypeE::Centered)
            return NCScale::Center;
        break;
    case ScaleE::UnitVariance:
        return NCScale::UnitVariance;
    case ScaleE::Pareto:
        return NCScale::Pareto;
    case ScaleE::Lagged:
        return NCScale::None;
    default:
        break;
    }
    throw NCInternalError(kWhere, ExceptionMessage("This scaling is not supported by spectral models"));
}

NCWSOptions::ScaleTypes FilterListExtractor::ToWSOptionsScaleTypes(NCScale::Scaling eScaling)
{
    // Anything but the three scalings named here becomes None.
    switch (eScaling) {
    case NCScale::Center:
        return NCWSOptions::Ctr;
    case NCScale::Pareto:
        return NCWSOptions::Par;
    case NCScale::UnitVariance:
        return NCWSOptions::UV;
    default:
        return NCWSOptions::None;
    }
}

NCScale::Scaling FilterListExtractor::FromWSOptionsScaleTypes(NCWSOptions::ScaleTypes eType)
{
    // Not an exact inverse of ToWSOptionsScaleTypes: UVN and ParN are folded into UnitVariance and
    // Pareto, so UVN converted there and back comes out as UV.
    switch (eType) {
    case NCWSOptions::UV:
    case NCWSOptions::UVN:
        return NCScale::UnitVariance;
    case NCWSOptions::Par:
    case NCWSOptions::ParN:
        return NCScale::Pareto;
    case NCWSOptions::Ctr:
        return NCScale::Center;
    default:
        return NCScale::None;
    }
}

// ---- positions of variables -------------------------------------------------------------------

bool FilterListExtractor::PositionsOf(const IDVector& ids, const ListAndData& extracted, NCIntVector& rPositions)
{
    const auto& [pList, pCompound] = extracted;
    if (!pList || !pCompound)
        return false;
    const IDVector compound = pCompound->GetVarIDs();
    const NCIntVector& x = pList->mDataSelection.mX;
    // Turns selected positions back into identifiers, because positions of the compound dataset
    // mean nothing to the caller's list. A position out of range becomes 0.
    IDVector selected(x.Size());
    for (int k = 1; k <= x.Size(); ++k)
        selected(k) = x[k] >= 1 && x[k] <= compound.Size() ? compound[x[k]] : 0u;
    NCIntVector inIDs, inSelected;
    // Of the two results the one for the caller's ids is handed out. rPositions is written on
    // success alone, so it keeps its old content when false is returned.
    if (NCMatUtilities::NumberIntersection(ids, selected, inIDs, inSelected, true) == NCMatUtilities::NoIntersection ||
        inIDs.Size() == 0)
        return false;
    rPositions = inIDs;
    return true;
}

bool FilterListExtractor::SetXVarFromDataset(const std::shared_ptr<NCProject>& pProject, int iDataset,
                                             const IDVector& ids, NCIntVector& rPositions)
{
    const auto pInfo = pProject ? pProject->GetDataSetSummary(iDataset) : nullptr;
    if (!pInfo)
        return false;
    NCIntVector a, b;
    const auto own = pInfo->GetVarIDs();
    // If the dataset shares an identifier with ids, the call ends with false and positions are not
    // set. The way through the filter's source datasets is for identifiers the dataset does not
    // hold itself.
    if (NCMatUtilities::NumberIntersection(ids, own, a, b, true) != NCMatUtilities::NoIntersection && a.Size() > 0)
        return false;
    // A temporary extractor is enough, as the list and compound dataset are needed just for the
    // comparison. Errors of the extraction, such as a second filtered dataset, reach the caller.
    FilterListExtractor extractor(pProject, std::string());
    return PositionsOf(ids, extractor.ExtractDatasets({iDataset}), rPositions);
}

bool FilterListExtractor::SetXVarFromModel(const std::shared_ptr<NCProject>& pProject, int iModel, const IDVector& ids,
                                           NCIntVector& rPositions)
{
    if (!pProject || pProject->GetModelIndex(iModel) < 1)
        return false;
    NCIntVector inIDs, inModel;
    const auto modelIDs = ModelUtilities::GetModelVarIDs(*pProject, iModel, false);
    // Variables the model knows directly are answered at once. This spares the extraction, which
    // builds a compound dataset, and differs from SetXVarFromDataset, where a direct match gives
    // false.
    if (NCMatUtilities::NumberIntersection(ids, modelIDs, inIDs, inModel, true) != NCMatUtilities::NoIntersection &&
        inIDs.Size() > 0) {
        rPositions = inIDs;
        return true;
    }
    FilterListExtractor extractor(pProject, std::string());
    auto [pList, pCompound, iSession] = extractor.ExtractModel(iModel);
    (void)iSession;
    // A failed extraction arrives as null pointers, which PositionsOf answers with false.
    return PositionsOf(ids, {pList, pCompound}, rPositions);
}
