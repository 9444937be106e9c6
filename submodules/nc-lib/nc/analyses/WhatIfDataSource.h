// What-if data sources: which inputs of one model a what-if analysis may
// change, and over which range. A source is a list of items numbered from 1
// (a variable or a score component) with an identifier, a name, limits, a
// centre and a qualitative flag.
//
// 1. Three kinds: VariableDataSource (the raw variables a model needs, with
//    limits from the data the model and the models feeding it were fitted
//    on), ScoreDataSource (score components, limits from the scores) and
//    SolverDataSource (X and Y variables for the inverse solver, and the
//    solver).
// 2. A source is complete when its constructor returns and never changes
//    (SolverDataSource makes its solver on first use). It holds the project
//    weakly: GetProject answers null once the project is released.
// 3. Accessors that take an index answer -1 (a name: empty, a flag: false,
//    an identifier: 0) outside 1..size().
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class FullCompoundDataset;
class NCFullDataContainerBase;
class ModelInfo;
class NCProject;
class PredictionData;
class Solver;
class VariableInfo;
class WorksetSpec;

// The smallest and largest non-missing value of a 1-based column (-99 and
// -99 when it holds none, or when the column does not exist).
void WhatIfColumnMinMax(const NCDataMatrix<float>& m, int iColumn, float& rMin, float& rMax);
// The mean of the non-missing values of a column, summed in double; -99
// when there is none.
float WhatIfColumnMean(const NCDataMatrix<float>& m, int iColumn);

// The maturity of a batch model, for settings that step along it.
struct MaturityInfo
{
    MaturityInfo();
    ~MaturityInfo();
    std::unique_ptr<NCDataVector<float>> mpMaturityGrid;
    unsigned int muMaturityVarID;
    int miPhase = 0;
    bool mbIncreasing = true;
    int miAcceptedModel = -1;
};

class WhatIfDataSource
{
public:
    virtual ~WhatIfDataSource();
    virtual const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const = 0;
    virtual NCIntegralVector<unsigned int, 0u> GetDefaults() const = 0;
    virtual std::shared_ptr<NCProject> GetProject() const = 0;
    virtual bool IsQualitative(int index) const = 0;
    virtual std::string GetName(int index) const = 0;
    virtual float GetMin(int index) const = 0;
    virtual float GetMax(int index) const = 0;
    virtual float GetCenter(int index) const = 0;
    virtual unsigned int GetID(int index) const = 0;
    virtual std::size_t size() const = 0;
    virtual float GetQualitativeValue(int index, const std::string& strSetting) const = 0;
    virtual int GetIndexFromID(unsigned int uID) const = 0;
    virtual int GetModelNumber() const = 0;
    virtual const MaturityInfo* GetMaturityInfo() const = 0;

protected:
    bool InRange(int index) const { return index >= 1 && static_cast<std::size_t>(index) <= size(); }
};

// One variable of a variable or solver source.
struct WhatIfVariableData
{
    float mfMin = NCMissing::kMis;
    float mfMax = NCMissing::kMis;
    const VariableInfo* mpInfo = nullptr;
};

// The shared answers of the two variable-based sources.
class WhatIfVariableList : public WhatIfDataSource
{
public:
    const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const override { return mvecVariableIDs; }
    std::shared_ptr<NCProject> GetProject() const override { return mwProject.lock(); }
    bool IsQualitative(int index) const override;
    std::string GetName(int index) const override;
    float GetMin(int index) const override;
    float GetMax(int index) const override;
    float GetCenter(int index) const override;
    unsigned int GetID(int index) const override;
    std::size_t size() const override { return mVarData.size(); }
    float GetQualitativeValue(int index, const std::string& strSetting) const override;
    int GetIndexFromID(unsigned int uID) const override;
    int GetModelNumber() const override { return miModelNumber; }

protected:
    WhatIfVariableList(const std::shared_ptr<NCProject>& pProject, int iModel);
    // Appends an entry for the variable; false when the project lacks it.
    void Append(unsigned int uID, float fMin, float fMax);

    std::vector<WhatIfVariableData> mVarData;
    NCIntegralVector<unsigned int, 0u> mvecVariableIDs;
    std::map<unsigned int, int> mIDToIndex;
    int miModelNumber;
    std::weak_ptr<NCProject> mwProject;
};

