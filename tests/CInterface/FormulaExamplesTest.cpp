// The examples of docs/formulas.md, evaluated as they stand there: every row
// of its table of examples through KR_AddGeneratedVariables on the example
// data of the page, compared with the numbers the page gives (which
// tests/fixtures/formulas/check_formula_examples.py recomputes with numpy),
// and the error the page shows as the last error it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CInterface/KRMDataset.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "FittedModelFixture.h"
#include "handles/KRProject.h"
#include "nc/dataset/dataset.h"
#include "nc/workset/ModelType.h"

namespace kr_test_FormulaExamplesTest
{
using namespace capi_test;

// Runs the documentation's formula examples as tests, reading the page at run time so that a
// changed example is tested without touching this code. The page is cut into pairs of formula and
// result cell, and each formula is applied to one small dataset in an opened project. A result
// cell takes one of three forms: a refusal, a reference to the model's scores, or numbers written
// column by column. Generated variables stay in the dataset from one example to the next, so each
// check looks only at the columns its own formula added.
std::string Page()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/../../docs/formulas.md");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One table row: the formula without its backticks, and the result cell as written, backticks
// included.
struct Example
{
    std::string strFormula;
    std::string strResult;
};

// The rows of the table under "## Examples".
std::vector<Example> Examples(const std::string& strPage)
{
    std::vector<Example> examples;
    // The leading newline ties the match to the start of a line, so a mention of the heading
    // within a sentence is not taken.
    const std::size_t begin = strPage.find("\n## Examples");
    // Searching from begin + 1 skips the heading just found. When no further section follows, the
    // length below is larger than the text and substr stops at the end of the page.
    const std::size_t end = strPage.find("\n## ", begin + 1);
    const std::string strPart = strPage.substr(begin, end - begin);
    // "| `formula` | family | result |"
    std::istringstream lines(strPart);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        // Tests for a prefix: the heading row, the separator row and plain text do not start with
        // a bar and a backtick.
        if (strLine.rfind("| `", 0) != 0)
            continue;
        // For "| `V1` | a | `1` |" e is 5, c is 10 and last is 16, which gives the formula "V1"
        // and the result "`1`".
        const std::size_t e = strLine.find("` |", 3);
        const std::size_t c = strLine.find(" | ", e + 3);
        const std::size_t last = strLine.rfind(" |");
        // A row without a closing bar is skipped too, because last then falls on the same bar as
        // c.
        if (e == std::string::npos || c == std::string::npos || last <= c + 3)
            continue;
        examples.push_back({strLine.substr(3, e - 3), strLine.substr(c + 3, last - c - 3)});
    }
    return examples;
}

// The columns of a result cell: "`1 2 ; 3 4`".
std::vector<std::vector<float>> Columns(const std::string& strCell)
{
    // Starts with one column, since a semicolon opens a further one: "`1 2 ; 3 4`" gives {1, 2}
    // and {3, 4}.
    std::vector<std::vector<float>> columns(1);
    // Takes the text between the first character and the last backtick, so a remark after the
    // numbers is ignored. The semicolon needs blanks around it to be read as a word.
    std::istringstream in(strCell.substr(1, strCell.rfind('`') - 1));
    std::string strWord;
    while (in >> strWord) {
        if (strWord == ";")
            columns.emplace_back();
        else
            columns.back().push_back(std::stof(strWord));
    }
    return columns;
}

// The page's results depend on these values: x counts 1 to 5, z is ten times x, and y has a
// missing value (-99) in row 2 and a zero in row 4.
DataSetSpec ExampleData()
{
    DataSetSpec spec;
    spec.mstrName = "example";
    spec.mVariables = {"x", "y", "z"};
    const float y[] = {2, -99, 6, 0, 10};
    for (int r = 1; r <= 5; ++r) {
        spec.mObservations.push_back('o' + std::to_string(r));
        spec.mValues.push_back({static_cast<float>(r), y[r - 1], static_cast<float>(10 * r)});
    }
    return spec;
}

