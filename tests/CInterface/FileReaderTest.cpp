// The file reader: the settings document (checked beside Python's
// ElementTree by a committed script's fixture), loading through the reader
// library, the cells read back without loss, the row selection of a
// specification, and the codes and slot rules of open and close.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>

#include "CInterface/KRFileReader.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "ProjectFileFixture.h"
#include "handles/KRErrorException.h"
#include "handles/KRFileReader.h"
#include "handles/KRFileReaderSettings.h"
#include "handles/KRInternalTypedefs.h"

using namespace capi_test;

namespace
{
class FileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        KRFileReader::LibraryFolderOverride() = KR_FILEREADER_DIR;
    }
    void TearDown() override
    {
        KRFileReader::LibraryFolderOverride().clear();
        for (KR_IntVector& h : mInts)
            KR_ClearIntVector(&h);
        for (KR_StringVector& h : mStrings)
            KR_ClearStringVector(&h);
    }

    std::string Write(const std::string& strName, const std::string& strText)
    {
        const std::string strPath = mFolder.Path(strName);
        std::ofstream(strPath, std::ios::binary) << strText;
        return strPath;
    }
    KR_StringVector Files(const std::vector<std::string>& paths)
    {
        KR_StringVector h = nullptr;
        EXPECT_EQ(KR_InitStringVector(&h, static_cast<int>(paths.size())), KR_OK);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(KR_SetStringInVector(h, static_cast<int>(i) + 1, paths[i].c_str()), KR_OK);
        mStrings.push_back(h);
        return h;
    }
    KR_IntVector* Ints(const std::vector<int>& values)
    {
        KR_IntVector h = nullptr;
        EXPECT_EQ(KR_InitIntVector(&h, static_cast<int>(values.size())), KR_OK);
        if (!values.empty()) {
            EXPECT_EQ(KR_SetIntVector(h, values.data()), KR_OK);
        }
        mInts.push_back(h);
        return &mInts.back();
    }

    // The cells that a conversion delivers: (observation, variable) -> text.
    static std::map<std::pair<int, int>, std::string>
    Convert(KR_FileReader hReader, const KR_FileReader_Specification* pSpec, const std::vector<std::string>& names)
    {
        std::map<std::pair<int, int>, std::string> cells;
        KRHandleBase::Find<KRFileReader>(hReader)->ConvertFileData(pSpec, names,
                                                                   [&](int o, int v, const std::string& s) {
                                                                       cells[{o, v}] = s;
                                                                   });
        return cells;
    }

    // The code of the failure of a conversion that must fail, with nothing set.
    static int ConvertCode(KR_FileReader hReader, const KR_FileReader_Specification* pSpec,
                           const std::vector<std::string>& names)
    {
        int nSet = 0;
        try {
            KRHandleBase::Find<KRFileReader>(hReader)->ConvertFileData(pSpec, names,
                                                                       [&](int, int, const std::string&) { ++nSet; });
        } catch (const KRErrorException& e) {
            EXPECT_EQ(nSet, 0);
            return e.GetErrorCode();
        }
        ADD_FAILURE() << "no error";
        return KR_OK;
    }

    TestFolder mFolder;
    std::list<KR_IntVector> mInts;
    std::vector<KR_StringVector> mStrings;
};
} // namespace

TEST_F(FileReaderTest, SettingsDocumentAttributesOrderAndValues)
{
    KR_FileReader_Settings zero{};
    EXPECT_EQ(MakeFileReaderSettings(zero),
              "<Settings Encoding=\"\" Vertical=\"0\" IgnoreConsecutiveDelimiters=\"0\" IncludeXAsAnObservation=\"0\" "
              "IncludeAllObservations=\"0\" NumberOfIncludedIntervals=\"0\" UseAverage=\"0\"/>\n");

    KR_FileReader_Settings s{};
    s.pSheets = Ints({1, 3, 1000});
    s.pDataBlocks = Ints({});
    KR_IntVector hNull = nullptr;
    s.pIncludeXStartPt = &hNull;
    s.pIncludeXEndPt = Ints({-2});
    s.szDelimiter = ";";
    s.szEncoding = "UTF-8";
    s.szUserDefinedOptions = "a<b & \"c\"";
    s.bVertical = 2;
    s.bIgnoreConsecutiveDelimiters = 1;
    s.bIncludeXAsAnObservation = 1;
    s.bIncludeAllObservations = -1;
    s.iNumberOfIncludedIntervals = 12345;
    s.iUseAverage = 2;
    const std::string strDocument = MakeFileReaderSettings(s);
    // The same document as tests/fixtures/capi/check_settings_xml.py reads
    // it with ElementTree (attributes, order and values).
    std::ifstream expected(std::string(KR_TEST_DATA_DIR) + "/capi/settings_document.xml", std::ios::binary);
    ASSERT_TRUE(expected.good());
    const std::string strExpected((std::istreambuf_iterator<char>(expected)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strDocument, strExpected);
    EXPECT_NE(strDocument.find("Sheets=\"1;3;1000\""), std::string::npos); // no digit grouping

    // A field that names no live integer vector is refused.
    int iNotAVector = 0;
    KR_IntVector hBad = reinterpret_cast<KR_IntVector>(&iNotAVector);
    s.pSheets = &hBad;
    KR_FileReader hReader = nullptr;
    const std::string strFile = Write("a.csv", "x\n1\n");
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, &s, &hReader), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(hReader, nullptr);
}

