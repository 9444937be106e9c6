// An in-memory project for the prediction-data tests: the model tests'
// project with datasets made from value tables, dataset summaries of any
// data type, and helpers to read the committed fixtures.
#pragma once

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nc/dataset/dataset.h"
#include "nc/predict/PredictionDataSource.h"
#include "utl/Exception.h"
// The model tests' project brings an in-memory stream source of its own
// whose name the library's stream source has too: renamed for this program.
#define MemoryStreamSource ModelTestMemoryStreamSource
#include "submodules/nc-lib/nc/model/ModelTestProject.h"
#undef MemoryStreamSource

// A dataset summary of a chosen data type over given rows and columns.
class TestSummary : public NCDataContainerBase
{
public:
    TestSummary(DatasetProjectServices& project, int iNumber, int iType, ObservationInfoVector rows,
                NCIntegralVector<unsigned int, 0u> varIDs, std::vector<int> obsAliases = {1},
                std::vector<int> varAliases = {1})
        : NCDataContainerBase(project),
          miNumber(iNumber),
          miType(iType),
          mRows(std::move(rows)),
          mVarIDs(std::move(varIDs)),
          mObsAliases(std::move(obsAliases)),
          mVarAliases(std::move(varAliases))
    {}
    int GetNumber() const override { return miNumber; }
    int GetDataType() const override { return miType; }
    std::string GetName() const override { return "summary"; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mRows; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mVarAliases; }
    const std::string& GetVariableID(int, int) const override { return mName; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }

    int miNumber;
    int miType;
    ObservationInfoVector mRows;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    std::vector<int> mObsAliases;
    std::vector<int> mVarAliases;
    std::string mName;
};

class PredictionTestProject : public ModelTestProject
{
public:
    static std::shared_ptr<PredictionTestProject> Make() { return std::make_shared<PredictionTestProject>(); }

    // Dataset n over the rows and columns with the values (row by row); its
    // summary is the dataset itself unless a type other than ordinary is asked.
    std::shared_ptr<NCDataSet> AddValues(int n, const ObservationInfoVector& rows,
                                         const NCIntegralVector<unsigned int, 0u>& varIDs,
                                         const std::vector<float>& values, int iType = NCDataContainerBase::eRegular,
                                         std::vector<int> obsAliases = {1}, std::vector<int> varAliases = {1})
    {
        NCDataMatrix<float> m(rows.Size(), varIDs.Size());
        for (int r = 1; r <= rows.Size(); ++r)
            for (int c = 1; c <= varIDs.Size(); ++c)
                m(r, c, values[static_cast<size_t>((r - 1) * varIDs.Size() + (c - 1))]);
        ObservationInfoVector copy = rows;
        auto pSet = NCDataSet::Create(shared_from_this(), "ds" + std::to_string(n), n, &m, std::move(copy), &varIDs,
                                      obsAliases, varAliases, "");
        mDataSets[n] = pSet;
        if (iType == NCDataContainerBase::eRegular)
            AddDataSetInfo(n, pSet);
        else
            AddDataSetInfo(n, std::make_shared<TestSummary>(*this, n, iType, rows, varIDs, obsAliases, varAliases));
        return pSet;
    }

    // A prediction data source over the rows with the given values (form 3).
    std::shared_ptr<PredictionDataSource> Given(const ObservationInfoVector& rows,
                                                const NCIntegralVector<unsigned int, 0u>& varIDs,
                                                const NCDataMatrix<float>& values, const std::string& strName = "given")
    {
        return std::make_shared<PredictionDataSource>(strName,
                                                      std::static_pointer_cast<ModelProject>(shared_from_this()),
                                                      values, varIDs, rows, std::vector<int>{1}, std::vector<int>{1});
    }
    std::shared_ptr<ModelProject> Self() { return std::static_pointer_cast<ModelProject>(shared_from_this()); }
};

namespace PredictionTest
{
inline NCDataMatrix<float> Matrix(int rows, int cols, const std::vector<float>& values)
{
    NCDataMatrix<float> m(rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            m(r, c, values[static_cast<size_t>((r - 1) * cols + (c - 1))]);
    return m;
}

inline std::vector<float> Values(const NCDataMatrix<float>& m)
{
    std::vector<float> v;
    for (int r = 1; r <= m.SizeRows(); ++r)
        for (int c = 1; c <= m.SizeColumns(); ++c)
            v.push_back(m[r][c]);
    return v;
}

inline std::vector<std::string> Names(const ObservationInfoVector& rows)
{
    std::vector<std::string> names;
    for (const ObservationInfo* p : rows.Infos())
        names.push_back(p ? p->GetUserID(1) : "<null>");
    return names;
}

inline std::string ReadFixture(const std::string& strName)
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "project" / strName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The invariant text of the library error f throws; "<no error>" when none.
inline std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "<no error>";
}

template <class T>
std::string Write(T& object)
{
    std::stringstream ss(std::ios::in | std::ios::out | std::ios::binary);
    ss << object;
    return ss.str();
}

template <class T>
bool Read(T& object, const std::string& bytes)
{
    std::stringstream ss(bytes, std::ios::in | std::ios::out | std::ios::binary);
    ss >> object;
    return !ss.fail();
}
} // namespace PredictionTest
