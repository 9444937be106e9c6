// R pls's gasoline spectra (tests/data/spectral) filtered by a chain set up
// from definitions and written as a dataset of a project: shared by the
// project tests and the program that writes the C host's project file, so
// it holds no test framework.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/model/OnionModel.h"
#include "nc/project/Project.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace GasolineChain
{
using D = SpectralFilterDefines;

// The rows of a whitespace-separated file of tests/data/spectral.
inline std::vector<std::vector<float>> ReadRows(const std::string& strName)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/spectral/" + strName);
    std::vector<std::vector<float>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<float> row;
        double v = 0;
        while (ls >> v)
            row.push_back(static_cast<float>(v));
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

inline D Window(D::EFilterType eType, int iPoints)
{
    D d(eType);
    d.SetSubModelPoints(iPoints);
    return d;
}

// [SNV, Savitzky-Golay quadratic 11, first derivative quadratic 11].
inline SpectralFilterList::Chain SnvSmoothDerivative()
{
    return {D(D::SNV), Window(D::SavitzkyGolay, 11), Window(D::Derivative, 11)};
}

// The chain fitted on rows 1..nRows and columns 1..nCols of dataset
// iSource (1 unless given) and written as a dataset named strName; its
// number (the filter in *ppFilter). beforeWriting sees the fitted filter
// before the dataset is written; pProgress (may be null) is the progress of
// the writing.
inline int WriteFiltered(const std::shared_ptr<DatasetProjectServices>& pProject, const std::string& strName, int nCols,
                         int nRows, const SpectralFilterList::Chain& chain,
                         std::shared_ptr<SpectralModel>* ppFilter = nullptr,
                         const std::function<void(const SpectralModel&)>& beforeWriting = {},
                         NCProgress* pProgress = nullptr, int iSource = 1)
{
    auto pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{iSource}, std::set<int>{});
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mDataSelection.Allocate(nCols, 0, nRows);
    for (int c = 1; c <= nCols; ++c)
        pList->mDataSelection.mX(c) = c;
    for (int r = 1; r <= nRows; ++r)
        pList->mDataSelection.mObs(r) = r;
    pList->mvecXDatasets = {iSource};
    pList->mlstFilters = {chain};
    auto pFilter = ChainedSModel::SetupChainedFilter(pList, pContainer, 0, strName, pProject, nullptr);
    if (ppFilter)
        *ppFilter = pFilter;
    if (!pFilter)
        return -1;
    if (beforeWriting)
        beforeWriting(*pFilter);
    FilterDataSourceAdapter adapter(pContainer, pList, 0, strName, pProject);
    SpectralProject creator(pContainer);
    return creator.CreateSpectralDataset(strName.c_str(), pProject, &adapter, pFilter, {iSource}, pProgress);
}
// The one selection of a filter of its own: the columns and rows every
// place of the filter sees.
class SelectionAdapter : public PreprocessDataSourceAdapter
{
public:
    explicit SelectionAdapter(const PreprocessDataSelection& selection) : mSelection(selection) {}
    PreprocessDataSelection* GetDataSelected(int) override { return &mSelection; }
    void TransformData(NCDataMatrix<float>&, NCDataMatrix<float>&, int, NCProgress*) const override {}

private:
    PreprocessDataSelection mSelection;
};

// A filter fitted elsewhere run over columns iFirst..iLast of rows
// 1..nRows of dataset 1 and written as a dataset; its number.
inline int WriteSelected(const std::shared_ptr<DatasetProjectServices>& pProject, const std::string& strName,
                         const std::shared_ptr<SpectralModel>& pFilter, int iFirst, int iLast, int nRows)
{
    auto pContainer = std::make_shared<FullCompoundDataset>(pProject, std::vector<int>{1}, std::set<int>{});
    PreprocessDataSelection selection;
    selection.Allocate(iLast - iFirst + 1, 0, nRows);
    for (int c = 1; c <= selection.mX.Size(); ++c)
        selection.mX(c) = iFirst + c - 1;
    for (int r = 1; r <= nRows; ++r)
        selection.mObs(r) = r;
    SelectionAdapter adapter(selection);
    SpectralProject creator(pContainer);
    return creator.CreateSpectralDataset(strName.c_str(), pProject, &adapter, pFilter, {1}, nullptr);
}

