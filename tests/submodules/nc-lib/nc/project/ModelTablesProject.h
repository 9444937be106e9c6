// A project in memory for the model-level tables: R pls's gasoline data
// (octane on 41 NIR wavelengths, rows 1-50 in dataset 1) with a PLS model of
// three components (model 1) and its predictions of rows 51-60, and
// scikit-learn's diabetes data (rows 1-400 in dataset 2) with a PCA model of
// three components (model 2). The references of
// tests/data/modeltables/references.txt come from
// tests/fixtures/modeltables/gen_model_tables.py.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "ProjectTestSupport.h"
#include "submodules/nc-lib/nc/workset/MatrixPrediction.h"

namespace ProjectTest
{
// The rows of a fixture table: header "id,<names>", then "<name>,<values>".
struct CsvTable
{
    // Declaring the constructor from a path suppresses the implicit default one, and Part starts
    // from an empty table.
    CsvTable() = default;
    // Header cells after the first, so mNames[c] names the value mRows[r][c]; the id column is
    // counted in neither.
    std::vector<std::string> mNames;
    std::vector<std::string> mRowNames;
    // Parallel to mRowNames: row r of the file's data is mRowNames[r] with mRows[r], both counted
    // from 0.
    std::vector<std::vector<float>> mRows;

    // Reads line by line and cuts at each comma, with no notion of quoted cells. A file that
    // cannot be opened gives no lines and leaves the table empty, so a wrong path shows only when
    // the rows are used.
    explicit CsvTable(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::string strLine;
        bool bHeader = true;
        while (std::getline(in, strLine)) {
            std::istringstream line(strLine);
            std::string strCell;
            std::vector<std::string> cells;
            while (std::getline(line, strCell, ','))
                cells.push_back(strCell);
            // A blank line yields no cells; it is passed over here because the header branch takes
            // cells.begin() + 1 and the row branch cells[0], which both need at least one cell.
            if (cells.empty())
                continue;
            if (bHeader) {
                mNames.assign(cells.begin() + 1, cells.end());
                bHeader = false;
                continue;
            }
            mRowNames.push_back(cells[0]);
            std::vector<float> row;
            // Cell 0 is the row name, so the values start at 1. std::stof throws on text that does
            // not start with a number, so a cell such as "NA" ends the load instead of becoming a
            // missing value.
            for (std::size_t c = 1; c < cells.size(); ++c)
                row.push_back(std::stof(cells[c]));
            mRows.push_back(row);
        }
    }
};

// Blocks "<name> <rows> <cols>" followed by their rows.
inline std::map<std::string, std::vector<std::vector<double>>> ReadBlocks(const std::filesystem::path& path)
{
    // Read by whitespace alone: line breaks carry no meaning, and the two counts decide where a
    // block ends. A block "x 2 3" takes the next six numbers as two rows of three, and the word
    // after them is the next name.
    std::map<std::string, std::vector<std::vector<double>>> blocks;
    std::ifstream in(path);
    std::string strName;
    while (in >> strName) {
        int nRows = 0, nCols = 0;
        in >> nRows >> nCols;
        auto& rows = blocks[strName];
        // The block gets its full size, filled with zeros, before the numbers are read into it in
        // place. A name that occurs twice keeps the later block only.
        rows.assign(static_cast<std::size_t>(nRows), std::vector<double>(static_cast<std::size_t>(nCols)));
        for (auto& row : rows)
            for (double& v : row)
                in >> v;
    }
    return blocks;
}

// Base for test fixtures: the constructor registers the model classes, makes the project, then
// adds datasets, models and predictions in that order, as each step uses the ones before. A fatal
// assertion in Fit or PredictGasoline returns from that function only, so the constructor carries
// on with the next step.
struct ModelTablesProject
{
    // Model numbers serve as keys of mModels and show up in the row names of the tables, as in
    // "M1.R2X".
    static constexpr int kPLS = 1;
    static constexpr int kPCA = 2;
    // Splits the gasoline table: rows up to this one are fitted, and the rows after it are
    // predicted in PredictGasoline.
    static constexpr int kFitted = 50;

