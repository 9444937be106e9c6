/*
 * Turns the output of a fitted filter into a dataset that is stored together with that filter.
 * CreateSpectralDataset drives the sequence: it gets the filtered matrix from GetTransformedPart,
 * builds an info for each output column and row, renames the variables when they clash with an
 * existing dataset, splices lost edge columns back in, and then creates and saves. The virtual
 * GetTransformedPart and GetObservationInfo let the time-series variants replace values and row
 * identities without changing that sequence. The steps share the source dataset and
 * miOriginalIDSeries, which has to be set before GetVariableInfo runs because source names are
 * written to that series.
 */
#include <algorithm>
#include <cctype>

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"
#include "nc/spectral/DataShuffler.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"
#include "utl/Exception.h"

namespace
{
using IDVector = SpectralModel::IDVector;

// An empty string counts as blank, since all_of over no characters is true. The unsigned char
// parameter matters: isspace is undefined for the negative values a plain char can hold.
bool IsBlank(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The unique IDs of the infos, sorted.
template <class List>
std::vector<unsigned int> SortedIDs(const List& infos)
{
    std::vector<unsigned int> ids;
    ids.reserve(infos.size());
    for (const auto& p : infos)
        ids.push_back(p->GetUniqueID());
    // Intersect walks two lists in step and gives wrong answers on unsorted input, so this order
    // is part of the contract between the two helpers.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Both lists must ascend. The side with the smaller value advances, so the cost is linear: for {2,
// 5, 9} and {3, 5} the walk passes 2, then 3, and stops with true at 5. An empty list shares
// nothing and gives false.
bool Intersect(const std::vector<unsigned int>& a, const std::vector<unsigned int>& b)
{
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j)
            return true;
        *i < *j ? ++i : ++j;
    }
    return false;
}

// The blocks of the variables an OSC part names: its Y variables continue
// as Y, its X variables as X (a name in both as X); empty without OSC.
SpectralProject::BlockMap OSCBlocks(const SpectralModel& filter)
{
    SpectralProject::BlockMap blocks;
    if (const auto pOSC = filter.GetOSCModel()) {
        const NCStringVector& yNames = pOSC->GetYVarNames();
        for (int i = 1; i <= yNames.Size(); ++i)
            blocks[yNames[i]] = VariableInfo::Y_BLOCK;
        // This loop has to follow the Y loop: its assignment overwrites an entry made there, which
        // is how a name in both lists ends up as X.
        const NCStringVector& xNames = pOSC->GetXVarNames();
        for (int i = 1; i <= xNames.Size(); ++i)
            blocks[xNames[i]] = VariableInfo::DEFAULT_BLOCK;
    }
    return blocks;
}

// What a created dataset changed in the project, undone when a later step fails.
struct CreationRollback
{
    DatasetProjectServices& rProject;
    // Unique IDs of the hidden copies that were really added to the project; an ID is appended
    // only after its variable went in.
    IDVector copies;
    // Stays -1 until the dataset exists, so an Undo before that point removes the copies alone.
    int iDataset = -1;

    // An Exception from deleting the dataset is swallowed for two reasons: the copies below still
    // get removed, and the caller can still report the failure that led here instead of this
    // second one.
    void Undo() const
    {
        if (iDataset > 0) {
            try {
                rProject.DeleteDataSet(iDataset, false, true);
            } catch (const Exception&) {
                // The dataset stays; the caller is told that the creation failed.
            }
        }
        if (copies.Size() > 0)
            rProject.GetVariables().DeleteVarObsInfos(copies);
    }
};
} // namespace

SpectralProject::SpectralProject(std::shared_ptr<FullCompoundDataset> pDataset) : mpDataset(std::move(pDataset)) {}

SpectralProject::~SpectralProject() = default;

std::shared_ptr<DatasetProjectServices> SpectralProject::GetProject() const
{
    return mpDataset ? mpDataset->GetProject() : nullptr;
}

// ---- identities of the output ---------------------------------------------------------------

