// Stream records "NCIV", "BoolVector", "NCDV" and "NCDM": written byte for
// byte as laid out (compared with records built here from the stream
// primitives), read back, and damaged records rejected cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "ContainerTestUtil.h"
#include "dvstream/BinaryIO.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/UStream.h"
#include "nc/mat/BoolVector.h"
#include "nc/mat/DataMatrix.h"
#include "utl/Precondition.h"

using ctest::CountsExact;
using ctest::FV;
using ctest::Mat;
using ctest::Values;

namespace
{
// Record builders write in place: directory offsets are stream positions,
// so a nested record must be written where it stands in the stream.
using Writer = std::function<void(std::ostream&)>;

Writer Header(const char* tag, short version)
{
    return [tag, version](std::ostream& os) { UStreamableData(version, tag).Write(os); };
}

const Writer kRoot = Header("USB", 1);

std::string Bytes(const std::vector<Writer>& parts)
{
    std::ostringstream os;
    for (const auto& w : parts)
        w(os);
    return os.str();
}

std::string Write(const UStreamBase& o)
{
    std::ostringstream os;
    os << o;
    EXPECT_TRUE(os.good());
    return os.str();
}

template <typename T>
bool Read(const std::string& bytes, T& o)
{
    std::istringstream is(bytes);
    is >> o;
    return !is.fail();
}

// A directory of items, each written by its own function.
Writer Directory(std::uint16_t nItems, std::vector<std::pair<std::uint16_t, Writer>> items)
{
    return [nItems, items](std::ostream& os) {
        OutputStreamDirectory dir(os, nItems);
        for (const auto& [id, f] : items)
            f(dir.GetOutput(id));
        dir.Close();
    };
}

Writer Int(std::int32_t v)
{
    return [v](std::ostream& os) { WriteFourBytes(&v, 1, os); };
}

Writer Seq(std::vector<Writer> parts)
{
    return [parts](std::ostream& os) {
        for (const auto& w : parts)
            w(os);
    };
}

Writer IntVectorRecord(std::vector<std::int32_t> values, short version = 4)
{
    return Seq({Header("NCIV", version), kRoot, Directory(1, {{0, [values](std::ostream& os) {
                                                                   const auto n =
                                                                       static_cast<std::int32_t>(values.size());
                                                                   WriteFourBytes(&n, 1, os);
                                                                   WriteFourBytes(values.data(), n, os);
                                                               }}})});
}

Writer FloatVectorRecord(std::int32_t n, std::int32_t mis, std::vector<float> values, short version = 4)
{
    std::vector<std::pair<std::uint16_t, Writer>> items{{0, Int(n)}, {1, Int(mis)}};
    if (!values.empty())
        items.push_back(
            {2, [values](std::ostream& os) { WriteArray(values.data(), static_cast<int>(values.size()), 4, os); }});
    return Seq({Header("NCDV", version), kRoot, Directory(3, items)});
}

std::string Record(const Writer& w)
{
    return Bytes({w});
}

// A record of a retired version fails the reading class's own check: the
// integral and boolean vectors report the sentence, the float vector and
// matrix the negated sentence as their condition.
const std::string kConverted = "The dkp should have been converted";
const std::string kConvertedCondition = "!\"The dkp should have been converted\"";
const std::string kIntegralVectorSource = "submodules/nc-lib/nc/mat/IntegralVector";
const std::string kBoolVectorSource = "submodules/nc-lib/nc/mat/BoolVector";
const std::string kDataVectorSource = "submodules/nc-lib/nc/mat/DataVector";
const std::string kDataMatrixSource = "submodules/nc-lib/nc/mat/DataMatrix";

void ExpectRetired(const std::function<void()>& read, const std::string& strCondition, const std::string& strSource)
{
    try {
        read();
        ADD_FAILURE() << "a retired version was read";
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), strCondition);
        EXPECT_EQ(e.Source(), strSource);
    }
}
} // namespace

