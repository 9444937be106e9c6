// Generated variables run again from their recipes: into a stored dataset
// (GenVarAsDSToDS) or into a float matrix of new rows (KRPGenVarAsDSToMatrix),
// and AddGeneratedColumns, which adds a formula's result columns to a dataset.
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
    // Within Execute the column is held back (GetIDVar finds it) and every
    // held column is appended in one growth of the matrix when Execute ends;
    // outside Execute it is appended at once.
    void SaveVariable(const float* values, int rows, unsigned int id) override;

    // Runs the recipes as GenVarAsDS::Execute does; the matrix and the ID
    // list receive the saved columns, in save order, when it ends (also when
    // it leaves by an exception).
    void Execute(bool bAll);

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

private:
    struct HeldColumn
    {
        unsigned int miID = 0;
        std::vector<float> mValues; // 1-based, entry 0 unused
    };
    // Appends the held columns to the matrix and their IDs to the list.
    void AppendHeldColumns();

    bool mbHolding = false;
    std::vector<HeldColumn> mHeld;
};

// Rows of names of generated variables: row 1 the primary identifiers, one
// per result column in result order; row s their identifiers in series s of
// the project's variable container.
using GeneratedNames = std::vector<std::vector<std::string>>;

// Appends the result's columns to the dataset as variables in one step and
// answers their unique identifiers in result order. Column k is named by
// entry k of row 1 of pNames, or, without names (null or no rows), "v<N+k>"
// (N the dataset's variable count before) with "1" appended while the
// project knows the name (ignoring case). A name the project knows is that
// variable; otherwise a new quantitative variable is made whose text is the
// column's name in the result, with the later rows' entries (or empty
// texts) as identifiers in the further series. The dataset raises one
// variables-added notification, whatever the column count. The result must
// have the dataset's rows and row 1 at least one name per column
// (NCInternalError otherwise), and a name that is a variable of the dataset
// already is refused (NCError), both before anything changes; the names'
// validity and uniqueness are the caller's to check.
NCIntegralVector<unsigned int, 0u> AddGeneratedColumns(DatasetProjectServices& project, NCDataSet& dataset,
                                                       const GenVarMatrix& result, const GeneratedNames* pNames);

// Adds a formula's result to the first listed dataset and regenerates it in
// the others. Row k of rIdentifiers holds the identifiers of the new
// variables in the first dataset's k-th variable series, one per result
// column (row 1, the primary identifiers, may cover fewer columns than the
// result: only that many are added). A primary identifier the project knows
// is that variable; the others become new quantitative variables whose
// recipe is the column's name. The first dataset is saved once; each further
// dataset runs the recipes (GenVarAsDSToDS). rErrors receives a paragraph per
// further dataset that failed; rSummary tells how many variables went into
// which datasets (those that failed left out); rVariableList lists "recipe :
// identifier" a line. An empty dataset list leaves the three texts as they
// are. A dataset number the project does not hold, or an identifier that is
// a variable of the first dataset already, is refused (NCError) before
// anything changes.
void GenerateVariables(DatasetProjectServices& project, const std::vector<int>& datasets, const GenVarMatrix& result,
                       const GeneratedNames& rIdentifiers, std::string& rErrors, std::string& rSummary,
                       std::string& rVariableList);
