// A project over a stream source in memory, a scripted user-message sink and
// helpers to reopen a saved project.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "utl/UserComm.h"

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"

#include "nc/project/BuiltInModelClasses.h"
#include "nc/project/MemoryStreamSource.h"
#include "nc/project/ModelClassRegistry.h"
#include "nc/project/Project.h"
#include "nc/results/FullProjectServices.h"

namespace ProjectTest
{
// Records every message and answers questions from a script (Yes when empty).
class ScriptedSink : public UserComm
{
public:
    ScriptedSink() : mpPrevious(UserComm::SetUserComm(this)) {}
    ~ScriptedSink() override { UserComm::SetUserComm(mpPrevious); }

    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage&, int iDefault) override
    {
        return Ask(message, iDefault);
    }
    int AskUserYesNo(const UserCommMessage& message, const UserCommMessage& information, const UserCommMessage& caption,
                     int iDefault) override
    {
        mDetails.push_back(caption.ToString(std::locale::classic()) + ": " +
                           information.ToString(std::locale::classic()));
        return Ask(message, iDefault);
    }
    int AskUserYesYesToAllNoNoToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                          int iDefault) override
    {
        return Ask(m, iDefault);
    }
    int AskUserYesYesToAllCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                                 int iDefault) override
    {
        return Ask(m, iDefault);
    }
    int AskUserYesCancel(const UserCommMessage& m, const UserCommMessage&, const UserCommMessage&,
                         int iDefault) override
    {
        return Ask(m, iDefault);
    }
    void FatalError(const UserCommMessage& message, const UserCommMessage& caption) override
    {
        mErrors.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        mInformed.push_back(caption.ToString(std::locale::classic()) + ": " + message.ToString(std::locale::classic()));
    }

    std::vector<int> mAnswers;
    std::vector<std::string> mQuestions;
    std::vector<std::string> mDetails; // "caption: information" of the questions that have both
    std::vector<std::string> mErrors;
    std::vector<std::string> mInformed;

private:
    int Ask(const UserCommMessage& message, int iDefault)
    {
        mQuestions.push_back(message.ToString(std::locale::classic()));
        return Answer(iDefault);
    }
    int Answer(int iDefault)
    {
        if (mAnswers.empty())
            return iDefault;
        const int a = mAnswers.front();
        mAnswers.erase(mAnswers.begin());
        return a;
    }
    UserComm* mpPrevious;
};

// Refuses to open an output stream of the names given.
class FailingSource : public MemoryStreamSource
{
public:
    using MemoryStreamSource::MemoryStreamSource;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        return mFailing.count(strName) ? nullptr : MemoryStreamSource::GetOStream(strName);
    }
    std::set<std::string> mFailing;
};

// A new project over a new source in memory named strFile, handed the full
// set of services.
inline std::shared_ptr<NCProject> NewMemoryProject(std::shared_ptr<MemoryStreamSource>& pSource,
                                                   const std::string& strFile = "/a/b/Test.kdp")
{
    pSource = std::make_shared<MemoryStreamSource>(strFile);
    auto pProject = NCProject::Create(FullProjectServices());
    if (!pProject->Init(pSource, true, {}))
        return nullptr;
    return pProject;
}