TEST(ContainerStreams, IntegralVectorBytes)
{
    NCIntVector v{7, -99, 1 << 20};
    EXPECT_EQ(Write(v), Record(IntVectorRecord({7, -99, 1 << 20})));
    EXPECT_EQ(Write(NCIntVector()), Record(IntVectorRecord({})));
    NCIntVector r;
    ASSERT_TRUE(Read(Write(v), r));
    EXPECT_EQ(r.Size(), 3);
    EXPECT_EQ(r.Capacity(), 3);
    EXPECT_EQ(r[3], 1 << 20);
    NCIntVector e{1};
    ASSERT_TRUE(Read(Write(NCIntVector()), e));
    EXPECT_EQ(e.Size(), 0);
    EXPECT_EQ(e.Capacity(), 0);
    EXPECT_EQ(e.GetBuffer(), nullptr);

    NCIntegralVector<unsigned int, 0u> u{0xffffffffu, 2u};
    NCIntegralVector<unsigned int, 0u> ur;
    ASSERT_TRUE(Read(Write(u), ur));
    EXPECT_EQ(ur[1], 0xffffffffu);
}

TEST(ContainerStreams, BoolVectorBytes)
{
    BoolVector b(3, false);
    b(2) = true;
    const Writer body = Seq({Header("NCIV", 4), kRoot,
                             Directory(1, {{0,
                                            [](std::ostream& os) {
                                                const std::int32_t n = 3;
                                                WriteFourBytes(&n, 1, os);
                                                const char bytes[] = {0, 1, 0};
                                                WriteBytes(bytes, 3, os);
                                            }}}),
                             Directory(0, {})});
    const std::string expected = Bytes({Header("BoolVector", 3), body});
    EXPECT_EQ(Write(b), expected);
    BoolVector r;
    ASSERT_TRUE(Read(expected, r));
    ASSERT_EQ(r.Size(), 3);
    EXPECT_FALSE(r[1]);
    EXPECT_TRUE(r[2]);
    ExpectRetired([&] { Read(Bytes({Header("BoolVector", 2), body}), r); }, kConverted, kBoolVectorSource);
    EXPECT_FALSE(Read(Bytes({Header("BoolVector", 4), body}), r));
}

TEST(ContainerStreams, FloatVectorBytes)
{
    const NCDataVector<float> v = FV({1.5f, -99, 2});
    EXPECT_EQ(Write(v), Record(FloatVectorRecord(3, 1, {1.5f, -99, 2})));
    EXPECT_EQ(Write(NCDataVector<float>()), Record(FloatVectorRecord(0, 0, {})));
    NCDataVector<float> r = FV({9});
    ASSERT_TRUE(Read(Write(v), r));
    EXPECT_EQ(Values(r), (std::vector<float>{1.5f, -99, 2}));
    EXPECT_EQ(r.Capacity(), 3);
    EXPECT_EQ(r.GetNumMisVal(), 1);
    ASSERT_TRUE(Read(Write(NCDataVector<float>()), r));
    EXPECT_EQ(r.Size(), 0);
    EXPECT_EQ(r.GetBuffer(), nullptr);

    NCDataVector<double> d(2, 0.25);
    NCDataVector<double> dr;
    ASSERT_TRUE(Read(Write(d), dr));
    EXPECT_EQ(dr[2], 0.25);
    // The element width is not recorded: a double record does not read as
    // the same floats.
    NCDataVector<float> fr;
    const bool bRead = Read(Write(d), fr);
    EXPECT_TRUE(!bRead || fr.Size() != 2 || fr[1] != 0.25f);
}

TEST(ContainerStreams, StartWriteOncePerPass)
{
    NCDataVector<float> v = FV({1});
    std::ostringstream os;
    EXPECT_TRUE(v.UStreamableStartWrite(os));
    const auto once = os.str().size();
    EXPECT_TRUE(v.UStreamableStartWrite(os));
    EXPECT_EQ(os.str().size(), once);
    v.UStreamableReset();
    EXPECT_TRUE(v.UStreamableStartWrite(os));
    EXPECT_EQ(os.str().size(), 2 * once);
}

