// Shared helpers of the pipe tests: terms of the numbered variables of the
// dataset tests' project (v1.. with unique identifiers 101..), matrices and
// block data, and the reference tables under tests/data/pipe.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "submodules/nc-lib/nc/dataset/TestProject.h"

namespace PipeTest
{
// A one-mother term of variable v<k> (unique identifier 100 + k), with a plain lag.
inline ColumnTerm Term(int k, double dLag = 0.0)
{
    // The vector counts from 1, so the single mother is element 1; Term(3) stores identifier 103.
    NCUIntVector mothers(1);
    mothers(1) = static_cast<unsigned int>(100 + k);
    TermLagInfoVector lags;
    // A lag of 0 adds no entry, so Term(1) and Term(1, 0.0) build the same unlagged term, while
    // Term(1, 1.0) carries one lag.
    if (dLag != 0.0)
        lags.emplace_back(dLag);
    return ColumnTerm(mothers, lags, nullptr);
}

// The product of the variables v<k> (unlagged).
inline ColumnTerm Product(std::initializer_list<int> ks)
{
    NCUIntVector mothers(static_cast<int>(ks.size()));
    // Incremented before use, because the vector counts from 1: Product({1, 3}) stores 101 in
    // element 1 and 103 in element 2.
    int i = 0;
    for (int k : ks)
        mothers(++i) = static_cast<unsigned int>(100 + k);
    return ColumnTerm(mothers, TermLagInfoVector{}, nullptr);
}

// Keeps the given order, since a term's position in the list stands for its matrix column.
inline ColumnTerms Terms(const std::vector<ColumnTerm>& terms)
{
    ColumnTerms list;
    for (const auto& t : terms)
        list.AppendTerm(t);
    return list;
}

// The first row sets the width, so the other rows must have the same length; no rows at all give a
// 0 x 0 matrix.
inline NCDataMatrix<float> Matrix(const std::vector<std::vector<float>>& rows)
{
    NCDataMatrix<float> m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
    return m;
}

// Copies column c, counted from 1, so that a test can compare the whole column with a literal
// vector.
inline std::vector<float> Column(const NCDataMatrix<float>& m, int c)
{
    std::vector<float> v;
    for (int r = 1; r <= m.SizeRows(); ++r)
        v.push_back(m[r][c]);
    return v;
}

// Nothing here compares the two sizes: the caller passes one term per matrix column, in column
// order.
inline BlockData Block(const std::vector<std::vector<float>>& rows, const std::vector<ColumnTerm>& terms)
{
    BlockData data;
    data.mMatrix = Matrix(rows);
    data.mColumnTerms = Terms(terms);
    return data;
}

// The rows of a comma-separated reference table (text cells kept as text).
inline std::vector<std::vector<std::string>> ReadTable(const std::string& strName)
{
    // A file that can't be opened gives an empty table and no error, so a caller has to assert
    // that rows came back before looping over them.
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "pipe" / strName);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream ss(line);
        std::string cell;
        rows.emplace_back();
        // An empty cell between commas is kept, but one after the last comma is not: "a,,b" gives
        // three cells and "a," gives one.
        while (std::getline(ss, cell, ','))
            rows.back().push_back(cell);
    }
    return rows;
}

// Writes an object and returns its bytes.
template <class T>
std::string Bytes(T& object)
{
    std::stringstream ss;
    ss << object;
    return ss.str();
}
} // namespace PipeTest

#include <set>

#include "MatrixPrediction.h"
#include "nc/util/ncprogr.h"
#include "utl/UserComm.h"