TEST_F(FileReaderTest, CellsComeBackWithoutLossAndRowsAsSpecified)
{
    const std::string strFile = Write("data.txt", "id;x;q;y\n"
                                                  "r1;1234567;low;0.1\n"
                                                  "r2;-99;;3.25e-08\n"
                                                  "r3;16777217;high;1e+20\n"
                                                  "r4;  7 ;x y;-0\n"
                                                  "r5;1,5;2;\n");
    KR_FileReader_Settings s{};
    s.szDelimiter = ";";
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, &s, &hReader), KR_OK) << LastError();
    EXPECT_TRUE(Lines().size() >= 1);

    // Columns matched by exact name in any order; "X" does not match "x".
    auto cells = Convert(hReader, nullptr, {"y", "x", "X"});
    EXPECT_EQ(cells.size(), 15u);
    EXPECT_EQ((cells[{1, 2}]), "1234567");  // not 1.23457e+06
    EXPECT_EQ((cells[{2, 2}]), "");         // the missing value
    EXPECT_EQ((cells[{3, 2}]), "16777216"); // the nearest float, in a form that reads back to it
    EXPECT_EQ((cells[{4, 2}]), "7");
    EXPECT_EQ((cells[{5, 2}]), "1,5"); // no number in the classic locale: the text
    EXPECT_EQ((cells[{1, 1}]), "0.1");
    EXPECT_EQ((cells[{2, 1}]), "3.25e-08");
    EXPECT_EQ((cells[{3, 1}]), "1e+20");
    EXPECT_EQ((cells[{4, 1}]), "-0");
    EXPECT_EQ((cells[{5, 1}]), "");
    for (int o = 1; o <= 5; ++o)
        EXPECT_EQ((cells[{o, 3}]), "");

    // Rows 2..6 are observations; row 4 left out: observation 3 is row 5.
    KR_FileReader_Specification spec{1, 2, 0, Ints({4})};
    cells = Convert(hReader, &spec, {"id"});
    EXPECT_EQ(cells.size(), 4u);
    EXPECT_EQ((cells[{3, 1}]), "r4");
    EXPECT_EQ((cells[{4, 1}]), "r5");
    // No observation row left, or no column named as asked: refused before
    // anything is set.
    spec = {1, 9, 0, nullptr};
    EXPECT_EQ(ConvertCode(hReader, &spec, {"id"}), KR_E_EMPTY_DATASET);
    EXPECT_EQ(ConvertCode(hReader, nullptr, {"\"id\"", "ID", "z"}), KR_E_INVALID_PARAMETER);
    // A first row before the file's first row: the rows from row 1, none
    // asked of the library outside the file.
    spec = {1, -2, 0, nullptr};
    cells = Convert(hReader, &spec, {"id"});
    EXPECT_EQ(cells.size(), 6u);
    EXPECT_EQ((cells[{1, 1}]), "id");
    EXPECT_EQ((cells[{6, 1}]), "r5");
    // Names in another row.
    spec = {2, 3, 0, nullptr};
    cells = Convert(hReader, &spec, {"low"});
    EXPECT_EQ((cells[{1, 1}]), "");
    EXPECT_EQ((cells[{2, 1}]), "high");

    ASSERT_EQ(KR_CloseFileReader(&hReader), KR_OK);
    EXPECT_EQ(hReader, nullptr);
    EXPECT_EQ(KR_CloseFileReader(&hReader), KR_E_INVALID_FILEREADER_HANDLE);
    EXPECT_EQ(LastError(), HandleError(nullptr, "pReader", "CloseFileReader()"));
    EXPECT_EQ(KR_CloseFileReader(nullptr), KR_E_INVALID_FILEREADER_HANDLE);
    EXPECT_EQ(LastError(), HandleError(nullptr, "pReader", "CloseFileReader()"));
}