// Damaged vector records: each read fails cleanly and leaves an empty vector.
TEST(ContainerStreams, DamagedVectorRecords)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"newer version", Record(FloatVectorRecord(1, 0, {1.f}, 5))},
        {"no count item", Bytes({Header("NCDV", 4), kRoot, Directory(3, {{1, Int(0)}})})},
        {"negative count", Record(FloatVectorRecord(-3, 0, {}))},
        {"count beyond the data", Record(FloatVectorRecord(1000000, 0, {1.f, 2.f}))},
        {"huge count", Record(FloatVectorRecord(std::numeric_limits<std::int32_t>::max(), 0, {1.f}))},
        {"no values item", Record(FloatVectorRecord(2, 0, {}))},
        {"truncated", Record(FloatVectorRecord(2, 0, {1.f, 2.f})).substr(0, 20)},
        // Refused at the header, before the record's reader runs.
        {"wrong tag", Bytes({Header("NCDX", 4), kRoot, Directory(3, {{0, Int(0)}, {1, Int(0)}})})},
        {"a matrix record", Write(Mat<float>({{1, 2}}))},
        {"no record", ""},
        {"header cut short", Record(FloatVectorRecord(1, 0, {1.f})).substr(0, 3)},
    };
    for (const auto& [name, bytes] : cases) {
        NCDataVector<float> v = FV({1, 2});
        const NCDataVector<float> share = v;
        EXPECT_FALSE(Read(bytes, v)) << name;
        EXPECT_EQ(v.Size(), 0) << name;
        EXPECT_EQ(v.GetBuffer(), nullptr) << name;
        EXPECT_TRUE(CountsExact(v)) << name;
        // A vector that shared the values keeps them.
        EXPECT_EQ(Values(share), (std::vector<float>{1, 2})) << name;
    }
    // A stored missing count that disagrees with the values is corrected.
    NCDataVector<float> v;
    ASSERT_TRUE(Read(Record(FloatVectorRecord(2, 0, {-99.f, 3.f})), v));
    EXPECT_EQ(v.GetNumMisVal(), 1);
    // Records of earlier releases must have been converted.
    ExpectRetired([&] { Read(Record(FloatVectorRecord(1, 0, {1.f}, 3)), v); }, kConvertedCondition, kDataVectorSource);
    NCIntVector iv;
    ExpectRetired([&] { Read(Record(IntVectorRecord({1}, 2)), iv); }, kConverted, kIntegralVectorSource);
    EXPECT_FALSE(Read(Record(IntVectorRecord({1}, 5)), iv));
    EXPECT_FALSE(Read(Record(IntVectorRecord({1}, 0)), iv));
    // An "NCIV" count beyond the data, and negative counts: the read fails
    // and leaves the vector empty, never with a negative count.
    for (const std::int32_t n : {50000000, -1, -3, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(n);
        const std::string bytes = Bytes({Header("NCIV", 4), kRoot, Directory(1, {{0, Seq({Int(n), Int(7)})}})});
        iv = NCIntVector{1, 2};
        EXPECT_FALSE(Read(bytes, iv));
        EXPECT_EQ(iv.Size(), 0);
        EXPECT_EQ(iv.Capacity(), 0);
        EXPECT_EQ(iv.GetBuffer(), nullptr);
    }
}

namespace
{
std::string MatrixRecord(std::int32_t rows, std::int32_t cols, std::int32_t mis, const std::vector<Writer>* pRows,
                         const Writer& colCounts, short version = 4)
{
    std::vector<std::pair<std::uint16_t, Writer>> items{{0, Int(rows)}, {1, Int(cols)}, {2, Int(mis)}};
    if (pRows)
        items.push_back({3, Seq(*pRows)});
    items.push_back({4, colCounts});
    return Bytes({Header("NCDM", version), kRoot, Directory(5, items)});
}
} // namespace

TEST(ContainerStreams, MatrixBytes)
{
    const NCDataMatrix<float> m = Mat<float>({{1, -99, 3}, {4, 5, 6}});
    const std::vector<Writer> rows{FloatVectorRecord(3, 1, {1, -99, 3}), FloatVectorRecord(3, 0, {4, 5, 6})};
    EXPECT_EQ(Write(m), MatrixRecord(2, 3, 1, &rows, IntVectorRecord({0, 1, 0})));
    NCDataMatrix<float> r;
    ASSERT_TRUE(Read(Write(m), r));
    EXPECT_EQ(Values(r), Values(m));
    EXPECT_TRUE(CountsExact(r));
    EXPECT_EQ(r.RowCapacity(), 2);

    // 0 x 3: no row item; reads back with three column counts.
    const NCDataMatrix<float> e(0, 3, -99);
    EXPECT_EQ(Write(e), MatrixRecord(0, 3, 0, nullptr, IntVectorRecord({0, 0, 0})));
    ASSERT_TRUE(Read(Write(e), r));
    EXPECT_EQ(r.SizeRows(), 0);
    EXPECT_EQ(r.SizeColumns(), 3);
    EXPECT_TRUE(CountsExact(r));

    // Rows but no columns: valid and empty rows that later operations can use.
    const NCDataMatrix<float> z(2, 0, -99);
    ASSERT_TRUE(Read(Write(z), r));
    EXPECT_EQ(r.SizeRows(), 2);
    EXPECT_EQ(r.SizeColumns(), 0);
    EXPECT_TRUE(CountsExact(r));
    r.InsertColumn(1, FV({1, -99}));
    EXPECT_TRUE(CountsExact(r));
    EXPECT_EQ(r.GetNumMisVal(), 1);

    NCDataMatrix<double> d(1, 2, 0.5);
    NCDataMatrix<double> dr;
    ASSERT_TRUE(Read(Write(d), dr));
    EXPECT_EQ(dr[1][2], 0.5);
}