VariableInfo* SpectralProject::GetVariableInfo(const VariableInfo* pSource, const char* szPrefix, bool bToY,
                                               bool bExclude, const InfosByUserID* pIndex,
                                               const BlockMap* pBlocks) const
{
    DV_PRECONDITION(pSource && szPrefix);
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    // Held in a unique_ptr until the release at the end, so an exception on the way does not leak
    // the clone.
    std::unique_ptr<VariableInfo> pInfo(pSource->Clone());
    if (pBlocks)
        if (const auto it = pBlocks->find(pSource->GetUserID(1)); it != pBlocks->end())
            pInfo->SetBlock(it->second);
    std::string name = pInfo->GetUserID(1);
    // The original name is written only where the series is absent or blank. When already filtered
    // data are filtered again, the series therefore keeps the first source name: "X1" stays "X1"
    // there although the primary name has gained a prefix in each pass.
    if (miOriginalIDSeries > 0 &&
        (pInfo->SizeUserIDs() < miOriginalIDSeries || IsBlank(pInfo->GetUserID(miOriginalIDSeries))))
        pInfo->SetUserID(name, miOriginalIDSeries, nullptr);
    name = szPrefix + name;
    pInfo->SetUserID(name, 1, nullptr);
    pInfo->SetUniqueID(pProject->GenerateUniqueID());
    // The lookup uses the prefixed name, so it has to come after the renaming. A hit replaces the
    // fresh ID, which makes the column the same project variable as the one made earlier under
    // that name.
    if (pIndex)
        if (const VarObsInfo* pKnown = pIndex->GetInfo(name.c_str()))
            pInfo->SetUniqueID(pKnown->GetUniqueID());
    // Read after the OSC map was applied, so exclusion starts from the block the map chose. Block
    // 0 becomes 2, blocks 2 and 3 stay as they are, and anything else, such as 1, becomes 3.
    const int block = pInfo->GetBlock();
    if (bExclude)
        pInfo->SetBlock(
            static_cast<VariableInfo::EVariableBlock>(block == 0 ? 2 : (block == 2 || block == 3 ? block : 3)));
    if (bToY && pInfo->GetBlock() != 1 && pInfo->GetBlock() != 3 && !pInfo->AsQualitativeVariableInfo())
        pInfo->SetBlock(VariableInfo::Y_BLOCK);
    return pInfo.release();
}

QuantitativeVariableInfo* SpectralProject::GetWCVariableInfo(const char* szName, const InfosByUserID* pIndex,
                                                             std::set<std::string>& rUsed) const
{
    DV_PRECONDITION(szName);
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const std::string name = szName;
    std::string candidate = name;
    // An empty name is never accepted: "" becomes "_1". With "t" and "t_1" already in rUsed, the
    // candidates run "t", "t_1", "t_2" and the last is taken.
    for (int k = 1; candidate.empty() || rUsed.count(candidate) > 0; ++k)
        candidate = name + "_" + std::to_string(k);
    rUsed.insert(candidate);
    auto pInfo = std::make_unique<QuantitativeVariableInfo>(candidate, pProject->GenerateUniqueID(), "", -1, -1,
                                                            VariableInfo::REGULAR_VARIABLE);
    // The fresh ID gives way to that of a project variable with the same final name, suffix
    // included, so repeating a filter finds its earlier variables again.
    if (pIndex)
        if (const VarObsInfo* pKnown = pIndex->GetInfo(candidate.c_str()))
            pInfo->SetUniqueID(pKnown->GetUniqueID());
    // The secondary series get the name without the suffix, so two columns "t" and "t_1" still
    // show the common "t" there.
    for (int s = 2; s <= pProject->GetVariables().GetNumIDs(); ++s)
        pInfo->SetUserID(name, s, nullptr);
    return pInfo.release();
}