// The streams of the source copied into a new source of the same name.
inline std::shared_ptr<MemoryStreamSource> CopySource(const MemoryStreamSource& source)
{
    auto pCopy = std::make_shared<MemoryStreamSource>(source.GetStreamFileName());
    for (const auto& [name, bytes] : source.Snapshot())
        pCopy->SetBytes(name, bytes);
    return pCopy;
}
// A dataset of the project with new variables "v1".. and observations
// "o1".. (names after strObsPrefix, unique identifiers from obsIDs when
// given), the values r + c / 10 (rows and columns 1-based), saved.
inline std::shared_ptr<NCDataSet> AddDataSet(NCProject& project, int iNumber, int nRows, int nCols,
                                             const std::string& strName, const std::string& strObsPrefix = "o",
                                             const std::vector<unsigned int>& obsIDs = {})
{
    NCIntegralVector<unsigned int, 0u> ids(nCols);
    for (int c = 1; c <= nCols; ++c) {
        ids(c) = project.GenerateUniqueID();
        project.GetVariables().AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(c), ids[c],
                                                                                      "", -1, -1,
                                                                                      VariableInfo::REGULAR_VARIABLE),
                                           nullptr);
    }
    ObservationInfoVector rows;
    for (int r = 1; r <= nRows; ++r)
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{strObsPrefix + std::to_string(r)},
                                              obsIDs.empty() ? project.GenerateUniqueID()
                                                             : obsIDs.at(static_cast<size_t>(r - 1))),
            nullptr));
    NCDataMatrix<float> values(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            values(r, c, static_cast<float>(r) + static_cast<float>(c) / 10.0f);
    auto pDataSet =
        NCDataSet::Create(project.GetSelf(), strName, iNumber, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pDataSet);
    return pDataSet;
}
// The library's own model classes for these type codes (other tests
// register stand-ins).
inline void RegisterBuiltInModelClasses(std::initializer_list<int> codes)
{
    std::map<std::uint16_t, ModelClassRegistry::Factory> builtIn;
    ModelClassRegistry::AddBuiltInModelClasses(builtIn);
    for (const int code : codes)
        ModelClassRegistry::Register(static_cast<std::uint16_t>(code), builtIn.at(static_cast<std::uint16_t>(code)));
}

// Regular quantitative variables of these names; their new identifiers.
inline NCIntegralVector<unsigned int, 0u> AddQuantitativeVariables(NCProject& project,
                                                                   const std::vector<std::string>& names)
{
    const int n = static_cast<int>(names.size());
    NCIntegralVector<unsigned int, 0u> ids(n);
    for (int c = 1; c <= n; ++c) {
        ids(c) = project.GenerateUniqueID();
        project.GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>(names[static_cast<std::size_t>(c - 1)], ids[c], "", -1, -1,
                                                       VariableInfo::REGULAR_VARIABLE),
            nullptr);
    }
    return ids;
}

// nRows new observations of the project, row r with the identifiers
// ids(r) (one per identifier series), in order.
template <class Ids>
ObservationInfoVector AddObservations(NCProject& project, int nRows, Ids ids)
{
    ObservationInfoVector rows;
    for (int r = 1; r <= nRows; ++r)
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>(ids(r)), project.GenerateUniqueID()), nullptr));
    return rows;
}

// "o1", "o2" ...: the primary identifier of row r.
inline std::vector<std::string> RowName(int r)
{
    return {'o' + std::to_string(r)};
}

// A dataset of the project from rows of values (variables "v1".., rows
// "o1"..); the columns (1-based) in qualitative are qualitative with those
// settings, the values being 1-based setting numbers. Saved.
inline std::shared_ptr<NCDataSet> AddDataSetValues(NCProject& project, int iNumber, const std::string& strName,
                                                   const std::vector<std::vector<float>>& rows,
                                                   const std::map<int, std::vector<std::string>>& qualitative = {})
{
    const int nRows = static_cast<int>(rows.size());
    const int nCols = nRows > 0 ? static_cast<int>(rows.front().size()) : 0;
    NCIntegralVector<unsigned int, 0u> ids(nCols);
    for (int c = 1; c <= nCols; ++c) {
        ids(c) = project.GenerateUniqueID();
        const std::string strVar = 'v' + std::to_string(c);
        std::unique_ptr<VariableInfo> pInfo;
        if (const auto it = qualitative.find(c); it != qualitative.end())
            pInfo = std::make_unique<QualitativeVariableInfo>(strVar, ids[c], NCStringVector(it->second), "");
        else
            pInfo =
                std::make_unique<QuantitativeVariableInfo>(strVar, ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        project.GetVariables().AddVariable(std::move(pInfo), nullptr);
    }
    ObservationInfoVector infos = AddObservations(project, nRows, RowName);
    NCDataMatrix<float> values(nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            values(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    auto pDataSet =
        NCDataSet::Create(project.GetSelf(), strName, iNumber, &values, std::move(infos), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pDataSet);
    return pDataSet;
}
} // namespace ProjectTest