// Damaged matrix records: each read gives false and an empty matrix.
TEST(ContainerStreams, DamagedMatrixRecords)
{
    const std::vector<Writer> rows{FloatVectorRecord(2, 0, {1, 2}), FloatVectorRecord(2, 0, {3, 4})};
    const std::vector<Writer> shortRow{FloatVectorRecord(2, 0, {1, 2}), FloatVectorRecord(1, 0, {3})};
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"row item missing", MatrixRecord(2, 2, 0, nullptr, IntVectorRecord({0, 0}))},
        {"more rows than stored", MatrixRecord(3, 2, 0, &rows, IntVectorRecord({0, 0}))},
        {"huge row count",
         MatrixRecord(std::numeric_limits<std::int32_t>::max(), 2, 0, &rows, IntVectorRecord({0, 0}))},
        {"huge row count, no columns",
         MatrixRecord(std::numeric_limits<std::int32_t>::max(), 0, 0, &rows, IntVectorRecord({}))},
        {"negative columns", MatrixRecord(2, -1, 0, &rows, IntVectorRecord({0, 0}))},
        {"row of another length", MatrixRecord(2, 2, 0, &shortRow, IntVectorRecord({0, 0}))},
        {"column counts of another length", MatrixRecord(2, 2, 0, &rows, IntVectorRecord({0}))},
        {"column counts missing",
         Bytes({Header("NCDM", 4), kRoot, Directory(5, {{0, Int(0)}, {1, Int(0)}, {2, Int(0)}})})},
        {"no rows item", Bytes({Header("NCDM", 4), kRoot, Directory(5, {{1, Int(0)}, {2, Int(0)}})})},
        {"newer version", MatrixRecord(2, 2, 0, &rows, IntVectorRecord({0, 0}), 5)},
        // Refused at the header, before the record's reader runs.
        {"wrong tag", Bytes({Header("NCDX", 4), kRoot,
                             Directory(5, {{0, Int(0)}, {1, Int(0)}, {2, Int(0)}, {4, IntVectorRecord({})}})})},
        {"a vector record", Record(FloatVectorRecord(2, 0, {1, 2}))},
        {"no record", ""},
        {"header cut short", MatrixRecord(2, 2, 0, &rows, IntVectorRecord({0, 0})).substr(0, 3)},
    };
    for (const auto& [name, bytes] : cases) {
        NCDataMatrix<float> m = Mat<float>({{1, 2}});
        const NCDataMatrix<float> share = m;
        EXPECT_FALSE(Read(bytes, m)) << name;
        EXPECT_EQ(m.SizeRows(), 0) << name;
        EXPECT_EQ(m.SizeColumns(), 0) << name;
        EXPECT_EQ(m.RowCapacity(), 0) << name;
        EXPECT_TRUE(CountsExact(m)) << name;
        EXPECT_EQ(Values(share), Values(Mat<float>({{1, 2}}))) << name;
    }
    // Stored counts that disagree with the values are corrected.
    NCDataMatrix<float> m;
    const std::vector<Writer> missingRows{FloatVectorRecord(2, 0, {-99, 2}), FloatVectorRecord(2, 0, {3, 4})};
    ASSERT_TRUE(Read(MatrixRecord(2, 2, 0, &missingRows, IntVectorRecord({0, 0})), m));
    EXPECT_TRUE(CountsExact(m));
    EXPECT_EQ(m.GetNumMisVal(), 1);
    ExpectRetired(
        [&] {
            Read(MatrixRecord(2, 2, 0, &rows, IntVectorRecord({0, 0}), 1), m);
        },
        kConvertedCondition, kDataMatrixSource);
}

