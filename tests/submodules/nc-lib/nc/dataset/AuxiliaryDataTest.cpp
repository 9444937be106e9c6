#include <gtest/gtest.h>

#include <sstream>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamSourceInPlace.h"
#include "nc/dataset/AuxiliaryData.h"

namespace
{
VectorAndID Record(unsigned int id, int model, std::vector<float> values)
{
    VectorAndID r;
    r.muVarID = id;
    r.miSourceModel = model;
    r.mnNumber = static_cast<std::int16_t>(id % 100);
    r.mValues = NCDataVector<float>(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        r.mValues(static_cast<int>(i + 1), values[i]);
    return r;
}

// Records 1 (key 2), 10 and 11 (key 0), 20 and 21 (key 2), 30 (key 5).
struct Aux : ::testing::Test
{
    Aux()
    {
        data.Add(2, Record(1, 7, {1, 2, 3}));
        data.Add(0, Record(10, 7, {4, 5, 6}));
        data.Add(0, Record(11, 8, {7, -99, 9}));
        data.Add(2, Record(20, 8, {10, 11, 12}));
        data.Add(2, Record(21, 7, {13, 14, 15}));
        data.Add(5, Record(30, 7, {16, 17, 18}));
    }
    AuxiliaryData data;
};

std::vector<std::vector<float>> Rows(const NCDataMatrix<float>& m)
{
    std::vector<std::vector<float>> out;
    for (int r = 1; r <= m.SizeRows(); ++r)
        out.push_back(ToStd(m[r]));
    return out;
}
} // namespace

TEST_F(Aux, MatricesHoldTheCommonRecordsThenThoseOfTheModel)
{
    EXPECT_EQ(Rows(data.GetAuxiliaryData(0)), (std::vector<std::vector<float>>{{4, 5, 6}, {7, -99, 9}}));
    EXPECT_EQ(Rows(data.GetAuxiliaryData(2)),
              (std::vector<std::vector<float>>{{4, 5, 6}, {7, -99, 9}, {1, 2, 3}, {10, 11, 12}, {13, 14, 15}}));
    EXPECT_EQ(data.GetAuxiliaryData(2).GetNumMisVal(), 1);
    EXPECT_EQ(ToStd(data.GetAuxiliaryVarIDs(2)), (std::vector<unsigned int>{10, 11, 1, 20, 21}));
    EXPECT_EQ(ToStd(data.GetAuxiliaryVarIDs(9)), (std::vector<unsigned int>{10, 11}));
    EXPECT_EQ(AuxiliaryData().GetAuxiliaryData(0).SizeRows(), 0);
}

TEST_F(Aux, RecordsOfUnequalLengthAreCutOrPadded)
{
    data.Add(0, Record(12, 7, {1}));
    data.Add(0, Record(13, 7, {1, 2, 3, 4}));
    const auto m = data.GetAuxiliaryData(0);
    ASSERT_EQ(m.SizeColumns(), 3);
    EXPECT_EQ(ToStd(m[3]), (std::vector<float>{1, -99, -99}));
    EXPECT_EQ(ToStd(m[4]), (std::vector<float>{1, 2, 3}));
}

TEST_F(Aux, IdentifiersAreCachedUntilTheCacheIsCleared)
{
    EXPECT_EQ(data.GetAuxiliaryVarIDs(5).Size(), 3);
    EXPECT_EQ(data.SizeModel(5), 2);
    data.Add(5, Record(31, 7, {0, 0, 0}));
    data.Add(0, Record(12, 7, {0, 0, 0}));
    EXPECT_EQ(ToStd(data.GetAuxiliaryVarIDs(5)), (std::vector<unsigned int>{10, 11, 30}));
    EXPECT_EQ(data.SizeModel(5), 2);
    EXPECT_EQ(data.SizeModel(4), 3); // a first question counts anew
    data.ClearCachedData();
    EXPECT_EQ(ToStd(data.GetAuxiliaryVarIDs(5)), (std::vector<unsigned int>{10, 11, 12, 30, 31}));
    EXPECT_EQ(data.SizeModel(5), 3);
    data.Clear();
    EXPECT_EQ(data.GetAuxiliaryVarIDs(5).Size(), 0);
    EXPECT_EQ(data.Size(), 0);
}

TEST_F(Aux, LookupsByModel)
{
    EXPECT_EQ(ToStd(data.GetVarIDsFromModel(7)), (std::vector<unsigned int>{10, 1, 21, 30}));
    EXPECT_EQ(ToStd(data.GetVarIDsFromModel(8)), (std::vector<unsigned int>{11, 20}));
    EXPECT_EQ(data.GetVarIDsFromModel(9).Size(), 0);

    bool flag = false;
    short number = 0;
    int model = 0;
    ASSERT_TRUE(data.FindAuxiliaryData(2, 20, flag, number, model));
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 20);
    EXPECT_EQ(model, 8);
    EXPECT_FALSE(data.FindAuxiliaryData(2, 10, flag, number, model)); // kept under key 0
    EXPECT_FALSE(data.FindAuxiliaryData(2, 30, flag, number, model));
}