namespace PipeTest
{
// The identifiers 101..100+n of the numbered variables.
inline NCUIntVector IDs(int n)
{
    // Same numbering as Term, so in a matrix paired with IDs(n) column k belongs to v<k>.
    NCUIntVector ids(n);
    for (int k = 1; k <= n; ++k)
        ids(k) = static_cast<unsigned int>(100 + k);
    return ids;
}

// A sink that answers questions from a script and records what it was asked.
class ScriptedUserComm : public MuteUserComm
{
public:
    // The question is recorded before Next() runs, because Next() finds its answer by the number
    // of questions so far.
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& caption, int) override
    {
        mQuestions.push_back(message.ToString(std::locale::classic()));
        mCaptions.push_back(caption.ToString(std::locale::classic()));
        return Next();
    }
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& detail, const UserCommMessage& caption,
                     int) override
    {
        mQuestions.push_back(message.ToString(std::locale::classic()) + "|" + detail.ToString(std::locale::classic()));
        mCaptions.push_back(caption.ToString(std::locale::classic()));
        return Next();
    }
    // Shares the script with the yes/no questions: answers are used up in the order asked,
    // whatever the kind of question.
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& message, const UserCommMessage& detail,
                                          const UserCommMessage& caption, int) override
    {
        mQuestions.push_back(message.ToString(std::locale::classic()) + "|" + detail.ToString(std::locale::classic()));
        mCaptions.push_back(caption.ToString(std::locale::classic()));
        return Next();
    }
    // Fatal errors and notices use up no answer. Their captions go into the same list as those of
    // the questions, so after a notice an index into mCaptions no longer matches mQuestions.
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        mFatal.push_back(message.ToString(std::locale::classic()));
        mCaptions.push_back(caption.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        mInformed.push_back(message.ToString(std::locale::classic()));
        mCaptions.push_back(caption.ToString(std::locale::classic()));
    }

    std::vector<int> mAnswers;
    std::vector<std::string> mQuestions, mCaptions, mFatal, mInformed;

private:
    int Next()
    {
        // Index of the question just recorded. With one scripted answer, the first question has k
        // = 0 and gets it; the second has k = 1 and falls back to No, so a script that is too
        // short declines.
        const size_t k = mQuestions.size() - 1;
        return k < mAnswers.size() ? mAnswers[k] : UserComm::No;
    }
};
} // namespace PipeTest

namespace PipeTest
{
// Progress handles that count their spins and report cancellation from the
// given spin on; installed for the lifetime of the guard.
struct CountingProgress : NCProgressImpl
{
    // Static, because the factory creates the handles out of the test's reach; the handles share
    // one count and one limit.
    static inline int gnSpins = 0;
    static inline int gnCancelAt = 1 << 30;
    // Only looks at the count. With a limit of 3 it turns true once the third spin has been
    // counted.
    bool IsBreakPressed() override { return gnSpins >= gnCancelAt; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    // Counts first, then compares: with a limit of 3 the first two calls return true and the third
    // returns false.
    bool NextSpin() override { return ++gnSpins < gnCancelAt; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
};

// SetFactory hands back the factory it replaces, and the destructor reinstalls that one. Use one
// guard at a time, as the count and the limit are shared statics that a second guard would
// overwrite.
class CountingProgressGuard
{
public:
    explicit CountingProgressGuard(int iCancelAt = 1 << 30)
        : mPrevious(NCProgressFactory::SetFactory([](const std::string&, float, float, bool, bool, bool,
                                                     const std::string&) -> NCProgressFactory::ProgressPtr {
              return std::make_unique<CountingProgress>();
          }))
    {
        // Starts each guard from zero. The destructor leaves the count alone, so it can still be
        // read after the guard is gone.
        CountingProgress::gnSpins = 0;
        CountingProgress::gnCancelAt = iCancelAt;
    }
    ~CountingProgressGuard()
    {
        NCProgressFactory::SetFactory(mPrevious);
        CountingProgress::gnCancelAt = 1 << 30;
    }
    // A copy would reinstall the previous factory a second time, possibly while the other guard is
    // still in use.
    CountingProgressGuard(const CountingProgressGuard&) = delete;
    CountingProgressGuard& operator=(const CountingProgressGuard&) = delete;

private:
    NCProgressFactory::FactoryFunction mPrevious;
};
} // namespace PipeTest