// Each handle check of the file reader names the argument it refused.
TEST_F(FileReaderTest, HandleChecksNameTheirArgument)
{
    KR_FileReader hReader = nullptr;
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_OpenFileReader(nullptr, nullptr, nullptr, &hReader), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), HandleError(nullptr, "hFiles", "OpenFileReader()"));
    EXPECT_EQ(KR_FileReader_PredictFromFile(nullptr, nullptr, nullptr, &hPrediction), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(LastError(), HandleError(nullptr, "hModel", "PredictFromFile()"));
    // A stale reader value is a value that names no live handle.
    KR_FileReader hStale = reinterpret_cast<KR_FileReader>(std::uintptr_t{0x7fffffffffff});
    EXPECT_EQ(KR_CloseFileReader(&hStale), KR_E_INVALID_FILEREADER_HANDLE);
    EXPECT_EQ(LastError(), HandleError(hStale, "pReader", "CloseFileReader()"));
    EXPECT_EQ(hStale, reinterpret_cast<KR_FileReader>(std::uintptr_t{0x7fffffffffff}));
    EXPECT_EQ(hReader, nullptr);
    EXPECT_EQ(hPrediction, nullptr);
}

TEST_F(FileReaderTest, QuotedFieldsAreReadAsCsvReadersReadThem)
{
    // As R's write.csv and pandas' to_csv write names and texts, with a
    // doubled quote, a delimiter and line ends inside quotes, a quoted
    // number, an empty quoted field, CRLF line ends and no final line end.
    const std::string strFile = Write("quoted.csv", "\"\",\"X900.nm\",\"say \"\"hi\"\"\",\"a,b\"\r\n"
                                                    "\"1\",\"1.5\",\"two\r\nlines\",\"\"\r\n"
                                                    "\"2\",-2,\"x\"tail,\"\"\"\"\n"
                                                    "3,4.25,plain,\"\n\"");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    EXPECT_EQ(KRHandleBase::Find<KRFileReader>(hReader)->GetNumRows(), 4);
    EXPECT_EQ(KRHandleBase::Find<KRFileReader>(hReader)->GetPrimaryVariableNames(1),
              (std::vector<std::string>{"", "X900.nm", "say \"hi\"", "a,b"}));
    auto cells = Convert(hReader, nullptr, {"X900.nm", "say \"hi\"", "a,b"});
    EXPECT_EQ(cells.size(), 9u);
    EXPECT_EQ((cells[{1, 1}]), "1.5"); // a quoted number is a number
    EXPECT_EQ((cells[{2, 1}]), "-2");
    EXPECT_EQ((cells[{3, 1}]), "4.25");
    EXPECT_EQ((cells[{1, 2}]), "two\r\nlines");
    EXPECT_EQ((cells[{2, 2}]), "xtail");
    EXPECT_EQ((cells[{3, 2}]), "plain");
    EXPECT_EQ((cells[{1, 3}]), "");
    EXPECT_EQ((cells[{2, 3}]), "\"");
    EXPECT_EQ((cells[{3, 3}]), "\n");
    KR_CloseFileReader(&hReader);

    // Merged delimiters stay inside quotes.
    KR_FileReader_Settings s{};
    s.szDelimiter = ";";
    s.bIgnoreConsecutiveDelimiters = 1;
    const std::string strMerged = Write("merged.txt", "a;;\"b;;c\"\n1;;;2\n");
    ASSERT_EQ(KR_OpenFileReader(Files({strMerged}), nullptr, &s, &hReader), KR_OK) << LastError();
    cells = Convert(hReader, nullptr, {"a", "b;;c"});
    EXPECT_EQ((cells[{1, 1}]), "1");
    EXPECT_EQ((cells[{1, 2}]), "2");
    KR_CloseFileReader(&hReader);

    // A lone carriage return belongs to its field, with a delimiter of one
    // character and of two.
    for (const char* szDelimiter : {",", "::"}) {
        s.szDelimiter = szDelimiter;
        s.bIgnoreConsecutiveDelimiters = 0;
        const std::string d = szDelimiter;
        const std::string strLone = Write("lone.txt", 'a' + d + "b\nx\ry" + d + "7\r\n\r" + d + "8");
        ASSERT_EQ(KR_OpenFileReader(Files({strLone}), nullptr, &s, &hReader), KR_OK) << LastError();
        cells = Convert(hReader, nullptr, {"a", "b"});
        EXPECT_EQ((cells[{1, 1}]), "x\ry") << d;
        EXPECT_EQ((cells[{1, 2}]), "7") << d;
        EXPECT_EQ((cells[{2, 1}]), "\r") << d;
        EXPECT_EQ((cells[{2, 2}]), "8") << d;
        KR_CloseFileReader(&hReader);
    }
}