    // Without the reference models the project holds no model: a
    // discriminant model's dummy dataset can then be made in it.
    explicit ModelTablesProject(bool bReferenceModels = true)
        : mGasoline(std::filesystem::path(KR_TEST_DATA_DIR) / "capi" / "gasoline.csv"),
          mDiabetes(std::filesystem::path(KR_TEST_DATA_DIR) / "capi" / "diabetes_pca.csv"),
          mRefs(ReadBlocks(std::filesystem::path(KR_TEST_DATA_DIR) / "modeltables" / "references.txt"))
    {
        // The factories are collected in a local map first, and only the types listed below are
        // passed on to the registry. A type without a built-in factory is skipped, since at()
        // would throw for it. This comes before the first Fit, which needs models of these types.
        std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
        ModelClassRegistry::AddBuiltInModelClasses(builtIn);
        for (const int code :
             {ModelTypeE::PCA_X, ModelTypeE::PLS, ModelTypeE::OPLS, ModelTypeE::PLS_DA, ModelTypeE::OPLS_DA})
            if (builtIn.count(static_cast<std::uint16_t>(code)))
                ModelClassRegistry::Register(static_cast<std::uint16_t>(code),
                                             builtIn.at(static_cast<std::uint16_t>(code)));
        mpProject = NewMemoryProject(mpSource);
        if (!bReferenceModels)
            return;
        mGasolineSet = AddDataSet(1, "gasoline", mGasoline, kFitted);
        mDiabetesSet = AddDataSet(2, "diabetes", mDiabetes, 400);
        // Column 1 of the table is octane, which goes to Y; the PCA model lists no column, so its
        // variables stay in X.
        Fit(kPLS, 1, ModelTypeE::PLS, {1}, 3);
        Fit(kPCA, 2, ModelTypeE::PCA_X, {}, 3);
        PredictGasoline();
    }

    // Dataset iNumber of the first nRows rows of the table.
    std::shared_ptr<NCDataSet> AddDataSet(int iNumber, const std::string& strName, const CsvTable& table, int nRows)
    {
        // Variables and observations are entered in the project under newly generated ids, and the
        // dataset then refers to its variables by those ids. The project's vectors and matrices
        // count from 1 and the table's from 0, hence the c - 1 and r - 1.
        const int K = static_cast<int>(table.mNames.size());
        NCIntegralVector<unsigned int, 0u> ids(K);
        for (int c = 1; c <= K; ++c) {
            ids(c) = mpProject->GenerateUniqueID();
            mpProject->GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(table.mNames[static_cast<std::size_t>(c - 1)], ids[c], "",
                                                           -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
        }
        ObservationInfoVector rows;
        NCDataMatrix<float> values(nRows, K);
        for (int r = 1; r <= nRows; ++r) {
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(
                    std::vector<std::string>{table.mRowNames[static_cast<std::size_t>(r - 1)]},
                    mpProject->GenerateUniqueID()),
                nullptr));
            for (int c = 1; c <= K; ++c)
                values(r, c, table.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
        }
        auto pSet = NCDataSet::Create(mpProject->GetSelf(), strName, iNumber, &values, std::move(rows), &ids, {1}, {1},
                                      nullptr);
        // Fit names its dataset by number alone, so the set has to be in the project before a
        // model is made over it.
        mpProject->SaveDataSet(pSet);
        return pSet;
    }

    // Model iModel of eType over dataset iDataSet with the listed columns in
    // Y, fitted with nComponents components (an OPLS model: one predictive
    // and nComponents orthogonal in X).
    void Fit(int iModel, int iDataSet, int eType, const std::vector<int>& yColumns, int nComponents,
             const NCIntVector* pClasses = nullptr)
    {
        // Builds a workset over the dataset, saves it as a model and fits that model. With
        // nComponents 0 the model is saved but not fitted, which the tests use for models without
        // components and before calling TryFit themselves.
        auto pContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{iDataSet}, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(pContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        // Highest first: a term moved to Y leaves the positions before it.
        std::vector<int> yDescending(yColumns.rbegin(), yColumns.rend());
        std::sort(yDescending.begin(), yDescending.end(), std::greater<int>());
        // For {1, 2}, column 2 moves first and column 1 after it. The other way round, position 2
        // would already hold the third table column when its turn came.
        for (const int k : yDescending)
            pWorkset->SetBlock(k, BlockE::Y);
        pWorkset->SetModelNumber(iModel);
        if (pClasses)
            pWorkset->SetClasses(pClasses);
        std::shared_ptr<PSData> pData;
        // Returns the pipe and fills pData from the workset as it stands, so the Y block, the
        // model number and the classes are set before this call. Both results go to SaveWorkSet
        // below.
        const auto pPipe = pWorkset->GetPipe(&pData, 0, eType, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(eType), false, 0));
        // The project keeps its models only while someone holds them.
        const auto pHeld = mpProject->GetModel(iModel);
        // Kept before fitting starts. A later Fit under the same number replaces the entry and
        // gives up this hold on the earlier model.
        mModels[iModel] = pHeld;
        // The model's class decides how it is fitted: an O2PLS model takes its components in one
        // TryFit call, while the others add them one by one.
        if (auto pO2PLS = std::dynamic_pointer_cast<NCO2PLSModel>(pHeld)) {
            // One predictive component and nComponents orthogonal in X.
            if (nComponents > 0) {
                ASSERT_TRUE(pO2PLS->TryFit(nullptr, 1, nComponents, 0, 0, 0));
            }
        } else {
            auto pModel = std::dynamic_pointer_cast<OnionModel>(pHeld);
            ASSERT_NE(pModel, nullptr);
            // Three components mean three calls, each adding to the ones before. A component that
            // cannot be computed ends Fit here, so ComponentsChanged is not reached.
            for (int a = 1; a <= nComponents; ++a)
                ASSERT_TRUE(pModel->NextComponent(nullptr, true, true));
        }
        // Told once, after the last component is in, and also when none was asked for.
        mpProject->ComponentsChanged(iModel);
    }