class VariableDataSource : public WhatIfVariableList
{
public:
    // The prediction data may be empty: the project's current prediction set
    // stands in for it.
    VariableDataSource(const std::shared_ptr<NCProject>& pProject, int iModel,
                       const std::shared_ptr<const PredictionData>& pData);
    ~VariableDataSource() override;

    NCIntegralVector<unsigned int, 0u> GetDefaults() const override { return {}; }
    const MaturityInfo* GetMaturityInfo() const override { return &mMaturityInfo; }

    // The model's required raw variables that the prediction data supplies.
    void GetRequiredVariables(NCIntegralVector<unsigned int, 0u>& rIDs) const;
    void SetupVariableLimits();
    // Limits of one column of one container, over the workset's rows when a
    // workset is given (-99 and -99 when no value is found).
    static void SetupMinMax(float& rMin, float& rMax, const std::shared_ptr<const NCFullDataContainerBase>& pData,
                            int iColumn, const std::shared_ptr<const WorksetSpec>& pWorkset);

private:
    std::shared_ptr<const PredictionData> PredictionDataOrActive() const;
    // A batch evolution model's maturity grid (sorted in the maturity's
    // direction), its direction, phase and maturity variable.
    void SetupMaturityInfo(NCProject& rProject, const ModelInfo& rInfo);
    // The batch summary of batch prediction data for a batch-level model,
    // else null.
    std::shared_ptr<const PredictionData> BatchSummary(const NCProject& rProject, const PredictionData& rData) const;
    // The container with its filtered member datasets replaced by the
    // filters' source datasets (the container itself when none is).
    static std::shared_ptr<const FullCompoundDataset>
    UnfilteredContainer(NCProject& rProject, std::shared_ptr<const FullCompoundDataset> pContainer);

    MaturityInfo mMaturityInfo;
    std::weak_ptr<const PredictionData> mwPredictionData;
};

class ScoreDataSource : public WhatIfDataSource
{
public:
    struct ComponentData
    {
        float mfMin = NCMissing::kMis;
        float mfMax = NCMissing::kMis;
        float mfCenter = NCMissing::kMis;
        int miComponentNumber = 0;
        std::string mName;
    };

    ScoreDataSource(const std::shared_ptr<NCProject>& pProject, int iModel);
    ~ScoreDataSource() override;

    // Whether the model suits score what-if; the message (and for warnings
    // the caption) is written only when there is something to say.
    static bool ValidModel(const NCProject& project, int iModel, std::wstring& message, std::wstring& caption);
    // The 1-based index of the component named exactly so, -1 when none.
    int GetIndex(const std::string& strName) const;

    const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const override { return mvecComponentIDs; }
    NCIntegralVector<unsigned int, 0u> GetDefaults() const override { return mvecComponentIDs; }
    std::shared_ptr<NCProject> GetProject() const override { return mwProject.lock(); }
    bool IsQualitative(int) const override { return false; }
    std::string GetName(int index) const override;
    float GetMin(int index) const override;
    float GetMax(int index) const override;
    float GetCenter(int index) const override;
    unsigned int GetID(int index) const override;
    std::size_t size() const override { return mComponents.size(); }
    // Scores have no settings: a broken precondition (PreconditionViolation
    // with the condition "false"), as no score is qualitative.
    float GetQualitativeValue(int index, const std::string& strSetting) const override;
    int GetIndexFromID(unsigned int uID) const override;
    int GetModelNumber() const override { return miModelNumber; }
    const MaturityInfo* GetMaturityInfo() const override { return nullptr; }

private:
    std::vector<ComponentData> mComponents;
    NCIntegralVector<unsigned int, 0u> mvecComponentIDs;
    int miModelNumber;
    std::weak_ptr<NCProject> mwProject;
};

class SolverDataSource : public WhatIfVariableList
{
public:
    SolverDataSource(const std::shared_ptr<NCProject>& pProject, int iModel);
    ~SolverDataSource() override;

    NCIntegralVector<unsigned int, 0u> GetDefaults() const override { return mvecDefaultIDs; }
    const MaturityInfo* GetMaturityInfo() const override { return nullptr; }
    // The solver, made on first use; null once the project is released.
    Solver* GetSolver();

private:
    std::unique_ptr<Solver> mpSolver;
    NCIntegralVector<unsigned int, 0u> mvecDefaultIDs;
};