TEST_F(FileReaderTest, FilesWithoutDataAreRefusedWithTheirReason)
{
    const struct
    {
        const char* szName;
        std::string strText;
        const char* szReason;
    } cases[] = {
        {"empty.csv", "", "No data in the file"},
        {"blank.csv", "\r\n\n,,\n", "No data in the file"},
        {"bom.csv", "\xEF\xBB\xBF", "No data in the file"},
        {"binary.csv", std::string("a,b\n\x01\x00\x02,3\n", 11), "Not a text file"},
        {"utf16.csv",
         std::string("\xFF\xFE"
                     "a\0,\0b\0",
                     8),
         "Not a text file"},
        {"open.csv", "a,\"b\n1,2\n", "A quoted field is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        KR_FileReader hReader = nullptr;
        EXPECT_EQ(KR_OpenFileReader(Files({Write(c.szName, c.strText)}), nullptr, nullptr, &hReader), KR_E_LOAD_FILE);
        EXPECT_NE(LastError().find(c.szReason), std::string::npos) << LastError();
        EXPECT_EQ(hReader, nullptr);
    }
    // A header without rows loads, but gives no observations.
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({Write("header.csv", "\"a\",\"b\"\n\n")}), nullptr, nullptr, &hReader), KR_OK);
    EXPECT_EQ(KRHandleBase::Find<KRFileReader>(hReader)->GetNumRows(), 1);
    EXPECT_EQ(ConvertCode(hReader, nullptr, {"a"}), KR_E_EMPTY_DATASET);
    KR_CloseFileReader(&hReader);
}

TEST_F(FileReaderTest, FailedLoadsLeaveTheSlotAndItsReader)
{
    const std::string strGood = Write("good.csv", "a,b\n1,2\n");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strGood}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    const KR_FileReader hOld = hReader;

    // The library cannot read the file: 51 with its reason.
    EXPECT_EQ(KR_OpenFileReader(Files({mFolder.Path("missing.csv")}), nullptr, nullptr, &hReader), KR_E_LOAD_FILE);
    // The library's reason, as far as its 100-byte buffer holds it.
    EXPECT_EQ(LastError().rfind("The file '", 0), 0u) << LastError();
    EXPECT_EQ(hReader, hOld);
    // Files of two folders: 8.
    fs::create_directories(mFolder.Path("sub"));
    const std::string strOther = Write("sub/other.csv", "a,b\n3,4\n");
    EXPECT_EQ(KR_OpenFileReader(Files({strGood, strOther}), nullptr, nullptr, &hReader), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_OpenFileReader(nullptr, nullptr, nullptr, &hReader), KR_E_INVALID_HANDLE);
    EXPECT_EQ(hReader, hOld);
    auto cells = Convert(hReader, nullptr, {"b"});
    EXPECT_EQ((cells[{1, 1}]), "2");

    // Two files of one folder read into one grid; the old reader goes once
    // the new one has loaded.
    const std::string strSecond = Write("second.csv", "9,8\n");
    ASSERT_EQ(KR_OpenFileReader(Files({strGood, strSecond}), "pass", nullptr, &hReader), KR_OK) << LastError();
    EXPECT_NE(hReader, hOld);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    cells = Convert(hReader, nullptr, {"b"});
    EXPECT_EQ((cells[{2, 1}]), "8");
    KR_CloseFileReader(&hReader);
}

