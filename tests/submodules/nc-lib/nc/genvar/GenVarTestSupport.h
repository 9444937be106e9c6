// A project in memory with a dataset to evaluate formulas on, a sink that
// records the formula errors, and a context to call the formula functions
// directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"

#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/GenVarPhaseInfo.h"
#include "nc/genvar/makevar.h"
#include "nc/genvar/parstr.h"

namespace GenVarTest
{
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
        m->mpColumnNames[k + 1] = k < names.size() ? names[k] : "c" + std::to_string(k + 1);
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
    {
        mpProject = ProjectTest::NewMemoryProject(mpSource);
        mpDataSet = ProjectTest::AddDataSetValues(*mpProject, 1, "data", rows);
    }
    // The unique identifier of variable k of the dataset.
    unsigned int Id(int k) const { return mpDataSet->GetVarIDs()[k]; }
    std::string Vid(int k) const { return "vid" + std::to_string(Id(k)); }

    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
};

// Evaluates a formula and keeps the sink's reports.
struct Evaluation
{
    Evaluation(VariableSource& source, const std::string& formula, bool bQuiet = false)
    {
        ProjectTest::ScriptedSink sink;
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
