// A project in memory over scikit-learn's linnerud data (Chins, Situps,
// Jumps, Weight, Waist and Pulse, 20 observations) with three models:
//  1: a multiblock model fitted by the library: block 1 "Exercise" (Chins,
//     Situps, Jumps) and block 2 "Body%s" (Weight, Waist, Pulse);
//  2: a multiblock model of the same blocks less Jumps (a term in no block),
//     whose block records are the reference records of tests/data/moca/
//     records.txt (written by tests/fixtures/moca/gen_moca_references.py)
//     read into the model the project holds;
//  3: a PCA model of all six variables.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/OnionModel.h"
#include "nc/project/BuiltInModelClasses.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"
#include "submodules/nc-lib/nc/model/StreamEdit.h"

namespace ProjectTest
{
// Tagged rows: each line a tag and its numbers; a tag may repeat (one row
// per line).
struct TaggedRows
{
    std::map<std::string, std::vector<std::vector<double>>> mRows;

    explicit TaggedRows(const std::string& strFile)
    {
        std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "moca" / strFile);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream is(line);
            std::string tag;
            if (!(is >> tag))
                continue;
            std::vector<double> row;
            for (double v = 0; is >> v;)
                row.push_back(v);
            mRows[tag].push_back(std::move(row));
        }
    }
    const std::vector<std::vector<double>>& Rows(const std::string& tag) const { return mRows.at(tag); }
    const std::vector<double>& Row(const std::string& tag) const { return mRows.at(tag).at(0); }
    bool Has(const std::string& tag) const { return mRows.count(tag) != 0; }
};

struct MOCAProject
{
    static constexpr int kN = 20;
    static constexpr int kFitted = 1;
    static constexpr int kRecords = 2;
    static constexpr int kPCA = 3;

    MOCAProject() : mRef("records.txt")
    {
        RegisterBuiltInModelClasses({ModelTypeE::PCA_X, ModelTypeE::MOCA});
        mpProject = NewMemoryProject(mpSource);
        NCIntegralVector<unsigned int, 0u> ids =
            AddQuantitativeVariables(*mpProject, {"Chins", "Situps", "Jumps", "Weight", "Waist", "Pulse"});
        ObservationInfoVector rows = AddObservations(*mpProject, kN, RowName);
        const auto& data = mRef.Rows("data");
        NCDataMatrix<float> values(kN, 6);
        for (int r = 1; r <= kN; ++r)
            for (int c = 1; c <= 6; ++c)
                values(r, c,
                       static_cast<float>(data[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]));
        mpDataSet =
            NCDataSet::Create(mpProject->GetSelf(), "linnerud", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        mpProject->SaveDataSet(mpDataSet);
        mpContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});

