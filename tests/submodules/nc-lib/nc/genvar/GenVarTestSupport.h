// A project in memory with datasets to evaluate formulas on, a sink that
// records the formula errors, and a context to call the formula functions
// directly. Needs the dataset layer only (the fuzz target uses it too).
#pragma once

#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utl/UserComm.h"

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/DatasetVariableSource.h"

#include "../../../../../bench/BenchProject.h"
#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/makevar.h"
#include "nc/genvar/parstr.h"

namespace GenVarTest
{
// The project services the formula layer reads: variables, observations,
// unique identifiers (those of the benchmarks' project) and the datasets by
// number.
class TestProject : public BenchProject
{
public:
    TestProject() : BenchProject(1000) {}
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int n) const override { return GetDataSet(n); }
    std::shared_ptr<const NCDataSet> GetDataSet(int n) const override
    {
        const auto it = mDataSets.find(n);
        return it == mDataSets.end() ? nullptr : it->second;
    }
    void SaveDataSet(const std::shared_ptr<const NCDataSet>& p) override { mDataSets[p->GetNumber()] = p; }

    // A new regular variable; its unique identifier.
    unsigned int AddVariable(const std::string& strName, const std::string& strRecipe = {})
    {
        const unsigned int id = GenerateUniqueID();
        mVariables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>(strName, id, strRecipe, -1, -1, VariableInfo::REGULAR_VARIABLE),
            nullptr);
        return id;
    }

    // Dataset iNumber of rows of values, variables "v1".. and observations "o1"..
    std::shared_ptr<NCDataSet> AddDataSet(int iNumber, const std::vector<std::vector<float>>& rows)
    {
        const int nRows = static_cast<int>(rows.size());
        const int nCols = nRows > 0 ? static_cast<int>(rows.front().size()) : 0;
        NCIntegralVector<unsigned int, 0u> ids(nCols);
        for (int c = 1; c <= nCols; ++c)
            ids(c) = AddVariable('v' + std::to_string(c));
        ObservationInfoVector infos;
        for (int r = 1; r <= nRows; ++r)
            infos.push_back(
                mObservations.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                                                    GenerateUniqueID()),
                                  nullptr));
        NCDataMatrix<float> values(nRows, nCols);
        for (int r = 1; r <= nRows; ++r)
            for (int c = 1; c <= nCols; ++c)
                values(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
        auto p = NCDataSet::Create(shared_from_this(), "data" + std::to_string(iNumber), iNumber, &values,
                                   std::move(infos), &ids, {1}, {1}, nullptr);
        SaveDataSet(p);
        return p;
    }

private:
    std::map<int, std::shared_ptr<const NCDataSet>> mDataSets;
};

// Records the fatal errors as "caption: message"; installed for its lifetime.
class RecordingSink : public MuteUserComm
{
public:
    RecordingSink() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~RecordingSink() override { UserComm::SetUserComm(mpPrevious); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        mErrors.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }
    std::vector<std::string> mErrors;

private:
    UserComm* mpPrevious;
};

struct MatrixDeleter
{
    void operator()(GenVarMatrix* m) const { DeleteGenVarMatrix(m); }
};
using MatrixPtr = std::unique_ptr<GenVarMatrix, MatrixDeleter>;

// A new matrix from columns of values, named by names.
inline GenVarMatrix* Make(const std::vector<std::vector<float>>& columns, const std::vector<std::string>& names = {})
{
    const int nRows = columns.empty() ? 0 : static_cast<int>(columns.front().size());
    GenVarMatrix* m = NewGenVarMatrix(nRows, static_cast<int>(columns.size()));
    for (std::size_t k = 0; k < columns.size(); ++k) {
        m->mpColumnNames[k + 1] = k < names.size() ? names[k] : 'c' + std::to_string(k + 1);
        for (int r = 1; r <= nRows; ++r)
            m->mppColumns[k + 1][r] = columns[k][static_cast<std::size_t>(r - 1)];
    }
    return m;
}

inline std::vector<float> Column(const GenVarMatrix* m, int k)
{
    return std::vector<float>(m->mppColumns[static_cast<std::size_t>(k)] + 1,
                              m->mppColumns[static_cast<std::size_t>(k)] + 1 + m->miNumRows);
}

// A source over a dataset whose batch and phase structure the test sets:
// batch beginnings, phase-segment beginnings and the phase of each row.
class BatchSource : public DatasetVariableSource
{
public:
    BatchSource(std::shared_ptr<const NCDataSet> pDataSet, std::vector<int> batches, std::vector<int> segments,
                std::vector<int> phases, int numPhases)
        : DatasetVariableSource(std::move(pDataSet)),
          mBatches(std::move(batches)),
          mSegments(std::move(segments)),
          mPhases(std::move(phases)),
          miNumPhases(numPhases)
    {}
    int GetObservationPhase(int row) const override { return mPhases.at(static_cast<std::size_t>(row - 1)); }
    bool GetPhaseInfo(NCIntegralVector<int, -99>& b, NCIntegralVector<int, -99>& p, int& n) const override
    {
        b = NCIntegralVector<int, -99>(static_cast<int>(mBatches.size()));
        for (std::size_t i = 0; i < mBatches.size(); ++i)
            b(static_cast<int>(i) + 1) = mBatches[i];
        p = NCIntegralVector<int, -99>(static_cast<int>(mSegments.size()));
        for (std::size_t i = 0; i < mSegments.size(); ++i)
            p(static_cast<int>(i) + 1) = mSegments[i];
        n = miNumPhases;
        return true;
    }

private:
    std::vector<int> mBatches;
    std::vector<int> mSegments;
    std::vector<int> mPhases;
    int miNumPhases;
};

// A project with one dataset (number 1) of the given rows of values.
class Project
{
public:
    explicit Project(const std::vector<std::vector<float>>& rows)
        : mpProject(std::make_shared<TestProject>()), mpDataSet(mpProject->AddDataSet(1, rows))
    {}
    // The unique identifier of variable k of the dataset.
    unsigned int Id(int k) const { return mpDataSet->GetVarIDs()[k]; }
    std::string Vid(int k) const { return "vid" + std::to_string(Id(k)); }

    std::shared_ptr<TestProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
};

// Evaluates a formula and keeps the sink's reports.
struct Evaluation
{
    Evaluation(VariableSource& source, const std::string& formula, bool bQuiet = false)
    {
        RecordingSink sink;
        mpResult.reset(GenerateVariable(formula.c_str(), source, bQuiet));
        mErrors = sink.mErrors;
    }
    MatrixPtr mpResult;
    std::vector<std::string> mErrors;
};

// A scanner handle over a source, to call the formula functions directly.
class Context
{
public:
    explicit Context(VariableSource& source)
    {
        mInfo.Update(&source);
        mContext.mpSource = &source;
        mContext.mpPhaseInfo = &mInfo;
        mContext.mpCursor = mContext.mpFormula = "";
        yylex_init_extra(&mContext, &mpScanner);
    }
    ~Context() { yylex_destroy(mpScanner); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    void* Scanner() const { return mpScanner; }

    GenVarPhaseInfo mInfo;
    GenVarParseContext mContext;
    void* mpScanner = nullptr;
};
} // namespace GenVarTest
