// Generated variables run again from their recipes: into a stored dataset
// (GenVarAsDSToDS) or into a float matrix of new rows (KRPGenVarAsDSToMatrix),
// and GenerateVariables, which adds a formula's result columns to datasets.
//
// 1. A runner is itself the variable source of its recipes: positions in a
//    recipe are positions in its variable list; values are read from the
//    target by unique identifier.
// 2. Every recipe is expanded (references to generated variables replaced by
//    their own recipes) before it runs, so no recipe reads another generated
//    variable's saved column.
// 3. A recipe that fails is listed in the runner's messages and the others
//    still run; expansion errors leave Execute as exceptions.
// 4. Sizes that do not match the target are NCInternalError, never an abort.
// One runner per regeneration, on one thread; never run from inside a
// formula evaluation (the evaluator refuses nested evaluations).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/genvar/DatasetVariableSource.h"
#include "nc/genvar/VariableSource.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class DatasetProjectServices;
class NCDataContainerBase;
class NCDataSet;
class NCStringVector;
template <typename FloatType>
class NCDataMatrix;

// One recipe to run: its text and the unique identifier of its variable.
using DSGenVarData = std::pair<std::string, unsigned int>;
using DSGenVarList = std::vector<DSGenVarData>;

class GenVarAsDS : public VariableSource
{
public:
    GenVarAsDS(const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& ids);
    GenVarAsDS(const GenVarAsDS&) = default;
    GenVarAsDS& operator=(const GenVarAsDS&) = delete;

    unsigned int GetVariableID(int position, int dataset) const override;
    std::shared_ptr<const NCProjectBase> GetProject() const override;
    bool IsQualitative(int position, int dataset) const override;
    int SizeSettings(int position) const override;
    int SizeVariables() const override;

    virtual std::shared_ptr<NCDataSet> GetDataset() const = 0;
    // values[1..rows] of the generated variable id.
    virtual void SaveVariable(const float* values, int rows, unsigned int id) = 0;

    // False when no listed variable has a recipe; *pAllInternal tells whether
    // every such variable's name begins with "$".
    bool HasVariablesToGenerate(bool* pAllInternal) const;
    void GetVariableNames(std::vector<std::string>& names, bool bAll) const;
    std::string ExpandRecipe(const std::string& strRecipe) const;
    // Runs the recipes (only those of "$" variables unless bAll).
    void Execute(bool bAll);

    const DatasetProjectServices& mrProject;
    NCIntegralVector<unsigned int, 0u> mvecVarIDs;
    std::shared_ptr<DSGenVarList> mpGenVarList;
    std::string mstrMessages;

private:
    std::string NameOf(unsigned int id) const;
};

class GenVarAsDSToDS : public GenVarAsDS
{
public:
    GenVarAsDSToDS(const NCDataContainerBase& container, const std::shared_ptr<NCDataSet>& pDataSet);

    int GetObservationPhase(int row) const override { return mSource.GetObservationPhase(row); }
    bool GetPhaseInfo(NCIntegralVector<int, NCMissing::kMisInt>& batchBeginnings,
                      NCIntegralVector<int, NCMissing::kMisInt>& phaseBeginnings, int& numPhases) const override
    {
        return mSource.GetPhaseInfo(batchBeginnings, phaseBeginnings, numPhases);
    }
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override
    {
        return mSource.GetIDVar(ids, dataset);
    }
    const ObservationInfoVector* GetObservationInfoVector() const override
    {
        return mSource.GetObservationInfoVector();
    }
    int SizeTargetValues() const override { return mSource.SizeTargetValues(); }
    std::shared_ptr<NCDataSet> GetDataset() const override { return mpDS; }
    void SaveVariable(const float* values, int rows, unsigned int id) override;

private:
    std::shared_ptr<NCDataSet> mpDS;
    DatasetVariableSource mSource;
};

class KRPGenVarAsDSToMatrix : public GenVarAsDS
{
public:
    KRPGenVarAsDSToMatrix(const DatasetProjectServices& project, const NCIntegralVector<unsigned int, 0u>& ids);
    KRPGenVarAsDSToMatrix(const KRPGenVarAsDSToMatrix& other);
    ~KRPGenVarAsDSToMatrix() override;

    int GetObservationPhase(int) const override { return miTargetPhase; }
    bool GetPhaseInfo(NCIntegralVector<int, NCMissing::kMisInt>& batchBeginnings,
                      NCIntegralVector<int, NCMissing::kMisInt>& phaseBeginnings, int& numPhases) const override;
    GenVarMatrix* GetIDVar(const std::vector<unsigned int>& ids, int dataset) const override;
    const ObservationInfoVector* GetObservationInfoVector() const override { return mpObservationInfos.get(); }
    int SizeTargetValues() const override;
    std::shared_ptr<NCDataSet> GetDataset() const override { return nullptr; }
    void SaveVariable(const float* values, int rows, unsigned int id) override;

    // The target: a matrix (not owned) with one column per identifier, the
    // phase of every row (0 or below: 1), the number of phases as given
    // (0: none), the rows' observation infos and whether they are batch data.
    bool SetTargetMatrix(NCDataMatrix<float>* pMatrix, NCIntegralVector<unsigned int, 0u>* pColumnIDs, int phase,
                         int phases, const ObservationInfoVector& infos, bool bBatch);
    void FillObservationInfoVector(const ObservationInfoVector& infos);

    int miTargetPhases = 0;
    int miTargetPhase = 1;
    bool mbTargetBatch = false;
    NCDataMatrix<float>* mpDataMatrix = nullptr;
    NCIntegralVector<unsigned int, 0u>* mpIxVector = nullptr;
    std::unique_ptr<ObservationInfoVector> mpObservationInfos;
};

// Adds the result's columns as variables to the first dataset of
// datasetNumbers (named by entry j of identifier vectors 1..A) and
// regenerates them in the others. errors gets each dataset that failed;
// summary and variableList are replaced. A name the first dataset already
// holds is refused (NCError) before anything changes.
void GenerateVariables(const std::shared_ptr<NCProjectBase>& pProject, const std::vector<int>& datasetNumbers,
                       const GenVarMatrix* pResult, NCStringVector* const* identifiers, int A, std::string& errors,
                       std::string& summary, std::string& variableList);