// The numbers a prediction takes come a row at a time from the library:
// each equals the number of its cell's text read as a double and rounded to
// float (std::from_chars), every other cell comes as its text, a column the
// file lacks and a cell beyond the end of a short row as the empty text;
// the rows of a second file of the same grid, quoted numbers and numbers
// with blanks or a plus sign are numbers too. The library's row call itself
// refuses a row or column outside the matrix, writing nothing.
TEST_F(FileReaderTest, NumbersOfARowComeAtOnceAsTheirCellsHoldThem)
{
    const std::string strFirst = Write("numbers.csv", "a,b,c,d\n"
                                                      "1.5,x,-2e-3,\"7\"\n"
                                                      "+2, 3 ,,0.1\n"
                                                      "16777217\n");
    const std::string strSecond = Write("numbers2.csv", "4.25,\"q\"\"r\",1e+30,-0\n");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFirst, strSecond}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    KRFileReader* pReader = KRHandleBase::Find<KRFileReader>(hReader);
    std::map<std::pair<int, int>, float> numbers;
    std::map<std::pair<int, int>, std::string> texts;
    pReader->ConvertFileData(
        nullptr, {"d", "b", "zz", "a", "c"},
        [&](int o, int v, const std::string& t) {
            texts[{o, v}] = t;
        },
        [&](int o, int v, float f) {
            numbers[{o, v}] = f;
            return v != 2; // the second variable takes texts only
        });
    auto parsed = [](const char* sz) {
        double d = 0;
        std::from_chars(sz, sz + std::strlen(sz), d);
        return static_cast<float>(d);
    };
    const std::map<std::pair<int, int>, float> wantNumbers{
        {{1, 1}, parsed("7")},    {{1, 4}, parsed("1.5")},  {{1, 5}, parsed("-2e-3")},    {{2, 1}, parsed("0.1")},
        {{2, 2}, parsed("3")},    {{2, 4}, parsed("2")},    {{3, 4}, parsed("16777217")}, {{4, 1}, parsed("-0")},
        {{4, 4}, parsed("4.25")}, {{4, 5}, parsed("1e+30")}};
    ASSERT_EQ(numbers.size(), wantNumbers.size());
    for (const auto& [at, f] : wantNumbers)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(numbers.at(at)), std::bit_cast<std::uint32_t>(f))
            << at.first << "," << at.second;
    const std::map<std::pair<int, int>, std::string> wantTexts{
        {{1, 2}, "x"}, {{1, 3}, ""}, {{2, 2}, "3"}, {{2, 3}, ""},     {{2, 5}, ""}, {{3, 1}, ""},
        {{3, 2}, ""},  {{3, 3}, ""}, {{3, 5}, ""},  {{4, 2}, "q\"r"}, {{4, 3}, ""}};
    EXPECT_EQ(texts, wantTexts);
    // As the file prediction takes them: one table, -99 where a text went.
    std::vector<float> table;
    std::map<std::pair<int, int>, std::string> tableTexts;
    ASSERT_EQ(pReader->ConvertFileNumbers(nullptr, {"d", "b", "zz", "a", "c"}, {1, 0, 1, 1, 1}, table,
                                          [&](int o, int v, const std::string& t) {
                                              tableTexts[{o, v}] = t;
                                          }),
              4);
    ASSERT_EQ(table.size(), 20u);
    for (int o = 1; o <= 4; ++o)
        for (int v = 1; v <= 5; ++v) {
            const float got = table[static_cast<std::size_t>((o - 1) * 5 + v - 1)];
            const auto it = wantNumbers.find({o, v});
            const bool bNumber = it != wantNumbers.end() && v != 2;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(bNumber ? it->second : -99.0f))
                << o << "," << v;
            EXPECT_EQ(tableTexts.count({o, v}), bNumber ? 0u : 1u) << o << "," << v;
        }
    EXPECT_EQ(tableTexts, wantTexts);
    KR_CloseFileReader(&hReader);

    // The library's row call.
    void* pLibrary = ::dlopen((std::string(KR_FILEREADER_DIR) + "/libfilereader.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLibrary, nullptr);
    using Load = int (*)(const char*, const char*, const char*, void**);
    using Row = int (*)(void**, int, const int*, int, float*, int*);
    using Delete = int (*)(void**);
    const auto load = reinterpret_cast<Load>(::dlsym(pLibrary, "DVFR_LoadFile"));
    const auto row = reinterpret_cast<Row>(::dlsym(pLibrary, "DVFR_GetFloatsOfRow"));
    const auto release = reinterpret_cast<Delete>(::dlsym(pLibrary, "DVFR_DeleteMatrix"));
    ASSERT_TRUE(load && row && release);
    void* pMatrix = nullptr;
    ASSERT_EQ(load(strFirst.c_str(), nullptr, nullptr, &pMatrix), 1);
    const int columns[] = {4, 0, 2, 1, 3};
    float values[5] = {9, 9, 9, 9, 9};
    int isFloat[5] = {7, 7, 7, 7, 7};
    ASSERT_EQ(row(&pMatrix, 4, columns, 5, values, isFloat), 1); // "16777217" and a short row
    EXPECT_EQ((std::vector<int>(isFloat, isFloat + 5)), (std::vector<int>{0, 0, 0, 1, 0}));
    EXPECT_EQ((std::vector<float>(values, values + 5)), (std::vector<float>{9, 9, 9, 16777216.0f, 9}));
    const int outside[] = {1, 5};
    for (const auto& [iRow, pColumns] : {std::pair{0, columns}, std::pair{5, columns}, std::pair{2, outside}}) {
        int flags[2] = {7, 7};
        EXPECT_EQ(row(&pMatrix, iRow, pColumns, 2, values, flags), 0) << iRow;
        EXPECT_EQ(flags[0], 7);
    }
    EXPECT_EQ(row(&pMatrix, 2, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(release(&pMatrix), 1);
    ::dlclose(pLibrary);
}

// Every cell is a number exactly where std::from_chars reads its whole text
// as a finite double, and its number is that double rounded to float: plain
// decimals of up to 15 digits (read without from_chars) and every other form
// (more digits, exponents, half-way cases) alike.
TEST_F(FileReaderTest, NumbersAreReadAsStdFromCharsReadsThem)
{
    const std::vector<std::string> cells{"0.1",
                                         "-0",
                                         ".5",
                                         "5.",
                                         "-.5",
                                         "123456789012345",
                                         "1234567890123456",
                                         "0.000000000000001",
                                         "999999999999999.9",
                                         "1e5",
                                         "-2.5E-3",
                                         "00012",
                                         "1.2.3",
                                         "-",
                                         ".",
                                         "--1",
                                         "1-",
                                         "0x10",
                                         "1e400",
                                         "nan",
                                         "16777217",
                                         "0.30000000000000004",
                                         "3.4028235677973366e38",
                                         "8.589973e9",
                                         "2.00000011920928955078125",
                                         "-12.75",
                                         "7"};
    std::string strText = "a\n";
    for (const std::string& c : cells)
        strText += c + "\n";
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({Write("forms.csv", strText)}), nullptr, nullptr, &hReader), KR_OK)
        << LastError();
    std::vector<float> table;
    std::map<std::pair<int, int>, std::string> texts;
    ASSERT_EQ(KRHandleBase::Find<KRFileReader>(hReader)->ConvertFileNumbers(nullptr, {"a"}, {1}, table,
                                                                            [&](int o, int v, const std::string& t) {
                                                                                texts[{o, v}] = t;
                                                                            }),
              static_cast<int>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& c = cells[i];
        double d = 0;
        const auto r = std::from_chars(c.data(), c.data() + c.size(), d);
        const float f = static_cast<float>(d);
        const bool bNumber =
            r.ec == std::errc() && r.ptr == c.data() + c.size() && std::isfinite(d) && std::isfinite(f);
        if (bNumber) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(table[i]), std::bit_cast<std::uint32_t>(f)) << c;
            EXPECT_EQ(texts.count({static_cast<int>(i) + 1, 1}), 0u) << c;
        } else {
            EXPECT_EQ(table[i], -99.0f) << c;
            EXPECT_EQ((texts[{static_cast<int>(i) + 1, 1}]), c);
        }
    }
    KR_CloseFileReader(&hReader);
}

