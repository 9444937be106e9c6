#include "nc/spectral/FilterDataSourceAdapter.h"

#include <set>

#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace
{
// The coefficients a wavelet compression definition keeps, compressed on
// first use (the selection and the names after it see the same ones,
// whichever is asked first); none without a calculator.
const WaveletCalcBase::IndexVector* KeptCoefficients(const SpectralFilterDefines& definition)
{
    const auto& pCalc = definition.mpWaveletCalc;
    if (!pCalc)
        return nullptr;
    if (!pCalc->GetSelectedWCIndex())
        pCalc->CalcBaseCompress();
    return pCalc->GetSelectedWCIndex();
}

// Their number; Exception when the definition has no calculator.
int CompressedCount(const SpectralFilterDefines& definition)
{
    if (!definition.mpWaveletCalc)
        throw Exception(ExceptionMessage("Missing WCS filter adapter"));
    const auto* pIndex = KeptCoefficients(definition);
    if (!pIndex)
        throw Exception(ExceptionMessage("WCS filter is not set up correctly."));
    return pIndex->Size();
}

// The plug-in of a plug-in definition when it makes new variables: the one
// the definition holds, else the registry's; none for other definitions.
const PluginTransform* NewVariablesPlugin(const SpectralFilterDefines& definition)
{
    if (definition.meFilterType != SpectralFilterDefines::Plugin)
        return nullptr;
    const PluginTransform* pPlugin = definition.mpPluginTransform.get();
    if (!pPlugin) {
        const auto& loader = SpectralFilterLoader::Instance();
        const int i = loader.GetFilterIndex(SpectralModel::ePlugin, definition.mstrPluginName);
        if (i >= 0 && i < static_cast<int>(loader.mFilters.size()))
            pPlugin = dynamic_cast<const PluginTransform*>(loader.mFilters[static_cast<std::size_t>(i)].get());
    }
    return pPlugin && pPlugin->TransformsToNewVariables() ? pPlugin : nullptr;
}

// Every entry of the list lies in 1..n: a precondition of the caller, as
// for the row and column reductions the list is handed to (a position
// outside is a PreconditionViolation before anything is read or reduced).
void CheckPositions(const NCIntVector& positions, int n)
{
    for (int i = 1; i <= positions.Size(); ++i)
        DV_PRECONDITION(positions[i] >= 1 && positions[i] <= n);
}

// The descriptions of the selected rows, in the order of the row list, that
// go with X as the reduced matrices hold it: all of them, in the
// container's order, for an empty list (which selects every row).
ObservationInfoVector SelectedObservations(const NCFullDataContainerBase& container, const NCIntVector& rows)
{
    const auto& infos = container.GetObservationInfoVector();
    if (rows.Size() == 0)
        return infos;
    CheckPositions(rows, infos.Size());
    ObservationInfoVector observations;
    for (int i = 1; i <= rows.Size(); ++i)
        observations.push_back(infos[rows[i]]);
    return observations;
}
} // namespace

PreprocessDataSourceAdapter::~PreprocessDataSourceAdapter() = default;

void PreprocessDataSourceAdapter::TransformXData(NCDataMatrix<float>& X, int iRegistryIndex,
                                                 NCProgress* pProgress) const
{
    NCDataMatrix<float> Y;
    TransformData(X, Y, iRegistryIndex, pProgress);
}

std::string PreprocessDataSourceAdapter::GetVariableName(int iVariable, int iSeries, int,
                                                         const NCDataContainerBase& container) const
{
    return container.GetVariableID(iVariable, iSeries);
}

FilterDataSourceAdapter::FilterDataSourceAdapter(const std::shared_ptr<const NCFullDataContainerBase>& pContainer,
                                                 const std::shared_ptr<SpectralFilterList>& pList, int iChain,
                                                 const std::string& strName, const SpectralProjectPtr& pProject)
    : mpList(pList), miChain(iChain), mpProject(pProject), mpContainer(pContainer), mstrName(strName)
{
    DV_PRECONDITION(mpList != nullptr);
    if (iChain < 0 || iChain >= static_cast<int>(mpList->mlstFilters.size()))
        throw NCError(ExceptionMessage("The filter list has no chain {1}.") % iChain);
}

const SpectralFilterList::Chain& FilterDataSourceAdapter::GetChain() const
{
    return mpList->mlstFilters[static_cast<std::size_t>(miChain)];
}

std::shared_ptr<const NCFullDataContainerBase> FilterDataSourceAdapter::GetContainer() const
{
    auto pContainer = mpContainer.lock();
    if (!pContainer)
        throw NCError(ExceptionMessage("The data of the filter chain is no longer available."));
    return pContainer;
}