// Every retired version of every container record fails the check of the
// class that reads it, named by its own source.
TEST(ContainerStreams, RetiredVersionsFailTheReadersOwnCheck)
{
    struct Case
    {
        std::string strName;
        std::function<void()> read;
        std::string strCondition;
        std::string strSource;
    };
    const std::vector<Writer> rows{FloatVectorRecord(1, 0, {1})};
    const Writer boolBody = Seq({Header("NCIV", 4), kRoot, Directory(1, {{0, Int(0)}}), Directory(0, {})});
    std::vector<Case> cases;
    for (short version : {1, 2, 3}) {
        const std::string v = std::to_string(version);
        cases.push_back({"NCIV int " + v,
                         [=] {
                             NCIntVector r;
                             Read(Record(IntVectorRecord({1}, version)), r);
                         },
                         kConverted, kIntegralVectorSource});
        cases.push_back({"NCIV unsigned " + v,
                         [=] {
                             NCIntegralVector<unsigned int, 0u> r;
                             Read(Record(IntVectorRecord({1}, version)), r);
                         },
                         kConverted, kIntegralVectorSource});
        cases.push_back({"NCIV of a BoolVector " + v,
                         [=] {
                             BoolVector r;
                             Read(Bytes({Header("BoolVector", 3), Header("NCIV", version), kRoot,
                                         Directory(1, {{0, Int(0)}}), Directory(0, {})}),
                                  r);
                         },
                         kConverted, kIntegralVectorSource});
        cases.push_back({"NCDV float " + v,
                         [=] {
                             NCDataVector<float> r;
                             Read(Record(FloatVectorRecord(1, 0, {1}, version)), r);
                         },
                         kConvertedCondition, kDataVectorSource});
        cases.push_back({"NCDV double " + v,
                         [=] {
                             NCDataVector<double> r;
                             Read(Record(FloatVectorRecord(0, 0, {}, version)), r);
                         },
                         kConvertedCondition, kDataVectorSource});
        cases.push_back({"NCDM float " + v,
                         [=] {
                             NCDataMatrix<float> r;
                             Read(MatrixRecord(1, 1, 0, &rows, IntVectorRecord({0}), version), r);
                         },
                         kConvertedCondition, kDataMatrixSource});
        cases.push_back({"NCDM double " + v,
                         [=] {
                             NCDataMatrix<double> r;
                             Read(MatrixRecord(0, 0, 0, nullptr, IntVectorRecord({}), version), r);
                         },
                         kConvertedCondition, kDataMatrixSource});
    }
    for (short version : {1, 2})
        cases.push_back({"BoolVector " + std::to_string(version),
                         [=] {
                             BoolVector r;
                             Read(Bytes({Header("BoolVector", version), boolBody}), r);
                         },
                         kConverted, kBoolVectorSource});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strName);
        ExpectRetired(c.read, c.strCondition, c.strSource);
    }
}

namespace
{
// A table of rows x cols whose cells mix values, -99, NaN of two payloads
// and infinities, each cell's bits a function of its place.
NCDataMatrix<float> MixedTable(int rows, int cols)
{
    NCDataMatrix<float> m(rows, cols, 0.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int k = (i * 31 + j * 7) % 97;
            float v = static_cast<float>(i) * 0.25f - static_cast<float>(j);
            if (k == 0)
                v = -99.0f;
            else if (k == 1)
                v = std::numeric_limits<float>::quiet_NaN();
            else if (k == 2)
                v = -std::numeric_limits<float>::infinity();
            else if (k == 3) {
                const std::uint32_t bits = 0x7FC00123u;
                std::memcpy(&v, &bits, sizeof v);
            }
            m(i, j, v);
        }
    return m;
}

// Every value's bits, row after row (a row's values copied at once).
std::vector<std::uint32_t> Bits(const NCDataMatrix<float>& m)
{
    const auto nCols = static_cast<size_t>(m.SizeColumns());
    std::vector<std::uint32_t> bits(static_cast<size_t>(m.SizeRows()) * nCols);
    for (int i = 1; i <= m.SizeRows(); ++i)
        std::memcpy(bits.data() + static_cast<size_t>(i - 1) * nCols, m[i].GetBuffer() + 1, nCols * sizeof(float));
    return bits;
}

// The values' bytes from which a table is read into one storage block.
constexpr long kBlockReadBytes = 1L << 21;
} // namespace