// Texts of any length pass whole: the settings document and the text the
// library is handed when the files are opened, and the texts of cells,
// those longer than the first room the library is asked to fill as well.
TEST_F(FileReaderTest, LongTextsPassWhole)
{
    const std::string strShort(1023, 'y'), strLong(1024, 'z'), strLonger(100000, 'w');
    const std::string strFile =
        Write("long.csv", "a,b,c,d\n" + strShort + "," + strLong + "," + strLonger + ",short\n" + strLonger + "\n");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    auto cells = Convert(hReader, nullptr, {"a", "b", "c", "d"});
    EXPECT_EQ((cells[{1, 1}]), strShort);
    EXPECT_EQ((cells[{1, 2}]), strLong);
    EXPECT_EQ((cells[{1, 3}]), strLonger);
    EXPECT_EQ((cells[{1, 4}]), "short");
    EXPECT_EQ((cells[{2, 1}]), strLonger);
    EXPECT_EQ((cells[{2, 2}]), "");
    KRFileReader* pReader = KRHandleBase::Find<KRFileReader>(hReader);
    ASSERT_NE(pReader, nullptr);
    EXPECT_EQ(pReader->GetCellText(2, 2), strLong);
    EXPECT_EQ(pReader->GetPrimaryVariableNames(2), (std::vector<std::string>{strShort, strLong, strLonger, "short"}));

    // Long texts on opening: the reader opens, and the library reads the
    // settings document they are in.
    const std::string strText(5000, 'x');
    KR_FileReader_Settings s{};
    s.szUserDefinedOptions = strText.c_str();
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), strText.c_str(), &s, &hReader), KR_OK) << LastError();
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), strText.c_str(), nullptr, &hReader), KR_OK) << LastError();
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, &s, &hReader), KR_OK) << LastError();
    EXPECT_EQ((Convert(hReader, nullptr, {"d"})[{1, 1}]), "short");
    KR_CloseFileReader(&hReader);
}

