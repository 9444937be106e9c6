#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "CsvTable.h"
#include "DemoError.h"

using namespace demo;

namespace
{
CsvTable Read(const std::string& text)
{
    std::istringstream in(text);
    return ReadCsv(in, "t.csv");
}

std::string ErrorOf(const std::string& text)
{
    try {
        Read(text);
    } catch (const DemoError& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(CsvTable, FirstColumnOfNamesAndMissingCells)
{
    const CsvTable t = Read("run,a,b\nR1,1.5,-99\nR2,,2e1\n\nR3,-99.0,+3\n");
    EXPECT_EQ(t.variableNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.observationNames, (std::vector<std::string>{"R1", "R2", "R3"}));
    ASSERT_EQ(t.ObservationCount(), 3);
    EXPECT_EQ(t.values[0][0], 1.5);
    EXPECT_TRUE(IsMissing(t.values[0][1]));
    EXPECT_TRUE(IsMissing(t.values[1][0]));
    EXPECT_EQ(t.values[1][1], 20.0);
    EXPECT_TRUE(IsMissing(t.values[2][0]));
    EXPECT_EQ(t.values[2][1], 3.0);
    EXPECT_EQ(t.FindVariable("b"), 1);
    EXPECT_EQ(t.FindVariable("run"), -1);
}

TEST(CsvTable, NumericFirstColumnIsData)
{
    // A missing first cell does not make the column a name column.
    const CsvTable t = Read("x,y\r\n1,2\r\n,4\r\n");
    EXPECT_EQ(t.variableNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.observationNames, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(t.values[0][0], 1.0);
    EXPECT_TRUE(IsMissing(t.values[1][0]));
}

TEST(CsvTable, QuotedCells)
{
    const CsvTable t = Read("\"run\",\"a,1\",b\n\"R \"\"one\"\"\",\"7\",8\n");
    EXPECT_EQ(t.variableNames, (std::vector<std::string>{"a,1", "b"}));
    EXPECT_EQ(t.observationNames, (std::vector<std::string>{"R \"one\""}));
    EXPECT_EQ(t.values[0][0], 7.0);
}

TEST(CsvTable, BadInputNamesFileAndLine)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "t.csv is empty"},
        {"a,b\n1,2\n3\n", "t.csv line 3: 1 cells where the header has 2"},
        {"a,b\n1,2,3\n", "t.csv line 2: 3 cells where the header has 2"},
        {"n,a,b\nR1,1,x2\n", "t.csv line 2: 'x2' in column 'b' is not a number"},
        {"n,a,b\nR1,1,inf\n", "t.csv line 2: 'inf' in column 'b' is not a number"},
        {"a,b\n\"1,2\n", "t.csv line 2: unterminated quote"},
        {"a,a\n1,2\n", "t.csv line 1: variable 'a' appears twice"},
        {"a,\n1,2\n", "t.csv line 1: variable 2 has no name"},
        {"run\nR1\n", "t.csv has no variables"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(CsvTable, MissingFile)
{
    EXPECT_THROW(ReadCsvFile("/nonexistent/data.csv"), DemoError);
}

// A file large enough to be read in pieces on several threads gives the
// table a single thread gives, bit for bit (numbers, missing cells, quoted
// lines, names numbered or read); a bad cell is reported at the first bad line
// of the file, whichever piece holds it and whatever lies in later pieces.
TEST(CsvTable, ReadingOnSeveralThreadsGivesTheOneThreadTable)
{
    const auto text = [](bool names, int badLine) {
        std::ostringstream out;
        out << (names ? "id," : "") << "a,b,c,d,e,f,g,h\n";
        for (int r = 1; r <= 60000; ++r) {
            if (names)
                out << (r % 7 == 0 ? "\"run, " : "run ") << r << (r % 7 == 0 ? "\"," : ",");
            for (int k = 0; k < 8; ++k) {
                if (r == badLine || r == 2 * badLine)
                    out << (k == 3 ? 'x' + std::to_string(r) : "1");
                else if ((r + k) % 11 == 0)
                    out << (k % 2 ? "" : "-99");
                else
                    out << (r * 0.37 + k) / 3.0;
                out << (k < 7 ? "," : "\n");
            }
        }
        return out.str();
    };
    const auto errorOn = [](const std::string& file, int threads) {
        std::istringstream in(file);
        try {
            ReadCsv(in, "t.csv", threads);
        } catch (const DemoError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names);
        const std::string all = text(names, 0);
        std::istringstream one(all), several(all);
        const CsvTable t1 = ReadCsv(one, "t.csv", 1);
        const CsvTable t8 = ReadCsv(several, "t.csv", 8);
        ASSERT_EQ(t1.ObservationCount(), 60000);
        EXPECT_EQ(t8.variableNames, t1.variableNames);
        EXPECT_EQ(t8.observationNames, t1.observationNames);
        EXPECT_EQ(t8.observationNames[6], names ? "run, 7" : "7");
        ASSERT_EQ(t8.values.size(), t1.values.size());
        for (std::size_t r = 0; r < t1.values.size(); ++r) {
            ASSERT_EQ(t8.values[r].size(), 8u) << r;
            for (std::size_t k = 0; k < 8; ++k) {
                const double a = t1.values[r][k], b = t8.values[r][k];
                ASSERT_TRUE(IsMissing(a) ? IsMissing(b) : std::memcmp(&a, &b, sizeof a) == 0) << r << " " << k;
            }
        }
        EXPECT_TRUE(IsMissing(t8.values[9][1]));
        for (const int bad : {2, 21000, 59999}) {
            const std::string broken = text(names, bad);
            const std::string e1 = errorOn(broken, 1), e8 = errorOn(broken, 8);
            EXPECT_EQ(e8, "t.csv line " + std::to_string(bad + 1) + ": 'x" + std::to_string(bad) +
                              "' in column 'd' is not a number");
            EXPECT_EQ(e8, e1);
        }
        // A line the first pass refuses (an open quote), in a later piece
        // and again in a still later one.
        std::string open = all;
        for (const int line : {40001, 50001}) {
            std::size_t at = 0;
            for (int n = 1; n < line; ++n)
                at = open.find('\n', at) + 1;
            open.insert(at, "\"");
        }
        EXPECT_EQ(errorOn(open, 8), "t.csv line 40001: unterminated quote");
        EXPECT_EQ(errorOn(open, 1), errorOn(open, 8));
    }
}

namespace
{
// A stream over a text that cannot tell its size (no seeking), as a pipe.
class UnseekableBuffer : public std::streambuf
{
public:
    explicit UnseekableBuffer(std::string text) : mText(std::move(text))
    {
        setg(mText.data(), mText.data(), mText.data() + mText.size());
    }

private:
    std::string mText;
};

// rows x 3 of numbers with names (none missing), about 25 bytes a line.
std::string Numbered(int rows)
{
    std::string text = "name,a,b,c\n";
    for (int i = 1; i <= rows; ++i)
        text += 'r' + std::to_string(i) + "," + std::to_string(i) + ".25," + std::to_string(-i) + ".5,1e" +
                std::to_string(i % 30) + "\n";
    return text;
}
} // namespace

// The text comes whole from a stream that says its size, and in growing
// pieces from one that cannot (the first piece 64 KB, then doubling: a
// text of several pieces and one of less than a piece); both give the
// same table, and a short text from either is read to its end.
TEST(CsvTable, AStreamWithoutASizeGivesTheSameTable)
{
    for (const int rows : {3, 2000, 20000}) {
        const std::string text = Numbered(rows);
        const CsvTable whole = Read(text);
        UnseekableBuffer buffer(text);
        std::istream in(&buffer);
        const CsvTable pieces = ReadCsv(in, "t.csv");
        ASSERT_EQ(whole.ObservationCount(), rows);
        EXPECT_EQ(pieces.observationNames, whole.observationNames) << rows;
        EXPECT_EQ(pieces.variableNames, whole.variableNames) << rows;
        EXPECT_EQ(pieces.values, whole.values) << rows;
        EXPECT_EQ(whole.observationNames.back(), 'r' + std::to_string(rows));
        EXPECT_EQ(whole.values.back()[1], -rows - 0.5);
    }
}