// Columns iFirst..iLast of rows 1..nRows compressed by the default wavelet
// (db2, mean detrending, padding) keeping the coefficients at the positions
// given, as a chain of one filter written as a dataset; its number (the
// compression in *ppWCS).
inline int WriteCompressed(const std::shared_ptr<DatasetProjectServices>& pProject, const std::string& strName,
                           int iFirst, int iLast, const std::vector<int>& kept, int nRows,
                           std::shared_ptr<WCSModel>* ppWCS)
{
    NCIntVector index(static_cast<int>(kept.size()));
    for (int k = 1; k <= index.Size(); ++k)
        index(k) = kept[static_cast<size_t>(k - 1)];
    const WaveletOptions options;
    auto pWCS = WCSModel::Create(pProject, iLast - iFirst + 1, &index, nullptr, &options, nullptr, nullptr, -99.0);
    *ppWCS = pWCS;
    return WriteSelected(pProject, strName, ChainedSModel::Create(pProject, ChainedSModel::Members{pWCS}, {1}), iFirst,
                         iLast, nRows);
}

// The columns iFirst..iLast of a filtered dataset that a model takes.
struct FilteredColumns
{
    int iDataSet;
    int iFirst;
    int iLast;
};

// Model 1: PLS of the variable uY on the given columns of filtered
// datasets, over those datasets and dataset 1 and rows 1..nRows, with
// nComponents components. The failed step, or an empty text.
inline std::string FitModel(NCProject& project, const std::vector<FilteredColumns>& blocks, unsigned int uY, int nRows,
                            int nComponents)
{
    std::set<unsigned int> kept;
    std::vector<int> datasets;
    for (const FilteredColumns& b : blocks) {
        const auto pFiltered = project.GetDataSet(b.iDataSet);
        if (!pFiltered)
            return "the filtered dataset cannot be read";
        for (int c = b.iFirst; c <= b.iLast; ++c)
            kept.insert(pFiltered->GetVarID(c));
        datasets.push_back(b.iDataSet);
    }
    datasets.push_back(1);
    auto pTable = std::make_shared<FullCompoundDataset>(project.GetSelf(), datasets, std::set<int>{});
    auto pWorkset = WorksetSpec::Create(pTable, &project.GetProjectOptions());
    pWorkset->MakeDefaultWorkset(true);
    for (int k = pWorkset->SizeTerms(); k >= 1; --k) {
        const unsigned int id = pWorkset->GetModelTerm(k)->GetMotherVariables()[1];
        if (id == uY)
            pWorkset->SetBlock(k, BlockE::Y);
        else if (!kept.count(id) && !pWorkset->RemoveTerm(k))
            return "a term cannot be removed";
    }
    if (pWorkset->SizeTerms() != static_cast<int>(kept.size()) + 1)
        return "the workset has " + std::to_string(pWorkset->SizeTerms()) + " terms";
    NCIntVector rows(nRows);
    for (int r = 1; r <= nRows; ++r)
        rows(r) = r;
    pWorkset->SetObservations(&rows);
    pWorkset->SetModelNumber(1);
    std::shared_ptr<PSData> pData;
    const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
    if (!pPipe || !project.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                       static_cast<unsigned int>(ModelTypeE::PLS), false, 0))
        return "the workset cannot be stored";
    auto pModel = std::dynamic_pointer_cast<OnionModel>(project.GetModel(1));
    if (!pModel)
        return "the model cannot be loaded";
    for (int a = 0; a < nComponents; ++a)
        if (!pModel->NextComponent(nullptr, true, true))
            return "a component cannot be fitted";
    project.ComponentsChanged(1);
    return {};
}

// The same on the columns iFirst..iLast of one filtered dataset.
inline std::string FitModel(NCProject& project, int iFiltered, int iFirst, int iLast, unsigned int uY, int nRows,
                            int nComponents)
{
    return FitModel(project, {{iFiltered, iFirst, iLast}}, uY, nRows, nComponents);
}
} // namespace GasolineChain