        mFitted = SaveMultiblock(kFitted, {1, 1, 1, 2, 2, 2});
        if (mFitted) {
            mFitted->LoadWSData();
            mFitted->AutoFit(nullptr);
        }
        mRecords = SaveMultiblock(kRecords, {1, 1, 0, 2, 2, 2});
        if (mRecords)
            InstallRecords(*mRecords);
        SavePCA();
    }

    // The default workset (unit variance) with the X terms in the blocks
    // given (0: no block), saved as a multiblock model; the model the project
    // then holds.
    std::shared_ptr<MOCAModel> SaveMultiblock(int iModel, const std::vector<int>& blocks)
    {
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        EXPECT_EQ(pWorkset->SizeTerms(), 6);
        pWorkset->SetClassNames({"Exercise", "Body%s"});
        for (int k = 1; k <= 6; ++k) {
            const int b = blocks[static_cast<std::size_t>(k - 1)];
            if (b == 0)
                continue;
            auto* pTerm = new ModelTerm(*pWorkset->GetModelTerm(k));
            const std::set<std::int32_t> classes{b};
            pTerm->SetClasses(&classes);
            pWorkset->GetXBlock().AddModelTerm(pTerm);
        }
        pWorkset->SetModelNumber(iModel);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::MOCA, true, true, false);
        EXPECT_NE(pPipe, nullptr);
        if (!pPipe)
            return nullptr;
        EXPECT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::MOCA), false, 0));
        auto pModel = std::dynamic_pointer_cast<MOCAModel>(mpProject->GetModel(iModel));
        EXPECT_NE(pModel, nullptr);
        return pModel;
    }

    // Two block records from the reference file: joint scores, weights and
    // loadings of two joint components (block 2 takes no part in the second),
    // two unique components in block 1 and one in block 2, explained
    // variations; read into the model as its stored form, after the edit
    // (if any) of the records.
    void InstallRecords(MOCAModel& rModel, const std::function<void(std::vector<MOCA::BlockData>&)>& edit = nullptr)
    {
        rModel.LoadWSData();
        std::vector<MOCA::BlockData> records(2);
        for (int b = 1; b <= 2; ++b) {
            MOCA::BlockData& r = records[static_cast<std::size_t>(b - 1)];
            const std::string s = std::to_string(b);
            for (int c = 1; c <= 2; ++c) {
                const std::string tag = s + "_" + std::to_string(c);
                if (!mRef.Has("tj" + tag)) {
                    r.mTj.push_back(nullptr);
                    r.mPj.push_back(nullptr);
                    r.mWj.push_back(nullptr);
                    continue;
                }
                r.mTj.push_back(std::make_shared<NCDataVector<float>>(Vector(mRef.Row("tj" + tag))));
                r.mPj.push_back(std::make_shared<NCDataVector<float>>(Vector(mRef.Row("pj" + tag))));
                r.mWj.push_back(std::make_shared<NCDataVector<float>>(Vector(mRef.Row("wj" + tag))));
            }
            r.mTu = Matrix(mRef.Rows("tu" + s), true);
            r.mPu = Matrix(mRef.Rows("pu" + s), true);
            r.mWu = Matrix(mRef.Rows("wu" + s), true);
            r.mR2Xj = Vector(mRef.Row("r2xj" + s));
            r.mR2Xu = Vector(mRef.Row("r2xu" + s));
            r.mR2VXj = Matrix(mRef.Rows("r2vxj" + s), false);
            r.mR2VXu = Matrix(mRef.Rows("r2vxu" + s), false);
            r.mvecExplainedJ.assign(2, 0.0);
            r.mstrName = b == 1 ? "Exercise" : "Body%s";
        }
        if (edit)
            edit(records);
        const std::string bytes = StreamEdit::Bytes(static_cast<const UStreamBase&>(rModel));
        StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 9));
        std::ostringstream os(std::ios::binary);
        WriteToStream(records, os);
        rec.mItems[6] = StreamEdit::Item(os.str());
        std::ostringstream order(std::ios::binary);
        WriteToStream(std::vector<std::int32_t>{1, 2}, order);
        rec.mItems[8] = StreamEdit::Item(order.str());
        ASSERT_TRUE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(rModel)));
        mpProject->ComponentsChanged(rModel.GetModelNumber());
    }

    void SavePCA()
    {
        auto pWorkset = WorksetSpec::Create(mpContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        pWorkset->SetModelNumber(kPCA);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
        ASSERT_NE(pPipe, nullptr);
        ASSERT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::PCA_X), false, 0));
        mPCA = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(kPCA));
        ASSERT_NE(mPCA, nullptr);
        ASSERT_TRUE(mPCA->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(kPCA);
    }

    static NCDataVector<float> Vector(const std::vector<double>& v)
    {
        NCDataVector<float> out(static_cast<int>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            out(static_cast<int>(i) + 1, static_cast<float>(v[i]));
        return out;
    }
    // The rows as a matrix, or their transpose (one stored row per column).
    static NCDataMatrix<float> Matrix(const std::vector<std::vector<double>>& rows, bool bTransposed)
    {
        const int r = static_cast<int>(rows.size());
        const int c = r == 0 ? 0 : static_cast<int>(rows[0].size());
        NCDataMatrix<float> out(bTransposed ? c : r, bTransposed ? r : c);
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= c; ++j) {
                const float v =
                    static_cast<float>(rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
                if (bTransposed)
                    out(j, i, v);
                else
                    out(i, j, v);
            }
        return out;
    }

    TaggedRows mRef;
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
    std::shared_ptr<const FullCompoundDataset> mpContainer;
    std::shared_ptr<MOCAModel> mFitted;
    std::shared_ptr<MOCAModel> mRecords;
    std::shared_ptr<OnionModel> mPCA;
};
} // namespace ProjectTest