SpectralProjectPtr FilterDataSourceAdapter::LockProject() const
{
    auto pProject = mpProject.lock();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the filter chain is no longer available."));
    return pProject;
}

int FilterDataSourceAdapter::RegistryIndexOf(const SpectralFilterDefines& definition)
{
    return SpectralFilterLoader::Instance().GetFilterIndex(SpectralFilterDefines::ToModelType(definition.meFilterType),
                                                           definition.mstrPluginName);
}

int FilterDataSourceAdapter::GetLocalFilterIndex(const SpectralFilterList::Chain& chain, int iRegistryIndex)
{
    if (iRegistryIndex == -1)
        return 0;
    if (iRegistryIndex == -2)
        return static_cast<int>(chain.size());
    for (int i = static_cast<int>(chain.size()) - 1; i >= 0; --i)
        if (RegistryIndexOf(chain[static_cast<std::size_t>(i)]) == iRegistryIndex)
            return i;
    return -1;
}

PreprocessDataSelection* FilterDataSourceAdapter::GetDataSelected(int iRegistryIndex)
{
    return GetInternalDataSelectedLocalIndex(GetLocalFilterIndex(GetChain(), iRegistryIndex));
}

PreprocessDataSelection* FilterDataSourceAdapter::GetInternalDataSelectedLocalIndex(int iLocal)
{
    if (iLocal < 1)
        return &mpList->mDataSelection;
    DV_PRECONDITION(iLocal <= static_cast<int>(GetChain().size()));
    const auto key = static_cast<std::uint64_t>(iLocal);
    if (const auto it = mSelections.find(key); it != mSelections.end())
        return it->second.get();
    PreprocessDataSelection* pPrevious = GetInternalDataSelectedLocalIndex(iLocal - 1);
    const auto& definition = GetChain()[static_cast<std::size_t>(iLocal - 1)];
    switch (definition.meFilterType) {
    case SpectralFilterDefines::Derivative:
    case SpectralFilterDefines::SavitzkyGolay: {
        auto pSelection = std::make_shared<PreprocessDataSelection>(*pPrevious);
        pSelection->RemoveVariables(
            DerivateModel::GetEdgeEffectsColumns(pPrevious->mX, definition.miSubModelPoints, pPrevious->mX.Size()));
        mSelections[key] = pSelection;
        return pSelection.get();
    }
    case SpectralFilterDefines::Plugin: {
        // The definitions are the list's own; the plug-in is built once and kept in its definition.
        auto& rDefinition = const_cast<SpectralFilterDefines&>(definition);
        const auto pPlugin = rDefinition.CreatePluginTransform(LockProject(), *this, *GetContainer(), nullptr);
        if (!pPlugin->TransformsToNewVariables())
            return pPrevious;
        NCDataMatrix<float> X0, Y0;
        TransformData(X0, Y0, RegistryIndexOf(definition), nullptr);
        // The rows of X0 are the selected ones in selection order, also when
        // the list names every row of the container or none.
        X0 =
            pPlugin->Transform(&X0, SelectedObservations(*GetContainer(), mpList->mDataSelection.mObs), false, nullptr);
        auto pSelection = std::make_shared<PreprocessDataSelection>();
        pSelection->Allocate(X0.SizeColumns(), pPrevious->mY.Size(), X0.SizeRows());
        pSelection->mObs = pPrevious->mObs;
        pSelection->mY = pPrevious->mY;
        for (int c = 1; c <= X0.SizeColumns(); ++c)
            pSelection->mX(c) = c;
        mSelections[key] = pSelection;
        return pSelection.get();
    }
    case SpectralFilterDefines::WCS: {
        // The kept coefficients become the variables 1..k.
        const int k = CompressedCount(definition);
        auto pSelection = std::make_shared<PreprocessDataSelection>();
        pSelection->Allocate(k, pPrevious->mY.Size(), pPrevious->mObs.Size());
        pSelection->mObs = pPrevious->mObs;
        pSelection->mY = pPrevious->mY;
        for (int c = 1; c <= k; ++c)
            pSelection->mX(c) = c;
        mSelections[key] = pSelection;
        return pSelection.get();
    }
    default:
        return pPrevious;
    }
}

void FilterDataSourceAdapter::GetReducedXMatrix(NCDataMatrix<float>& X) const
{
    const auto pContainer = GetContainer();
    X = pContainer->GetData(false, nullptr);
    const auto& selection = mpList->mDataSelection;
    CheckPositions(selection.mObs, X.SizeRows());
    CheckPositions(selection.mX, X.SizeColumns());
    if (selection.mObs.Size() > 0)
        X.ReduceRows(selection.mObs.begin(), selection.mObs.end());
    if (selection.mX.Size() > 0)
        X.ReduceColumns(selection.mX);
}