TEST_F(FileReaderTest, ALibraryThatIsMissingOrUnsafe)
{
    const std::string strFile = Write("long.csv", "a\n1\n");
    KR_FileReader hReader = nullptr;

    // No library in the folder: 50 naming the path, the slot untouched.
    KRFileReader::LibraryFolderOverride() = mFolder.Root().string();
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_E_FILEREADER_FUNCTIONS);
    EXPECT_EQ(LastError(), "The file can not be found (" + mFolder.Path("libfilereader.so") + ").:In OpenFileReader()");
    EXPECT_EQ(hReader, nullptr);
    // The library is looked for before the texts and the files: long texts
    // and files of two folders get the same answer.
    fs::create_directories(mFolder.Path("sub"));
    const std::string strLong(1000, 'x');
    KR_FileReader_Settings s{};
    s.szUserDefinedOptions = strLong.c_str();
    const struct
    {
        const char* szWhat;
        KR_StringVector hFiles;
        const char* szText;
        const KR_FileReader_Settings* pSettings;
    } before[] = {
        {"a long text", Files({strFile}), strLong.c_str(), nullptr},
        {"long settings", Files({strFile}), nullptr, &s},
        {"two folders", Files({strFile, Write("sub/other.csv", "a\n1\n")}), nullptr, nullptr},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(KR_OpenFileReader(c.hFiles, c.szText, c.pSettings, &hReader), KR_E_FILEREADER_FUNCTIONS);
        EXPECT_EQ(LastError(),
                  "The file can not be found (" + mFolder.Path("libfilereader.so") + ").:In OpenFileReader()");
        EXPECT_EQ(hReader, nullptr);
    }
    // A library that others may write to is not loaded.
    fs::copy_file(std::string(KR_FILEREADER_DIR) + "/libfilereader.so", mFolder.Path("libfilereader.so"));
    fs::permissions(mFolder.Path("libfilereader.so"), fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_E_FILEREADER_FUNCTIONS);
    EXPECT_EQ(hReader, nullptr);
}

// A library that lacks an entry point: loading answers 50, the new reader
// goes and the slot is emptied; the reader the slot held is neither deleted
// nor kept there, and still reads and closes through a copy of its handle.
TEST_F(FileReaderTest, ACodeFromLoadingEmptiesTheSlot)
{
    const std::string strFile = Write("two.csv", "a\n1\n2\n");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    const KR_FileReader hOld = hReader;
    const fs::path folder = mFolder.Root() / "without_error";
    fs::create_directory(folder);
    fs::copy_file(KR_FILEREADER_WITHOUT_ERROR, folder / "libfilereader.so");
    fs::permissions(folder / "libfilereader.so", fs::perms::owner_all, fs::perm_options::replace);
    KRFileReader::LibraryFolderOverride() = folder.string();
    EXPECT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_E_FILEREADER_FUNCTIONS);
    EXPECT_EQ(LastError(), WithReason(KR_E_FILEREADER_FUNCTIONS, ":In OpenFileReader()"));
    EXPECT_EQ(hReader, nullptr);
    ASSERT_TRUE(KRHandleBase::IsHandleValid(hOld));
    EXPECT_EQ(Convert(hOld, nullptr, {"a"}).size(), 2u);
    KR_FileReader hCopy = hOld;
    EXPECT_EQ(KR_CloseFileReader(&hCopy), KR_OK);
}