TEST_F(Aux, ReduceKeepsListedValuesAndLeavesCopiesAlone)
{
    const NCDataVector<float> before = data.GetAuxiliaryData(0)[2];
    VectorAndID shared = Record(40, 1, {1, 2, 3});
    data.Add(1, shared);
    data.Reduce(NCIntegralVector<int, -99>{3, 1, 4});
    EXPECT_EQ(Rows(data.GetAuxiliaryData(1)), (std::vector<std::vector<float>>{{6, 4, -99}, {9, 7, -99}, {3, 1, -99}}));
    EXPECT_EQ(data.GetAuxiliaryData(1).GetNumMisVal(), 3);
    EXPECT_EQ(ToStd(shared.mValues), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ToStd(before), (std::vector<float>{7, -99, 9}));
    data.Reduce(NCIntegralVector<int, -99>{2});
    EXPECT_EQ(Rows(data.GetAuxiliaryData(0)), (std::vector<std::vector<float>>{{4}, {7}}));
    EXPECT_EQ(data.GetAuxiliaryData(0).GetNumMisVal(), 0);
}

TEST_F(Aux, StreamKeepsRecordsInKeyAndInsertionOrder)
{
    std::stringstream ss;
    ss << data;
    AuxiliaryData back;
    back.Add(3, Record(99, 1, {0}));
    ss >> back;
    ASSERT_FALSE(ss.fail());
    EXPECT_EQ(back.Size(), 6);
    EXPECT_EQ(ToStd(back.GetAuxiliaryVarIDs(2)), (std::vector<unsigned int>{10, 11, 1, 20, 21}));
    EXPECT_EQ(Rows(back.GetAuxiliaryData(2)), Rows(data.GetAuxiliaryData(2)));
    bool flag = false;
    short number = 0;
    int model = 0;
    ASSERT_TRUE(back.FindAuxiliaryData(5, 30, flag, number, model));
    EXPECT_EQ(number, 30);
    EXPECT_EQ(model, 7);

    std::stringstream empty;
    empty << AuxiliaryData();
    empty >> back;
    ASSERT_FALSE(empty.fail());
    EXPECT_EQ(back.Size(), 0);
}

TEST_F(Aux, StoredLayout)
{
    VectorAndID r = Record(0xA1B2C3D4u, -5, {1});
    r.mbFlag = false;
    r.miValue = 77;
    AuxiliaryData one;
    one.Add(3, r);
    one.Add(3, Record(2, 1, {}));
    std::stringstream ss;
    ss << one;
    UStreamableData header(2, "AuxiliaryData");
    ASSERT_TRUE(header.Check(ss));
    EXPECT_EQ(header.GetUStreamVersionNumber(), 2);
    UStreamableData base(1, "USB");
    ASSERT_TRUE(base.Check(ss));
    InputStreamDirectory dir(ss);
    std::istream* in = dir.GetInput(0);
    ASSERT_NE(in, nullptr);
    std::uint32_t count = 0;
    std::int32_t key = 0;
    ASSERT_TRUE(ReadFromStream(count, *in, false) && ReadFromStream(key, *in, false));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(key, 3);
    InputStreamDirectory rec(*in);
    ASSERT_TRUE(rec.IsOpen());
    std::uint32_t id = 0;
    std::uint8_t flagBytes[2] = {1, 1};
    std::int16_t number = 0;
    std::int32_t model = 0, value = 0;
    EXPECT_TRUE(ReadFromStreamDir(id, rec, 0, true));
    ASSERT_NE(rec.GetInput(1), nullptr);
    rec.GetInput(1)->read(reinterpret_cast<char*>(flagBytes), 2);
    EXPECT_TRUE(ReadFromStreamDir(number, rec, 2, true));
    EXPECT_TRUE(ReadFromStreamDir(model, rec, 3, true));
    EXPECT_TRUE(ReadFromStreamDir(value, rec, 4, true));
    NCDataVector<float> values;
    EXPECT_TRUE(ReadFromStreamDir(values, rec, 5, true));
    EXPECT_EQ(id, 0xA1B2C3D4u);
    EXPECT_EQ(flagBytes[0], 0);
    EXPECT_EQ(flagBytes[1], 0);
    EXPECT_EQ(number, static_cast<std::int16_t>(0xA1B2C3D4u % 100));
    EXPECT_EQ(model, -5);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(ToStd(values), (std::vector<float>{1}));
    rec.Close();
    ASSERT_TRUE(ReadFromStream(key, *in, false));
    InputStreamDirectory rec2(*in);
    ASSERT_NE(rec2.GetInput(1), nullptr);
    rec2.GetInput(1)->read(reinterpret_cast<char*>(flagBytes), 2);
    EXPECT_EQ(flagBytes[0], 0xFF); // a true flag is stored as two 0xFF bytes
    EXPECT_EQ(flagBytes[1], 0xFF);
}

