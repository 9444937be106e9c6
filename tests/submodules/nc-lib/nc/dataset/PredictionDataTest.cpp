/*
 * Exercises the logic of PredictionData through a small subclass that keeps its values in a
 * matrix. The base class reads values, IDs, name and type through the overrides, and its column
 * writes come back through SetColumn and AppendColumns, which change the matrix and log the call.
 * The tests compare digests with a reference file, parse session numbers out of names, merge
 * columns by variable ID, and check how the data type decides about a batch summary.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/PredictionData.h"
#include "utl/Precondition.h"

namespace
{
// Prediction data over an in-memory matrix; column writes go to the matrix.
class MatrixPrediction : public PredictionData
{
public:
    // Column k of values belongs to entry k of ids, both counted from one; the merge test depends
    // on this pairing.
    MatrixPrediction(DatasetProjectServices& project, NCDataMatrix<float> values,
                     NCIntegralVector<unsigned int, 0u> ids, std::string name)
        : PredictionData(project), mValues(std::move(values)), mIDs(std::move(ids)), mName(std::move(name))
    {}
    int GetNumber() const override { return 1; }
    int GetDataType() const override { return miType; }
    std::string GetName() const override { return mName; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return EmptyObservationInfoVector(); }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mShown; }
    const std::vector<int>& GetUsedVarAliases() const override { return mShown; }
    const std::string& GetVariableID(int, int) const override { return mName; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }
    // Both arguments are ignored, so the digest test works on exactly the values it put in.
    NCDataMatrix<float> DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const override { return mValues; }
    std::set<int> GetPhaseIterations() const override { return {}; }
    // No history and no lagged terms in these tests.
    float GetLaggedValue(int, const TermLagInfo&, int, int*) const override { return -99.0f; }
    // The position counts from one, and values must have no more entries than the matrix has rows.
    void SetColumn(int iPosition, const NCDataVector<float>& values) override
    {
        for (int r = 1; r <= values.Size(); ++r)
            mValues(r, iPosition, values[r]);
        setColumns.push_back(iPosition);
    }
    // One call is logged as one group of IDs, so a test can tell a single append of two columns
    // from two appends.
    void AppendColumns(const NCDataMatrix<float>& columns, const NCIntegralVector<unsigned int, 0u>& ids) override
    {
        mValues.ConcatColumns(columns);
        appended.push_back(ToStd(ids));
        // Grows the ID list by one with the new ID as fill value, which keeps it in step with the
        // columns just added.
        for (const unsigned int id : ids)
            mIDs.resize(mIDs.Size() + 1, id);
    }

    NCDataMatrix<float> mValues;
    NCIntegralVector<unsigned int, 0u> mIDs;
    std::string mName;
    // A member because the alias getters return a reference; both share it.
    std::vector<int> mShown{1};
    // Public so that a test can turn the same object into batch data.
    int miType = eRegular;
    std::vector<int> setColumns;
    std::vector<std::vector<unsigned int>> appended;
};

std::string Hex(const MD5::RawDigest& d)
{
    std::string s;
    // Two digits and the terminating zero. The width in %02x keeps leading zeros: byte 0x0a gives
    // "0a", not "a".
    char buf[3];
    for (const auto b : d.mBytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}
} // namespace

TEST(PredictionData, DigestOfTheValuesMatchesTheReference)
{
    auto project = TestProject::Make();
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "dataset" / "md5_reference.txt");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // A line holds the row and column counts, the values row by row, and the digest in hex. A
        // line starting with 2 3 therefore has six values before the digest.
        std::istringstream ls(line);
        int rows = 0, cols = 0;
        ls >> rows >> cols;
        NCDataMatrix<float> m(rows, cols, 0.0f);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                std::string v;
                ls >> v;
                m(r, c, std::stof(v));
            }
        std::string expected;
        ls >> expected;
        MatrixPrediction p(*project, m, NCIntegralVector<unsigned int, 0u>(cols), "p");
        // There is no digest until CalculateMD5 has run.
        EXPECT_EQ(p.GetDigest(), nullptr);
        p.CalculateMD5();
        ASSERT_NE(p.GetDigest(), nullptr);
        EXPECT_EQ(Hex(*p.GetDigest()), expected) << line;
        ++cases;
    }
    // Catches a shortened reference file, whose remaining lines would otherwise pass unnoticed.
    EXPECT_EQ(cases, 4);
}

TEST(PredictionData, CalibrationSessionNumber)
{
    auto project = TestProject::Make();
    // The name alone decides the result, so an empty matrix and no IDs are enough.
    auto session = [&](const std::string& name) {
        return MatrixPrediction(*project, NCDataMatrix<float>(), {}, name).GetCalibrationSessionNumber();
    };
    EXPECT_EQ(session("Pred_session_12"), 12);
    EXPECT_EQ(session("Pred_session_"), 0);
    EXPECT_EQ(session("Pred"), 0);
    // Digits without the "_session_" part do not count as a session number. A number too large for
    // int, as in the next line, throws instead of being cut down.
    EXPECT_EQ(session("Pred12"), 0);
    EXPECT_THROW(session("Pred_session_99999999999"), std::out_of_range);
}

TEST(PredictionData, MergeColumnsOverwritesKnownAndAppendsNew)
{
    auto project = TestProject::Make();
    MatrixPrediction p(*project, NCDataMatrix<float>(2, 2, 0.0f), NCIntegralVector<unsigned int, 0u>{5u, 7u}, "p");
    NCDataMatrix<float> cols(2, 2, 0.0f);
    cols(1, 1, 1.0f);
    cols(2, 1, 2.0f);
    cols(1, 2, 3.0f);
    cols(2, 2, 4.0f);
    // ID 7 is known at position 2, so the first incoming column replaces that one; ID 9 is unknown
    // and goes to the end. Row 1 thus changes from 0, 0 to 0, 1, 3.
    p.MergeColumns(cols, NCIntegralVector<unsigned int, 0u>{7u, 9u});
    EXPECT_EQ(p.setColumns, (std::vector<int>{2}));
    EXPECT_EQ(p.appended, (std::vector<std::vector<unsigned int>>{{9u}}));
    EXPECT_EQ(ToStd(p.mValues[1]), (std::vector<float>{0, 1, 3}));
    EXPECT_EQ(ToStd(p.mValues[2]), (std::vector<float>{0, 2, 4}));

    MatrixPrediction q(*project, NCDataMatrix<float>(2, 1, 0.0f), NCIntegralVector<unsigned int, 0u>{5u}, "q");
    // With no known ID among them, both columns arrive in one AppendColumns call and SetColumn is
    // not needed. Repeating an ID within one request, as with 8 and 8 below, breaks the
    // precondition.
    q.MergeColumns(cols, NCIntegralVector<unsigned int, 0u>{8u, 9u});
    EXPECT_EQ(q.appended, (std::vector<std::vector<unsigned int>>{{8u, 9u}}));
    EXPECT_THROW(q.MergeColumns(cols, NCIntegralVector<unsigned int, 0u>{8u, 8u}), PreconditionViolation);
}

TEST(PredictionData, BatchSummaryOnlyForBatchData)
{
    auto project = TestProject::Make();
    MatrixPrediction p(*project, NCDataMatrix<float>(), {}, "p");
    // Regular data answer null without an error; the same call throws once the type says batch.
    EXPECT_EQ(p.CreateBatchSummaryPredictionData(3, {-1}), nullptr);
    // Batch data whose source cannot make the batch level break the contract.
    p.miType = NCDataContainerBase::eBatch;
    EXPECT_THROW(p.CreateBatchSummaryPredictionData(3, {-1}), PreconditionViolation);
}