// Tables small and large (the large ones, just past the size from which
// they are read into one storage block, of many columns and of one) read
// back bit for bit with exact counts, write the same bytes again, and take
// every later change a table read the other way takes.
TEST(ContainerStreams, LargeMatricesReadBackBitForBit)
{
    for (const auto& [rows, cols] : {std::pair{40, 30}, std::pair{2622, 200}, std::pair{524300, 1}}) {
        ASSERT_EQ(static_cast<long>(rows) * cols * static_cast<long>(sizeof(float)) >= kBlockReadBytes, rows > 40);
        const NCDataMatrix<float> m = MixedTable(rows, cols);
        const std::vector<std::uint32_t> bits = Bits(m);
        const std::string bytes = Write(m);
        NCDataMatrix<float> r = Mat<float>({{1, 2}});
        ASSERT_TRUE(Read(bytes, r)) << rows;
        EXPECT_EQ(Bits(r), bits) << rows;
        EXPECT_EQ(r.GetNumMisVal(), m.GetNumMisVal()) << rows;
        for (int j = 1; j <= cols; ++j)
            ASSERT_EQ(r.GetColumnMisVal()[j], m.GetColumnMisVal()[j]) << rows << " " << j;
        EXPECT_TRUE(CountsExact(r)) << rows;
        EXPECT_EQ(Write(r), bytes) << rows;
        // A copy shares the rows; changing it leaves the read table alone.
        NCDataMatrix<float> copy = r;
        copy(2, 1, -99.0f);
        EXPECT_EQ(Bits(r), bits) << rows;
        // Rows that grow, rows removed, a row replaced: as on the source.
        NCDataMatrix<float> source = m;
        for (NCDataMatrix<float>* p : {&r, &source}) {
            p->InsertColumns(1, 2);
            p->RemoveRows(3, rows / 2);
            p->SetRow(1, NCDataVector<float>(cols + 2, 7.0f));
        }
        EXPECT_EQ(Bits(r), Bits(source)) << rows;
        EXPECT_TRUE(CountsExact(r)) << rows;
        EXPECT_EQ(r.GetNumMisVal(), source.GetNumMisVal()) << rows;
    }
}

// A large table whose stream holds fewer rows than it claims, or a row of
// another length, is refused as a small one is.
TEST(ContainerStreams, DamagedLargeMatrixRecords)
{
    const std::string whole = Write(MixedTable(3000, 200));
    std::vector<Writer> rows(3000, FloatVectorRecord(200, 0, std::vector<float>(200, 1.0f)));
    rows[2000] = FloatVectorRecord(199, 0, std::vector<float>(199, 1.0f));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"row of another length",
         MatrixRecord(3000, 200, 0, &rows, IntVectorRecord(std::vector<std::int32_t>(200, 0)))},
        {"more rows than stored",
         MatrixRecord(3001, 200, 0, &rows, IntVectorRecord(std::vector<std::int32_t>(200, 0)))},
    };
    for (const auto& [name, bytes] : cases) {
        NCDataMatrix<float> m = Mat<float>({{1, 2}});
        EXPECT_FALSE(Read(bytes, m)) << name;
        EXPECT_EQ(m.SizeRows(), 0) << name;
        EXPECT_EQ(m.SizeColumns(), 0) << name;
        EXPECT_TRUE(CountsExact(m)) << name;
    }
}

// A record whose column count claims far more values than its stream holds
// (three rows of 2^26 columns, 768 MiB, in a stream of a few kilobytes) is
// refused at its first row without a storage block of the claimed size: the
// process's peak memory stays where it was.
TEST(ContainerStreams, AColumnCountBeyondTheStreamMakesNoBlock)
{
    const std::vector<Writer> rows(3, FloatVectorRecord(200, 0, std::vector<float>(200, 1.0f)));
    const std::string bytes =
        MatrixRecord(3, std::int32_t{1} << 26, 0, &rows, IntVectorRecord(std::vector<std::int32_t>(200, 0)));
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    NCDataMatrix<float> m = Mat<float>({{1, 2}});
    EXPECT_FALSE(Read(bytes, m));
    EXPECT_EQ(m.SizeRows(), 0);
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // (kilobytes)
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "the claimed block was made";
}
