// What the tests of the aligned contribution functions share: the exchange
// vectors of a call (owned by the test, released with it), the batch
// indexes of named cows, the reference values of a fixture file of
// tests/fixtures/contribbatch and the one result vector of the last table.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CInterface/KRBatch.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"

namespace aligned_points
{
using Values = std::vector<double>;

// Lines "name,v1,...,vn" by name; the line "# cows A B C" gives the cows.
inline std::map<std::string, Values> ReadReferences(const std::string& strFile, std::string& rCows)
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/../fixtures/contribbatch/" + strFile);
    // Does not stop the reading: a file that cannot be opened fails the test and gives an empty
    // map.
    EXPECT_TRUE(in.good()) << strFile;
    std::map<std::string, Values> refs;
    std::string strLine;
    while (std::getline(in, strLine)) {
        if (strLine.rfind("# cows ", 0) == 0) {
            // The prefix is 7 characters long, so "# cows A B" gives "A B".
            rCows = strLine.substr(7);
            continue;
        }
        // "k,1.5,2" becomes refs["k"] = {1.5, 2}. A cell that is no number makes std::stod throw,
        // and a repeated name keeps its last line.
        std::stringstream line(strLine);
        std::string strName, strCell;
        std::getline(line, strName, ',');
        Values v;
        while (std::getline(line, strCell, ','))
            v.push_back(std::stod(strCell));
        refs[strName] = v;
    }
    return refs;
}

// Base for test fixtures, usable only by deriving from it. It cannot be copied, since two copies
// would release the same handles.
class Arguments
{
protected:
    Arguments() = default;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Runs before the members are destroyed, so the pointers in mFloats and mInts still lead to
    // live handles.
    ~Arguments() { ReleaseArguments(); }

    // Clears the vectors through mFloats and mInts and not through the owning lists, which also
    // hold stale handles that were released already.
    void ReleaseArguments()
    {
        for (auto* p : mFloats)
            KR_ClearFloatVector(p);
        for (auto* p : mInts)
            KR_ClearIntVector(p);
        KR_ClearVectorData(&mhTable);
    }

    // The references of the fixture file and the batch indexes of its cows
    // in the model.
    void ReadReferencesFor(KR_Model hModel, const std::string& strFile)
    {
        std::string strCows;
        mRefs = ReadReferences(strFile, strCows);
        std::istringstream cows(strCows);
        std::string strCow;
        while (cows >> strCow)
            mIndexOf[strCow] = BatchIndex(hModel, strCow);
    }

    // Searches by name from index 1, the first batch. An unknown name fails the test and gives 0,
    // which is no batch index.
    static int BatchIndex(KR_Model hModel, const std::string& strName)
    {
        int n = 0;
        EXPECT_EQ(KR_GetModelNumberOfBatches(hModel, &n), KR_OK);
        for (int i = 1; i <= n; ++i) {
            char sz[64] = {};
            EXPECT_EQ(KR_GetModelBatchName(hModel, i, sz, sizeof sz), KR_OK);
            if (strName == sz)
                return i;
        }
        ADD_FAILURE() << "no batch " << strName;
        return 0;
    }

    KR_FloatVector* Floats(const std::vector<float>& values)
    {
        auto* p = new KR_FloatVector(nullptr);
        // The owning list keeps the handle at a fixed address for the life of the test, while
        // mFloats marks it for clearing.
        mOwnedFloats.emplace_back(p);
        mFloats.push_back(p);
        EXPECT_EQ(KR_InitFloatVector(p, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInFloatVector(*p, static_cast<int>(i) + 1, values[i]), KR_OK);
        return p;
    }
    KR_IntVector* Ints(const std::vector<int>& values)
    {
        auto* p = new KR_IntVector(nullptr);
        mOwnedInts.emplace_back(p);
        mInts.push_back(p);
        EXPECT_EQ(KR_InitIntVector(p, static_cast<int>(values.size())), KR_OK);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(KR_SetDataInIntVector(*p, static_cast<int>(i) + 1, values[i]), KR_OK);
        return p;
    }
    // The address of a handle that was a vector and has been released.
    template <class Handle, class Init, class Clear>
    static Handle* Stale(std::vector<std::unique_ptr<Handle>>& rOwned, Init init, Clear clear)
    {
        // The handle value is copied before the clearing, so *p keeps the value of a vector that
        // is gone. It goes into the owning list only, so ReleaseArguments does not clear it a
        // second time.
        auto* p = new Handle(nullptr);
        rOwned.emplace_back(p);
        Handle hGone = nullptr;
        EXPECT_EQ(init(&hGone, 1), KR_OK);
        *p = hGone;
        EXPECT_EQ(clear(&hGone), KR_OK);
        return p;
    }
    KR_FloatVector* StaleFloats() { return Stale(mOwnedFloats, KR_InitFloatVector, KR_ClearFloatVector); }
    KR_IntVector* StaleInts() { return Stale(mOwnedInts, KR_InitIntVector, KR_ClearIntVector); }
    // Batch indexes of cows by name.
    KR_IntVector* Cows(const std::vector<std::string>& names)
    {
        // ReadReferencesFor must have run first: a cow missing from the "# cows" line makes at()
        // throw. The order of the names is kept.
        std::vector<int> v;
        for (const auto& s : names)
            v.push_back(mIndexOf.at(s));
        return Ints(v);
    }

    // First column of the result table, one value per row. Inside the class this name hides the
    // Values type of the namespace, which is why that type is written with aligned_points:: below.
    std::vector<float> Values() const
    {
        const capi_test::TableView t = capi_test::ReadTable(mhTable);
        std::vector<float> v;
        for (const auto& row : t.mValues)
            v.push_back(row.at(0));
        return v;
    }
    std::string Name() const { return capi_test::ReadTable(mhTable).mColumnNames.at(0); }

    void ExpectReference(const std::string& strKey) const
    {
        const std::vector<float> v = Values();
        const aligned_points::Values& ref = mRefs.at(strKey);
        // Stops here when the sizes differ, as the loop would otherwise read past the end of the
        // references.
        ASSERT_EQ(v.size(), ref.size()) << strKey;
        // The tolerance is absolute near zero and relative for large values: 0.0002 for a
        // reference of 0 and about 0.01 for one of 50.
        for (std::size_t k = 0; k < v.size(); ++k)
            EXPECT_NEAR(v[k], ref[k], 2e-4 * (1.0 + std::fabs(ref[k]))) << strKey << " variable " << k + 1;
    }

    // Holds the result table of the function under test, which ReleaseArguments clears together
    // with the arguments.
    KR_VectorData mhTable = nullptr;
    std::map<std::string, aligned_points::Values> mRefs;
    std::map<std::string, int> mIndexOf;

private:
    std::vector<std::unique_ptr<KR_FloatVector>> mOwnedFloats;
    std::vector<std::unique_ptr<KR_IntVector>> mOwnedInts;
    std::vector<KR_FloatVector*> mFloats;
    std::vector<KR_IntVector*> mInts;
};
} // namespace aligned_points