// Whether szText is null decides the identity. Null means the row is still the source observation
// and keeps its unique ID; a text, even an empty one, makes a new observation with an ID of its
// own.
std::unique_ptr<ObservationInfo> SpectralProject::GetObservationInfo(const ObservationInfo* pSource, int,
                                                                     const char* szText)
{
    DV_PRECONDITION(pSource);
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    auto pInfo = std::make_unique<ObservationInfo>(pSource->GetUserID(1), pProject->GenerateUniqueID());
    pInfo->SetObsInteger(pSource->GetObsInteger());
    // The used series are packed together: with used = {1, 4}, series 2 of the new info takes the
    // source's series 4. The loop starts at 2 because the constructor call already set the primary
    // name.
    const std::vector<int>& used = mpDataset->GetUsedObsAliases();
    for (int k = 2; k <= static_cast<int>(used.size()); ++k)
        pInfo->SetUserID(pSource->GetUserID(used[static_cast<size_t>(k - 1)]), k, nullptr);
    if (szText) {
        // The text goes in front of the name in every series of the project, not just the primary
        // one.
        for (int l = 1; l <= observations.GetNumIDs(); ++l)
            pInfo->SetUserID(szText + pInfo->GetUserID(l), l, nullptr);
    } else {
        pInfo->SetUniqueID(pSource->GetUniqueID());
    }
    return pInfo;
}

// A clash needs one dataset that shares both a variable and an observation with the new data.
// Variable 10 on rows {1, 2} does not clash with a dataset holding variable 10 on rows {3, 4},
// since the same variable may have values for other rows; it does clash with one holding it on row
// 2.
bool SpectralProject::NeedsNewVariableNames(DatasetComponents& components) const
{
    const auto pProject = GetProject();
    if (!pProject || !components.mpVariableInfos || !components.mpObservationInfos)
        return false;
    const std::vector<unsigned int> vars = SortedIDs(*components.mpVariableInfos);
    const std::vector<unsigned int> obs = SortedIDs(*components.mpObservationInfos);
    for (int i = 1; i <= pProject->GetNumDataSets(); ++i) {
        const auto pInfo = pProject->GetDataSetInfo(pProject->GetDataSetNumber(i));
        if (!pInfo)
            continue;
        const NCIntegralVector<unsigned int, 0u> ids = pInfo->GetVarIDs();
        std::vector<unsigned int> dsVars(ids.begin(), ids.end());
        std::sort(dsVars.begin(), dsVars.end());
        if (!Intersect(vars, dsVars))
            continue;
        // Row IDs are gathered only for datasets that already share a variable, which spares the
        // work for the others.
        std::vector<unsigned int> dsObs;
        const ObservationInfoVector& rows = pInfo->GetObservationInfoVector();
        // A null row is entered as UNIQUEID_UNKNOWN, so the list can be built without
        // dereferencing it.
        for (int r = 1; r <= rows.Size(); ++r)
            dsObs.push_back(rows[r] ? rows[r]->GetUniqueID() : UNIQUEID_UNKNOWN);
        std::sort(dsObs.begin(), dsObs.end());
        if (Intersect(obs, dsObs))
            return true;
    }
    return false;
}