// Gives each test a fresh project with the example dataset and a fitted model, reached both
// through the C interface and through the core behind the project handle.
class FormulaExamples : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureMessages();
        // The callback fills the project before the file is opened. The dataset has to be added
        // first, as the model is built on it, and the one fitted component is what the score
        // example reads.
        mpProject = std::make_unique<OpenProject>(mFolder, "examples.dkp", [](KRXProject& project) {
            AddDataSet(project, 1, ExampleData());
            EXPECT_EQ(AddFittedModel(project, {1}, ModelTypeE::PCA_X, 1), 1);
        });
        ASSERT_EQ(KR_GetDataset(mpProject->Handle(), 1, &mhDataset), KR_OK) << LastError();
    }

    std::shared_ptr<NCDataSet> DataSet() const
    {
        return KRHandleBase::Find<KRProject>(mpProject->Handle())->GetProject().GetDataSet(1);
    }

    // Columns first..last (1-based) of the dataset.
    std::vector<std::vector<float>> DatasetColumns(int first, int last) const
    {
        // Fetched anew on each call, so columns added since the last call are included. With first
        // greater than last, as after a formula that added nothing, the result is empty.
        const NCDataMatrix<float> m = DataSet()->DoGetData(false, nullptr);
        std::vector<std::vector<float>> columns;
        for (int c = first; c <= last; ++c) {
            columns.emplace_back();
            for (int r = 1; r <= m.SizeRows(); ++r)
                columns.back().push_back(m[r][c]);
        }
        return columns;
    }

    // The scores of component 1 of model 1.
    std::vector<float> Scores() const
    {
        KR_IntVector hComponents = nullptr;
        KR_VectorData hTable = nullptr;
        EXPECT_EQ(KR_InitIntVector(&hComponents, 1), KR_OK);
        EXPECT_EQ(KR_SetDataInIntVector(hComponents, 1, 1), KR_OK);
        EXPECT_EQ(KR_GetT(mpProject->Model(1), &hComponents, &hTable), KR_OK) << LastError();
        const TableView t = ReadTable(hTable);
        std::vector<float> v;
        // Only one component was asked for, so the scores are the first value of each table row.
        for (const auto& row : t.mValues)
            v.push_back(row.at(0));
        KR_ClearVectorData(&hTable);
        KR_ClearIntVector(&hComponents);
        return v;
    }

    // Declared before the project, so it is destroyed after the project has been closed.
    TestFolder mFolder;
    std::unique_ptr<OpenProject> mpProject;
    KR_Dataset mhDataset = nullptr;
};

TEST_F(FormulaExamples, EveryExampleOfThePageGivesItsResult)
{
    const std::string strPage = Page();
    const std::vector<Example> examples = Examples(strPage);
    // Without this lower limit a table whose layout no longer matches the parser would yield no
    // examples and the test would pass.
    ASSERT_GE(examples.size(), 20u) << "the table of examples of docs/formulas.md";
    // The error text the page shows, as the last error of its formula.
    const std::size_t at = strPage.find("\n    Error parsing");
    ASSERT_NE(at, std::string::npos);
    // Skips the newline and the four blanks of the indent, 5 characters, and stops before the line
    // end: with at = 100 and the next newline at 160 it takes 55 characters from 105.
    const std::string strShown = strPage.substr(at + 5, strPage.find('\n', at + 1) - at - 5);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.strFormula);
        // Read again for every example because the dataset grows: with 3 variables before and 2
        // added, the new columns are 4 and 5.
        const int nBefore = DataSet()->SizeVariables();
        const KR_ErrorCode eCode = KR_AddGeneratedVariables(mhDataset, nullptr, e.strFormula.c_str());
        const int nAdded = DataSet()->SizeVariables() - nBefore;
        if (e.strResult.rfind("refused", 0) == 0) {
            EXPECT_EQ(eCode, KR_E_UNKNOWN_EXCEPTION);
            // A refused formula must not leave some of its variables behind.
            EXPECT_EQ(nAdded, 0);
            if (e.strFormula == "V1 +") {
                EXPECT_EQ(LastError(), strShown);
            }
            // A reason the page quotes is in the last error.
            if (const std::size_t q = e.strResult.find('"'); q != std::string::npos) {
                const std::string strQuoted = e.strResult.substr(q + 1, e.strResult.find('"', q + 1) - q - 1);
                EXPECT_NE(LastError().find(strQuoted), std::string::npos) << LastError();
            }
            continue;
        }
        ASSERT_EQ(eCode, KR_OK) << LastError();
        const std::vector<std::vector<float>> got = DatasetColumns(nBefore + 1, nBefore + nAdded);
        if (e.strResult.find("KR_GetT") != std::string::npos) {
            ASSERT_EQ(got.size(), 1u);
            // Compared for exact equality, without the tolerance used for the printed numbers.
            EXPECT_EQ(got[0], Scores());
            continue;
        }
        const std::vector<std::vector<float>> want = Columns(e.strResult);
        ASSERT_EQ(got.size(), want.size());
        // The tolerance is relative for large values and absolute for small ones: 50 may differ by
        // 0.00005, while 0.5 and 0 may differ by 0.000001.
        for (std::size_t c = 0; c < want.size(); ++c) {
            ASSERT_EQ(got[c].size(), want[c].size());
            for (std::size_t r = 0; r < want[c].size(); ++r)
                EXPECT_NEAR(got[c][r], want[c][r], 1e-6 * std::max(1.0f, std::fabs(want[c][r])))
                    << "column " << c + 1 << " row " << r + 1;
        }
    }
}
} // namespace kr_test_FormulaExamplesTest