void FilterDataSourceAdapter::GetReducedYMatrix(NCDataMatrix<float>& Y) const
{
    const auto& selection = mpList->mDataSelection;
    if (selection.mY.Size() == 0) {
        Y = NCDataMatrix<float>();
        return;
    }
    const auto pContainer = GetContainer();
    Y = pContainer->GetData(false, nullptr);
    CheckPositions(selection.mObs, Y.SizeRows());
    CheckPositions(selection.mY, Y.SizeColumns());
    if (selection.mObs.Size() > 0)
        Y.ReduceRows(selection.mObs.begin(), selection.mObs.end());
    Y.ReduceColumns(selection.mY);
}

void FilterDataSourceAdapter::TransformData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iRegistryIndex,
                                            NCProgress* pProgress) const
{
    // A filter the chain does not hold (-1) is given the selected raw data,
    // as its selection is the one before the first member.
    TransformDataLocalIndex(X, Y, GetLocalFilterIndex(GetChain(), iRegistryIndex), pProgress);
}

void FilterDataSourceAdapter::TransformDataLocalIndex(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iLocal,
                                                      NCProgress* pProgress) const
{
    if (iLocal < 1) {
        GetReducedXMatrix(X);
        GetReducedYMatrix(Y);
        return;
    }
    const auto key = static_cast<std::uint64_t>(iLocal);
    if (const auto it = mTransformedX.find(key); it != mTransformedX.end()) {
        X = it->second;
        GetReducedYMatrix(Y);
        return;
    }
    const auto& chain = GetChain();
    DV_PRECONDITION(iLocal <= static_cast<int>(chain.size()));
    // The members before the place are set up and fitted afresh: an OSC
    // member without its fitted filter is fitted on its own input here, one
    // that holds it (and a compression's calculator) is used as it is.
    auto pPrefixList = std::make_shared<SpectralFilterList>(*mpList);
    pPrefixList->mlstFilters = {SpectralFilterList::Chain(chain.begin(), chain.begin() + iLocal)};
    const auto pContainer = GetContainer();
    const auto pPrefix =
        ChainedSModel::SetupChainedFilter(pPrefixList, pContainer, 0, mstrName, LockProject(), pProgress);
    ++mnPrefixFits;
    NCDataMatrix<float> X0;
    GetReducedXMatrix(X0);
    NCDataMatrix<float> transformed =
        pPrefix->Transform(&X0, SelectedObservations(*pContainer, mpList->mDataSelection.mObs), false, nullptr);
    mTransformedX[key] = transformed;
    X = std::move(transformed);
    GetReducedYMatrix(Y);
}

std::string FilterDataSourceAdapter::GetVariableName(int iVariable, int iSeries, int iRegistryIndex,
                                                     const NCDataContainerBase& container) const
{
    const auto& chain = GetChain();
    const int L = GetLocalFilterIndex(chain, iRegistryIndex);
    // The selection holds positions among the outputs of the last member
    // before the place that makes new variables (derivatives and
    // Savitzky-Golay filters after it keep the positions).
    for (int r = L - 1; r >= 0; --r) {
        const auto& definition = chain[static_cast<std::size_t>(r)];
        if (definition.meFilterType == SpectralFilterDefines::WCS) {
            const auto* pIndex = KeptCoefficients(definition);
            const int iCoefficient =
                pIndex && iVariable >= 1 && iVariable <= pIndex->Size() ? (*pIndex)[iVariable] : iVariable;
            return WCSModel::GetVarName(iCoefficient);
        }
        if (const PluginTransform* pPlugin = NewVariablesPlugin(definition))
            return pPlugin->GetVariableName(iVariable);
    }
    return PreprocessDataSourceAdapter::GetVariableName(iVariable, iSeries, -1, container);
}

void FilterDataSourceAdapter::CheckLegalFilters() const
{
    const auto& chain = GetChain();
    std::set<int> kinds;
    for (const auto& definition : chain) {
        const int iKind = definition.meFilterType == SpectralFilterDefines::WDS ? SpectralFilterDefines::WCS
                                                                                : definition.meFilterType;
        if (!kinds.insert(iKind).second)
            throw Exception(ExceptionMessage("Only instance one of each filter type is allowed for chained filters."));
        if ((definition.meFilterType == SpectralFilterDefines::WCTS ||
             definition.meFilterType == SpectralFilterDefines::WDTS) &&
            chain.size() > 1)
            throw Exception(ExceptionMessage("Time series filters cannot be chained."));
    }
}