// On entry the infos and the matrix must match the reduced selection column for column; on return
// they match the full one. Both are widened at the same positions, and dropping either half would
// shift values under the wrong variables.
void SpectralProject::AddEmptyEdgeEffectsColumns(const PreprocessDataSelection* pFull,
                                                 const PreprocessDataSelection* pReduced, DatasetComponents& components,
                                                 const std::shared_ptr<SpectralModel>& pFilter,
                                                 std::shared_ptr<const InfosByUserID>& rpIndex, bool bNewNames) const
{
    DV_PRECONDITION(pFull && pReduced && pFilter && components.mpVariableInfos && components.mpDataMatrix);
    // Equal sizes are taken to mean that nothing was lost, which relies on the reduced selection
    // being a subset of the full one.
    if (pFull->mX.Size() == pReduced->mX.Size())
        return;
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject);
    std::vector<int> kept(pReduced->mX.begin(), pReduced->mX.end());
    std::sort(kept.begin(), kept.end());
    // Holds positions within the full selection, not source columns, in ascending order. With full
    // columns {3, 4, 5, 6} and kept {4, 5}, edges is {1, 4}.
    std::vector<int> edges;
    for (int d = 1; d <= pFull->mX.Size(); ++d)
        if (!std::binary_search(kept.begin(), kept.end(), pFull->mX[d]))
            edges.push_back(d);
    const std::string prefix = pFilter->GetTransformedVariablePreefix(0);
    auto& infos = *components.mpVariableInfos;
    // Going upwards makes each position final, because everything to its left is already in place.
    // For edges {1, 4} and two kept infos, the first insertion gives three infos and the second
    // lands at the end as the fourth.
    for (const int d : edges) {
        const VariableInfo* pSource = mpDataset->GetVariableInfo(pFull->mX[d]);
        if (!pSource)
            throw NCError(ExceptionMessage("The source has no variable at column {1}.") % pFull->mX[d]);
        std::unique_ptr<VariableInfo> pInfo(
            GetVariableInfo(pSource, prefix.c_str(), false, true, rpIndex.get(), nullptr));
        // GetVariableInfo may have matched an existing project variable by name. Once the other
        // columns were renamed, that match must not stand, so the edge column gets an unused name
        // and a new ID as well. The index is dereferenced here and must not be null in this case.
        if (bNewNames) {
            pInfo->SetUserID(VarObs::GetUniquePrimaryID(pInfo->GetUserID(1).c_str(), *rpIndex, nullptr), 1, nullptr);
            pInfo->SetUniqueID(pProject->GenerateUniqueID());
            pInfo->SetBlock(static_cast<VariableInfo::EVariableBlock>(2));
        }
        const size_t at = std::min(static_cast<size_t>(d - 1), infos.size());
        infos.insert(infos.begin() + static_cast<std::ptrdiff_t>(at), std::move(pInfo));
    }
    // Consecutive edge positions go in as one run of missing columns.
    for (size_t i = 0; i < edges.size();) {
        // For edges {1, 2, 7} this makes two calls: two columns at position 1, then one at
        // position 7, which is valid because the first call has already widened the matrix.
        size_t j = i + 1;
        while (j < edges.size() && edges[j] == edges[j - 1] + 1)
            ++j;
        components.mpDataMatrix->InsertColumns(edges[i], static_cast<int>(j - i));
        i = j;
    }
}

// ---- the filtered values ----------------------------------------------------------------------

void SpectralProject::TransformSelection(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                                         PreprocessDataSourceAdapter* pAdapter, const SpectralModel& filter,
                                         NCProgress* pProgress) const
{
    const PreprocessDataSelection* pSel = pAdapter->GetDataSelected(-1);
    DV_PRECONDITION(pSel);
    // Tells the caller which source row each matrix row came from; the row infos are later built
    // from this list.
    rRows = pSel->mObs;
    NCDataMatrix<float> M(rRows.Size(), pSel->mX.Size());
    // Takes the addresses of M and of both index lists, so none of them may change before the fill
    // has run.
    NCMatrixDataSource target(&M, &rRows, &pSel->mX);
    DataSetDataSource origin(mpDataset);
    DataShuffler shuffler(&target, &origin);
    // The failure is thrown as the plain enum value, so a handler for Exception or NCError will
    // not catch it.
    if (!shuffler.Fill1(false))
        throw eDataNotFound;
    ObservationInfoVector infos = mpDataset->GetObservationInfoVector();
    // The filter gets one info per row of M, so the infos are cut down to the selected rows; a
    // selection as long as the source needs no cut.
    if (rRows.Size() < infos.Size())
        infos.Reduce(rRows.begin(), rRows.end());
    rpOut = std::make_unique<NCDataMatrix<float>>(filter.Transform(&M, infos, false, pProgress));
}

void SpectralProject::GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                                         PreprocessDataSourceAdapter* pAdapter, std::shared_ptr<SpectralModel> pFilter,
                                         NCProgress* pProgress)
{
    // The two time-series types need the overrides in FWCTS and FWDTS, so a plain SpectralProject
    // refuses them before computing anything.
    DV_PRECONDITION(pFilter && pFilter->GetFilterType() != SpectralModel::eWCTS &&
                    pFilter->GetFilterType() != SpectralModel::eWDTS);
    TransformSelection(rpOut, rRows, pAdapter, *pFilter, pProgress);
}

// ---- the dataset ----------------------------------------------------------------------------------