// A library that stores what it is asked for but answers 0 from every call
// but loading: the counts, names, cells and numbers it stores are read all
// the same, and a text longer than the first room is asked for again by the
// room the library names.
TEST_F(FileReaderTest, WhatTheLibraryStoresCountsWhateverItAnswers)
{
    const fs::path folder = mFolder.Root() / "zero_results";
    fs::create_directory(folder);
    fs::copy_file(KR_FILEREADER_ZERO_RESULTS, folder / "libfilereader.so");
    fs::permissions(folder / "libfilereader.so", fs::perms::owner_all, fs::perm_options::replace);
    KRFileReader::LibraryFolderOverride() = folder.string();
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({Write("any.csv", "")}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    KRFileReader* pReader = KRHandleBase::Find<KRFileReader>(hReader);
    ASSERT_NE(pReader, nullptr);
    const std::string strLong(3000, 'w');
    EXPECT_EQ(pReader->GetNumRows(), 4);
    EXPECT_EQ(pReader->GetPrimaryVariableNames(1), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(pReader->GetCellText(2, 3), strLong);
    EXPECT_EQ(pReader->GetCellText(3, 2), "high");

    // Rows 2..4 of the columns named c, a and b; zz is no column.
    const std::map<std::pair<int, int>, std::string> want{
        {{1, 1}, strLong}, {{1, 2}, "1.5"}, {{1, 3}, "low"}, {{1, 4}, ""},  {{2, 1}, "2.25"}, {{2, 2}, ""},
        {{2, 3}, "high"},  {{2, 4}, ""},    {{3, 1}, "c4"},  {{3, 2}, "4"}, {{3, 3}, ""},     {{3, 4}, ""}};
    EXPECT_EQ(Convert(hReader, nullptr, {"c", "a", "b", "zz"}), want);
    KR_FileReader_Specification spec{1, 2, 0, Ints({3})};
    const std::map<std::pair<int, int>, std::string> skipped{{{1, 1}, "1.5"}, {{2, 1}, "4"}};
    EXPECT_EQ(Convert(hReader, &spec, {"a"}), skipped);

    // As the file prediction takes them: numbers in the table, texts set.
    std::vector<float> table;
    std::map<std::pair<int, int>, std::string> texts;
    ASSERT_EQ(pReader->ConvertFileNumbers(nullptr, {"a", "b", "c"}, {1, 1, 1}, table,
                                          [&](int o, int v, const std::string& t) {
                                              texts[{o, v}] = t;
                                          }),
              3);
    EXPECT_EQ(table, (std::vector<float>{1.5f, -99.0f, -99.0f, -99.0f, -99.0f, 2.25f, 4.0f, -99.0f, -99.0f}));
    const std::map<std::pair<int, int>, std::string> wantTexts{
        {{1, 2}, "low"}, {{1, 3}, strLong}, {{2, 2}, "high"}, {{3, 2}, ""}, {{3, 3}, "c4"}};
    EXPECT_EQ(texts, wantTexts);
    EXPECT_EQ(KR_CloseFileReader(&hReader), KR_OK);
}

// A host's program /opt/host/bin/app loads /opt/host/libfilereader.so; the
// build puts a copy beside the folders of the test programs.
TEST_F(FileReaderTest, TheLibraryIsLoadedFromTheParentOfTheProgramsFolder)
{
    KRFileReader::LibraryFolderOverride().clear();
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(KRFileReader::GetLibraryFolder(), program.parent_path().parent_path().string());
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({Write("a.csv", "a\n1\n")}), nullptr, nullptr, &hReader), KR_OK) << LastError();
    KR_CloseFileReader(&hReader);
}

TEST_F(FileReaderTest, PredictionChecksTheModelBeforeTheReader)
{
    const std::string strFile = Write("p.csv", "a\n1\n");
    KR_FileReader hReader = nullptr;
    ASSERT_EQ(KR_OpenFileReader(Files({strFile}), nullptr, nullptr, &hReader), KR_OK);
    KR_Prediction hPrediction = nullptr;
    EXPECT_EQ(KR_FileReader_PredictFromFile(nullptr, hReader, nullptr, &hPrediction), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(LastError(), HandleError(nullptr, "hModel", "PredictFromFile()"));
    EXPECT_EQ(KR_FileReader_PredictFromFile(nullptr, nullptr, nullptr, &hPrediction), KR_E_INVALID_MODEL_HANDLE);
    EXPECT_EQ(hPrediction, nullptr);
    KR_CloseFileReader(&hReader);
}