    // Rows 51-60 of gasoline, octane included, predicted by the PLS model.
    void PredictGasoline()
    {
        const int K = static_cast<int>(mGasoline.mNames.size());
        // With 60 rows in the table and 50 fitted, n is 10.
        const int n = static_cast<int>(mGasoline.mRows.size()) - kFitted;
        NCDataMatrix<float> values(n, K);
        ObservationInfoVector rows;
        for (int r = 1; r <= n; ++r) {
            // For r = 1 this is 50, the 0-based index of the table's row 51.
            const std::size_t src = static_cast<std::size_t>(kFitted + r - 1);
            for (int c = 1; c <= K; ++c)
                values(r, c, mGasoline.mRows[src][static_cast<std::size_t>(c - 1)]);
            rows.push_back(mpProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{mGasoline.mRowNames[src]},
                                                  mpProject->GenerateUniqueID()),
                nullptr));
        }
        // The new rows carry the variable ids of the fitted dataset, which ties their columns to
        // the model's variables; mGasolineSet must therefore exist by now.
        PipeTest::MatrixPrediction data(*mpProject, values, mGasolineSet->GetVarIDs(), rows);
        auto p = mpProject->GetPredictions(kPLS, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
        ASSERT_NE(p, nullptr);
        // Set only after the check above, so it stays null when the prediction fails.
        mpGasolineNew = p;
    }

    // Rows of a table predicted by a model: the values of the listed table
    // columns by the variables given, every row keeping its class.
    std::shared_ptr<const NCPredictions> PredictRows(int iModel, const CsvTable& table, const std::vector<int>& rows,
                                                     const std::vector<int>& columns,
                                                     const NCIntegralVector<unsigned int, 0u>& ids,
                                                     const std::vector<int>& classes)
    {
        // Rows and columns are 1-based table positions. The ids run parallel to columns, and
        // classes is either empty or parallel to rows.
        NCDataMatrix<float> values(static_cast<int>(rows.size()), static_cast<int>(columns.size()));
        ObservationInfoVector infos;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t src = static_cast<std::size_t>(rows[r] - 1);
            for (std::size_t c = 0; c < columns.size(); ++c)
                values(static_cast<int>(r + 1), static_cast<int>(c + 1),
                       table.mRows[src][static_cast<std::size_t>(columns[c] - 1)]);
            // The prefix sets the new observation's name apart from the fitted one of the same
            // table row: "7" becomes "p7".
            auto pInfo = std::make_unique<ObservationInfo>(std::vector<std::string>{'p' + table.mRowNames[src]},
                                                           mpProject->GenerateUniqueID());
            // Without a class list the row gets class 0.
            pInfo->SetObsInteger(classes.empty() ? 0 : classes[r]);
            infos.push_back(mpProject->GetObservations().Add(std::move(pInfo), nullptr));
        }
        PipeTest::MatrixPrediction data(*mpProject, values, ids, infos);
        return mpProject->GetPredictions(iModel, data, std::numeric_limits<float>::lowest(), TriState::No, nullptr);
    }

    // First row of the named block. An unknown name or a block without rows throws
    // std::out_of_range, so a misspelt reference cannot pass as an empty one.
    const std::vector<double>& Ref(const std::string& strName) const { return mRefs.at(strName).at(0); }

    // The first nRows rows of a table, with the columns listed (1-based).
    static CsvTable Part(const CsvTable& table, int nRows, const std::vector<int>& columns)
    {
        // Columns come out in the order listed, so {3, 1} puts the third column first, and a
        // repeated number repeats its column. The table must have at least nRows rows, as the
        // indexing is not checked.
        CsvTable part;
        for (const int c : columns)
            part.mNames.push_back(table.mNames[static_cast<std::size_t>(c - 1)]);
        for (int r = 0; r < nRows; ++r) {
            part.mRowNames.push_back(table.mRowNames[static_cast<std::size_t>(r)]);
            std::vector<float> row;
            for (const int c : columns)
                row.push_back(table.mRows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c - 1)]);
            part.mRows.push_back(row);
        }
        return part;
    }

    CsvTable mGasoline, mDiabetes;
    std::map<std::string, std::vector<std::vector<double>>> mRefs;
    // Members are destroyed in reverse order of declaration: the models, predictions and datasets
    // held here are released before the project, and the project before its source.
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mGasolineSet, mDiabetesSet;
    std::shared_ptr<const NCPredictions> mpGasolineNew;
    // By model number. These pointers keep the models alive between calls, so code that looks one
    // up by number finds the fitted object.
    std::map<int, std::shared_ptr<ModelBase>> mModels;
};
} // namespace ProjectTest