int SpectralProject::CreateSpectralDataset(const char* szName, const std::shared_ptr<DatasetProjectServices>& pProject,
                                           PreprocessDataSourceAdapter* pAdapter,
                                           const std::shared_ptr<SpectralModel>& pFilter,
                                           const std::vector<int>& datasets, NCProgress* pProgress)
{
    DV_PRECONDITION(szName && pProject && pAdapter && pFilter && mpDataset);
    // Kept in a local so that the project stays alive for the whole call.
    const auto pSourceProject = GetProject();
    if (!pSourceProject)
        throw NCError(ExceptionMessage("The project of the filtered data is gone."));
    // P supplies the ID series and new unique IDs, while T is searched for known names and
    // receives the dataset. This only fits together when both are the same project.
    DatasetProjectServices& P = *pSourceProject;
    DatasetProjectServices& T = *pProject;
    // R holds the columns that are left after the filter's edge losses, A the full selection.
    // Output column i belongs to R->mX[i], and their difference is what AddEmptyEdgeEffectsColumns
    // puts back.
    const PreprocessDataSelection* R = pAdapter->GetDataSelected(-2);
    const PreprocessDataSelection* A = pAdapter->GetDataSelected(-1);
    DV_PRECONDITION(R && A);

    DatasetComponents components;
    components.Allocate();
    const bool bNewVariables = pFilter->TransformsToNewVariables();

    // The spectral series name of the data (none for new variables).
    std::string strSpectralName;
    if (!bNewVariables) {
        if (const auto* pFilterAdapter = dynamic_cast<const FilterDataSourceAdapter*>(pAdapter)) {
            const auto pContainer = pFilterAdapter->GetContainer();
            if (!pContainer)
                throw NCError(ExceptionMessage("The data of the filter are gone."));
            strSpectralName = pContainer->GetSpectralIDName();
        } else if (!datasets.empty()) {
            if (const auto pInfo = T.GetDataSetInfo(datasets.front()))
                strSpectralName = pInfo->GetSpectralIDName();
        }
    }

    const NCVariables& variables = std::as_const(P).GetVariables();
    const NCObservations& observations = std::as_const(P).GetObservations();
    const AliasAccess obsAccess(observations, mpDataset->GetUsedObsAliases());
    const AliasAccess varAccess(variables);
    // Zero or less means that the project has no such series; GetVariableInfo then records no
    // original name unless a series number is assigned further down.
    miOriginalIDSeries = variables.GetRawUntransformedPrimaryID();

    const SpectralModel::EFilterType eType = pFilter->GetFilterType();
    const bool bCompression = eType == SpectralModel::eWCTS;
    const bool bDenoising = eType == SpectralModel::eWDTS;
    const bool bTimeSeries = bCompression || bDenoising;

    // Reserves one more label for a new original-ID series. Whether it gets its text is decided
    // below, once the spectral identifiers have been looked up.
    const bool bExtraLabel = miOriginalIDSeries <= 0 && !bNewVariables && !bTimeSeries;
    components.mpVariableLabels->assign(static_cast<size_t>(varAccess.SizeAliases() + (bExtraLabel ? 1 : 0)), "");
    components.mpObservationLabels->assign(bCompression ? 1u : static_cast<size_t>(obsAccess.SizeAliases()), "");
    components.mstrName = szName;
    components.mstrSpectralIDName = strSpectralName;

    NCIntVector rows;
    // Virtual call: the compression variant leaves rows empty, and the row loop below does not
    // read rows in that case.
    GetTransformedPart(components.mpDataMatrix, rows, pAdapter, pFilter, pProgress);
    // Cancelling returns before any variable or dataset is added, so there is nothing to roll
    // back.
    if (pProgress && pProgress->IsBreakPressed())
        return -1;
    DV_PRECONDITION(components.mpDataMatrix);
    int C = components.mpDataMatrix->SizeColumns();
    const int N = components.mpDataMatrix->SizeRows();
    // The compressed matrix carries the Y columns after the X columns. From here C counts X only:
    // 10 columns with 2 Y give C = 8.
    if (bCompression)
        C -= R->mY.Size();
    // The loop below indexes R->mX up to C, so a wider result has to be refused here.
    if (C > R->mX.Size())
        throw NCError(ExceptionMessage("The filter gave {1} columns for {2} selected variables.") % C % R->mX.Size());

    for (int i = 1; i <= varAccess.SizeAliases(); ++i)
        (*components.mpVariableLabels)[static_cast<size_t>(i - 1)] = varAccess.GetRawAliasName(i);
    // A project without an original-ID series gains one, unless the data
    // have spectral identifiers; a project that has one keeps recording the
    // source names in it.
    if (!bNewVariables && variables.GetSpectralID(mpDataset->GetUsedVarAliases()) < 1 && miOriginalIDSeries <= 0 &&
        !bTimeSeries) {
        components.mpVariableLabels->back() = VarObs::mszOriginalIDString;
        // One past the present count, so a project with 2 series gets number 3. This must happen
        // before the column loop, where GetVariableInfo writes the source names to that series.
        miOriginalIDSeries = variables.GetNumIDs() + 1;
    }
    for (int i = 1; i <= static_cast<int>(components.mpObservationLabels->size()); ++i)
        (*components.mpObservationLabels)[static_cast<size_t>(i - 1)] = obsAccess.GetRawAliasName(i);

    const BlockMap blocks = OSCBlocks(*pFilter);

    std::shared_ptr<const InfosByUserID> pIndex = std::as_const(T).GetVariables().GetInfosByUserID(1);
    std::set<std::string> used;
    IDVector transformedIDs;
    const std::string prefix0 = pFilter->GetTransformedVariablePreefix(0);
    const auto pCompressed = pFilter->GetCompressedIndex();
    auto& varInfos = *components.mpVariableInfos;
    for (int i = 1; i <= C; ++i) {
        const VariableInfo* pSource = mpDataset->GetVariableInfo(R->mX[i]);
        if (!pSource)
            throw NCError(ExceptionMessage("The source has no variable at column {1}.") % R->mX[i]);
        std::unique_ptr<VariableInfo> pInfo;
        if (bTimeSeries) {
            // Time-series filters change the rows and not the variables, so the column keeps the
            // source variable's name and unique ID.
            pInfo.reset(pSource->Clone());
        } else if (!bNewVariables) {
            pInfo.reset(GetVariableInfo(pSource, prefix0.c_str(), false, false, pIndex.get(), &blocks));
        } else {
            // The name is built from the compressed index where it has an entry. With an index {5,
            // 9}, columns 1 and 2 are named for 5 and 9, and a column 3 would fall back to its
            // source column.
            const int k = pCompressed && i <= pCompressed->Size() ? (*pCompressed)[i] : R->mX[i];
            pInfo.reset(GetWCVariableInfo(pFilter->GetTransformedVariablePreefix(k).c_str(), pIndex.get(), used));
        }
        // Collected in column order, and before edge columns are added, so the list covers just
        // the columns the filter computed.
        if (!bTimeSeries)
            transformedIDs.resize(transformedIDs.Size() + 1, pInfo->GetUniqueID());
        varInfos.push_back(std::move(pInfo));
    }
    // Appended last to match the column order of the compressed matrix.
    if (bCompression)
        for (int i = 1; i <= R->mY.Size(); ++i) {
            const VariableInfo* pSource = mpDataset->GetVariableInfo(R->mY[i]);
            if (!pSource)
                throw NCError(ExceptionMessage("The source has no variable at column {1}.") % R->mY[i]);
            varInfos.emplace_back(pSource->Clone());
        }

    // Observations.
    const std::shared_ptr<const InfosByUserID> pObsIndex =
        bTimeSeries ? std::as_const(T).GetObservations().GetInfosByUserID(1) : nullptr;
    const int nSourceRows = mpDataset->SizeObservations();
    // Guards each row lookup, so a bad row number from the filter ends in an NCError instead of an
    // access outside the source.
    auto sourceRow = [&](int r) {
        if (r < 1 || r > nSourceRows)
            throw NCError(ExceptionMessage("The filtered row {1} has no source observation.") % r);
        return mpDataset->GetObservationInfo(r);
    };
    ObservationInfoVector newRows;
    for (int i = 1; i <= N; ++i) {
        std::unique_ptr<ObservationInfo> pInfo;
        // Source row 1 only fills the argument: compressed rows are named by the index i and match
        // no single source row.
        if (bCompression)
            pInfo = GetObservationInfo(sourceRow(1), i, "");
        else if (bDenoising)
            pInfo = GetObservationInfo(sourceRow(rows[i]), -1, prefix0.c_str());
        else
            pInfo = GetObservationInfo(sourceRow(rows[i]), -1, nullptr);
        // Time-series rows are new observations. If the project already has one of that name, the
        // row gets an unused name and another ID so that the two stay distinct.
        if (bTimeSeries && pObsIndex && pObsIndex->GetInfo(pInfo->GetUserID(1).c_str())) {
            pInfo->SetUserID(VarObs::GetUniquePrimaryID(pInfo->GetUserID(1).c_str(), *pObsIndex, nullptr), 1, nullptr);
            pInfo->SetUniqueID(P.GenerateUniqueID());
        }
        // The raw pointer is taken before the move; moving the unique_ptr leaves the info at the
        // same address.
        newRows.push_back(pInfo.get());
        components.mpObservationInfos->push_back(std::move(pInfo));
    }

    bool bNewNames = false;
    if (!bTimeSeries) {
        // Runs after both columns and rows are described, because a clash depends on the two
        // together, and before the edge columns, which are told the outcome through bNewNames.
        bNewNames = NeedsNewVariableNames(components);
        if (bNewNames) {
            const std::shared_ptr<const InfosByUserID> pFresh = std::as_const(T).GetVariables().GetInfosByUserID(1);
            std::set<std::string> taken;
            // Every ID is replaced in this loop, so the list collected earlier is stale and is
            // rebuilt from the start.
            transformedIDs = IDVector();
            for (auto& pInfo : varInfos) {
                const std::string name = VarObs::GetUniquePrimaryID(pInfo->GetUserID(1).c_str(), *pFresh, &taken);
                // Remembers the names given in this loop, as the index was fetched before it and
                // two columns could otherwise be offered the same one.
                taken.insert(name);
                pInfo->SetUserID(name, 1, nullptr);
                pInfo->SetUniqueID(P.GenerateUniqueID());
                transformedIDs.resize(transformedIDs.Size() + 1, pInfo->GetUniqueID());
            }
        }
        if (!bNewVariables)
            AddEmptyEdgeEffectsColumns(A, R, components, pFilter, pIndex, bNewNames);
    }

    pFilter->SetObservationInfos(newRows, mpDataset->GetUsedObsAliases());
    CreationRollback rollback{T, {}, -1};
    if (bCompression) {
        ObservationInfoVector sources;
        for (int k = 1; k <= A->mObs.Size(); ++k)
            sources.push_back(sourceRow(A->mObs[k]));
        pFilter->SetObservationInfos(sources, mpDataset->GetUsedObsAliases());
    } else {
        pFilter->SetTransformedIDs(transformedIDs, mpDataset->GetUsedVarAliases());
        // Sized by the full selection, while transformedIDs covers only the computed columns, so
        // the two lists differ in length when edges were lost.
        IDVector originalIDs(A->mX.Size());
        for (int k = 1; k <= A->mX.Size(); ++k)
            originalIDs(k) = mpDataset->GetVarID(A->mX[k]);
        pFilter->SetOriginalIDs(originalIDs);
        if (const auto pWCS = bNewVariables ? pFilter->GetWCSModel() : nullptr) {
            // Hidden copies of the compressed variables, which keep their
            // values for the reconstruction of the spectra.
            const PreprocessDataSelection* S =
                pAdapter->GetDataSelected(SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::eWCS, ""));
            DV_PRECONDITION(S);
            NCVariables& targetVars = T.GetVariables();
            std::set<std::string> taken;
            for (int k = 1; k <= S->mX.Size(); ++k) {
                // Looked up in the project rather than taken from the source dataset, so the copy
                // is made from the project's own variable.
                const VarObsInfo* pKnown = targetVars.GetInfo(mpDataset->GetVarID(S->mX[k]));
                const VariableInfo* pVar = pKnown ? pKnown->AsVariableInfo() : nullptr;
                if (!pVar)
                    throw NCError(ExceptionMessage("The project has no variable for column {1}.") % S->mX[k]);
                std::unique_ptr<VariableInfo> pCopy(pVar->Clone());
                const std::string name =
                    VarObs::GetUniquePrimaryID(('$' + pCopy->GetUserID(1)).c_str(), *pIndex, &taken);
                taken.insert(name);
                pCopy->SetUserID(name, 1, nullptr);
                pCopy->SetUniqueID(P.GenerateUniqueID());
                // Read before the move below, after which pCopy is null.
                const unsigned int uCopy = pCopy->GetUniqueID();
                targetVars.AddVariable(std::move(pCopy), nullptr);
                rollback.copies.resize(rollback.copies.Size() + 1, uCopy);
            }
            // The model is reached through a const pointer but belongs to pFilter. The IDs must be
            // set before SaveSpectralModel stores the filter further down.
            std::const_pointer_cast<WCSModel>(pWCS)->SetUniqieOriginalVars(rollback.copies);
        }
    }

    components.mpBatchImportSettings = std::make_unique<BatchImportSettings>();
    // Compressed rows are coefficients rather than observations, so they have no batch or phase.
    // For other filters a series number of 0 or less leaves the default setting.
    if (!bCompression) {
        const NCObservations& targetObs = std::as_const(T).GetObservations();
        if (const int b = targetObs.GetBatchID(mpDataset->GetUsedObsAliases()); b > 0)
            components.mpBatchImportSettings->miBatchSeries = b;
        if (const int p = targetObs.GetPhaseID(mpDataset->GetUsedObsAliases()); p > 0)
            components.mpBatchImportSettings->miPhaseSeries = p;
    }

    std::shared_ptr<NCDataSet> pDataSet;
    try {
        pDataSet = T.CreateDataset(&components, false, -1);
    } catch (...) {
        rollback.Undo();
        throw;
    }
    if (!pDataSet) {
        rollback.Undo();
        throw NCError(ExceptionMessage("Failed to create dataset."));
    }
    // From here Undo also deletes the dataset, so the number must be known before the steps below
    // can fail.
    rollback.iDataset = pDataSet->GetNumber();
    try {
        std::vector<int> usedVars = mpDataset->GetUsedVarAliases();
        // Three outcomes: kept variables gain the original-ID series, new variables lose the
        // spectral series, and time-series filters leave the list as it was.
        if (!bNewVariables && miOriginalIDSeries > 0 && !bTimeSeries) {
            if (std::find(usedVars.begin(), usedVars.end(), miOriginalIDSeries) == usedVars.end())
                usedVars.push_back(miOriginalIDSeries);
            std::sort(usedVars.begin(), usedVars.end());
        } else if (bNewVariables) {
            // The result counts within usedVars from 1 and is not a series number: for {1, 3, 4}
            // and s = 2 the entry 3 is erased.
            if (const int s = AliasAccess(variables, usedVars).GetSpectralID(); s > 0)
                usedVars.erase(usedVars.begin() + (s - 1));
        }
        pDataSet->SetUsedAliases(pDataSet->GetUsedObsAliases(), usedVars);
        // The bits picked by the mask carry over from the source's type, and the filter's ID ties
        // the dataset to its filter.
        pDataSet->SetSource(NCDataContainerBase::eSpectral | (mpDataset->GetDataType() & 0x50), pFilter->GetFilterID());
        if (!bCompression && mpDataset->GetBatchInfoVector()) {
            pDataSet->SetBatchInfoVector(mpDataset->GetBatchInfoVector().get());
            pDataSet->SetPhaseInfoVector(mpDataset->GetPhaseInfoVector().get());
            pDataSet->UpdateBatchInfoVec();
        }
        T.SaveDataSet(pDataSet);
        // A false result is turned into an exception inside the try block, so failed saves and
        // thrown errors go through the same rollback.
        if (!T.SaveSpectralModel(pFilter, pDataSet))
            throw NCError(ExceptionMessage("The filter of the dataset {1} could not be stored.") % szName);
        if (!T.Save())
            throw NCError(ExceptionMessage("The project could not be saved with the dataset {1}.") % szName);
    } catch (...) {
        rollback.Undo();
        throw;
    }
    return pDataSet->GetNumber();
}
