#include <gtest/gtest.h>

#include <sstream>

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