namespace
{
// An "AuxiliaryData" stream of the given version whose single record (key 4)
// holds only the listed record entries.
std::string HandMade(short version, const std::vector<std::uint16_t>& entries, std::uint32_t count = 1)
{
    std::ostringstream os;
    UStreamableData(version, "AuxiliaryData").Write(os);
    UStreamBase::MyStreamableData.Write(os);
    OutputStreamDirectory dir(os, 1);
    std::ostream& out = dir.GetOutput(0);
    WriteToStream(count, out);
    WriteToStream(std::int32_t{4}, out);
    {
        OutputStreamDirectory rec(out, 6);
        for (const std::uint16_t e : entries) {
            std::ostream& item = rec.GetOutput(e);
            switch (e) {
            case 0:
                WriteToStream(std::uint32_t{55}, item);
                break;
            case 1:
                WriteToStream(std::int16_t{0}, item);
                break;
            case 2:
                WriteToStream(std::int16_t{9}, item);
                break;
            case 3:
                WriteToStream(std::int32_t{12}, item);
                break;
            default:
                break;
            }
        }
        rec.Close();
    }
    dir.Close();
    return os.str();
}
} // namespace

TEST(AuxiliaryDataRead, ARecordStopsAtItsFirstAbsentEntry)
{
    AuxiliaryData data;
    std::istringstream is(HandMade(2, {0, 1, 3}));
    is >> data;
    ASSERT_FALSE(is.fail());
    bool flag = true;
    short number = 0;
    int model = 0;
    ASSERT_TRUE(data.FindAuxiliaryData(4, 55, flag, number, model));
    EXPECT_FALSE(flag);    // entry 1 was read
    EXPECT_EQ(number, -1); // entry 2 absent: it and the later members keep their defaults
    EXPECT_EQ(model, -1);
    EXPECT_EQ(data.GetAuxiliaryData(4).SizeColumns(), 0);
}

TEST(AuxiliaryDataRead, OlderVersionsAndDamagedCountsAreRefused)
{
    AuxiliaryData data;
    data.Add(1, VectorAndID());
    std::istringstream v1(HandMade(1, {0, 1, 2, 3}));
    v1 >> data;
    EXPECT_TRUE(v1.fail());
    EXPECT_EQ(data.Size(), 0); // cleared at the start of the read

    std::istringstream huge(HandMade(2, {0}, 0xFFFFFFF0u));
    huge >> data;
    EXPECT_TRUE(huge.fail());
    EXPECT_LE(data.Size(), 1);
}

TEST(AuxiliaryDataRead, LoadedFromTheProjectStream)
{
    auto project = TestProject::Make();
    EXPECT_EQ(AuxiliaryData::Load(*project), nullptr);
    auto source = std::make_unique<MemCompoundFileStreamSource>();
    source->Open();
    {
        AuxiliaryData data;
        data.Add(0, VectorAndID{});
        auto out = source->GetOStream("ncauxiliarydata");
        ASSERT_TRUE(out);
        *out << data;
    }
    project->mpSource = std::move(source);
    const auto loaded = AuxiliaryData::Load(*project);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Size(), 1);
}
