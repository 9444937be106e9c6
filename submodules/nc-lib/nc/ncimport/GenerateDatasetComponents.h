// GenerateDatasetComponents: a grid of cells and the import specification
// that gives its rows and columns their roles become the dataset components
// from which a project creates datasets.
//
// 1. GetDatasetComponents checks the roles against each other and against
//    the project, then runs its steps in a fixed order (variable
//    identifiers, observation identifiers, batches and phases, comparison
//    with the project's datasets, the value matrix, the identifier-series
//    names). A step that meets a doubtful case asks the error handler first;
//    a Restart answer makes the whole attempt start again with fresh
//    components.
// 2. Nothing partial is returned and the project is only read: an exception
//    leaves the caller with nothing (the caller creates the datasets).
// 3. Batch data: the batches, each batch's phases, units and phase
//    iterations must be consecutive runs; the phase orders of the batches
//    are merged into the dataset's default phase order. Condition columns
//    become condition datasets behind the primary one: a batch-condition
//    dataset (one observation per batch, the values of each batch's first
//    row, of its first row in a phase for phase conditions) and one
//    phase-iteration-condition dataset per phase.
//
// Error convention: refusals are ImportSpecException with the kind of
// failure; the handler's Stop answering true raises CancelException.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/ncimport/GenerateDatasetComponentsErrorHandler.h"
#include "nc/ncimport/ImportSpec.h"
#include "utl/AuditTrail.h"

class BatchInfoVector;
class ClassInfoVector;
class DatasetComponents;
class NCDataSetInfo;
class NCProject;
class VariableInfo;
class WriteSpreadSheetData;

// The source of new 32-bit unique identifiers of variables and observations.
class UniqueIDFactory
{
public:
    virtual unsigned int GenerateUniqueID() const = 0;

protected:
    ~UniqueIDFactory() = default;
};

class GenerateDatasetComponents : public AuditTrailWrapper
{
public:
    using ComponentsList = std::vector<std::shared_ptr<DatasetComponents>>;
    using ErrorMatrix = std::vector<std::vector<std::string>>;

    GenerateDatasetComponents() = default;

    // Entry 0 is the primary dataset, the condition datasets follow (only
    // they remain when the grid has no ordinary variable column).
    // pHandler null: the default handler; szMissingText null: none.
    // A batch-condition grid reads no values and asks for no maturity of
    // its own; one that yields no condition dataset is refused as empty
    // unless the handler accepts an empty dataset.
    ComponentsList GetDatasetComponents(ImportSpec& spec, WriteSpreadSheetData& data, bool bBatch, bool bSpectral,
                                        std::shared_ptr<const NCProject> pProject, const UniqueIDFactory& idFactory,
                                        const char* szMissingText, GenerateDatasetComponentsErrorHandler* pHandler,
                                        bool bMaturity, const char* szDatasetName,
                                        const std::vector<std::string>* pPhaseOrder);

    // ---- the steps (public for hosts and tests that drive them one by one) ----
    bool GetVariableIDs(ImportSpec& spec, DatasetComponents& components, WriteSpreadSheetData& data,
                        const std::shared_ptr<const NCProject>& pProject, const UniqueIDFactory& idFactory,
                        GenerateDatasetComponentsErrorHandler& handler, const char* szMissingText,
                        const char* szDatasetName, bool bBatchCondition);
    bool GetObservationIDs(ImportSpec& spec, DatasetComponents& components, WriteSpreadSheetData& data,
                           const std::shared_ptr<const NCProject>& pProject,
                           GenerateDatasetComponentsErrorHandler& handler, const char* szDatasetName,
                           bool bBatchCondition);
    bool CheckExistingDataSets(ImportSpec& spec, DatasetComponents& components,
                               const std::shared_ptr<const NCProject>& pProject, WriteSpreadSheetData& data,
                               GenerateDatasetComponentsErrorHandler& handler, bool& rbMaturityMissing);
    void SetObservationClasses(DatasetComponents& components, const char* szMissingText);
    void GetDataMatrix(ImportSpec& spec, DatasetComponents& components, WriteSpreadSheetData& data,
                       GenerateDatasetComponentsErrorHandler& handler, const char* szMissingText);
    // Reads one numeric cell; always true (failures are exceptions).
    static bool ParseFloat(WriteSpreadSheetData& data, int iColumn, int iRow,
                           GenerateDatasetComponentsErrorHandler& handler, const char* szMissingText, float& rfValue);
    // Records one unreadable date-time text of a variable.
    static void AddToErrorMatrix(ErrorMatrix& matrix, const std::string& strVariable, const std::string& strText);
    // Names the identifier series of every result entry.
    static void GetIDNames(const ImportSpec& spec, ComponentsList& result, const WriteSpreadSheetData& data);

    // ---- batch structure ----
    // The batch list, each batch's phase list and the dataset's default
    // phase list of the components (untouched without a batch series);
    // false when a handler asked for a restart (nothing is changed then).
    bool DoBatchSanityCheckAndSetBatchAndPhaseInfo(ImportSpec& spec, DatasetComponents& components,
                                                   WriteSpreadSheetData& data,
                                                   GenerateDatasetComponentsErrorHandler& handler,
                                                   const std::vector<std::string>* pPhaseOrder);
    // The condition datasets of a batch import whose batch list (and phase
    // list) are built: the batch-condition dataset first (with batch or phase
    // conditions), then a phase-iteration-condition dataset per phase that
    // has a value. False (and no datasets) when the handler answered true to
    // a condition named like a project variable of another kind or type.
    std::pair<bool, ComponentsList> SetBatchConditions(ImportSpec& spec, DatasetComponents& components,
                                                       BatchInfoVector& batches, WriteSpreadSheetData& data,
                                                       GenerateDatasetComponentsErrorHandler& handler,
                                                       const char* szMissingText,
                                                       const std::shared_ptr<const NCProject>& pProject,
                                                       const UniqueIDFactory& idFactory, const char* szDatasetName);
    // The phase orders of the batches merged into one (never null).
    static std::unique_ptr<ClassInfoVector> BuildDefaultPhaseInfo(ImportSpec& spec, const BatchInfoVector& batches,
                                                                  GenerateDatasetComponentsErrorHandler& handler,
                                                                  const std::vector<std::string>* pPhaseOrder);
    // The sorted (batch, phase) pairs; (batch, "") for a batch without phases.
    static std::vector<std::pair<std::string, std::string>> SetupBatchPhasesVector(const BatchInfoVector& batches);
    // Per phase of the components: maturity variables taken over from the
    // project's first dataset, variables without data in a phase excluded
    // from it, the first Y variable with data its maturity variable.
    void SetBatchDefaultInclusions(DatasetComponents& components, const std::shared_ptr<const NCProject>& pProject,
                                   GenerateDatasetComponentsErrorHandler& handler);
    // A new batch dataset may share batches and phases with an existing one
    // only with other variables. The maturity-missing flag is set anew (the
    // import has no Y, date-time Y or maturity column but other variables)
    // and cleared by sharing. False when the handler asked for a restart.
    bool CheckCommonBatches(ImportSpec& spec, const NCDataSetInfo& dataset,
                            const std::set<unsigned int>& commonVariables, DatasetComponents& components,
                            WriteSpreadSheetData& data, GenerateDatasetComponentsErrorHandler& handler,
                            bool& rbMaturityMissing);

private:
    bool IsLoggingEvents() const;
    // Whether the import has a Y, date-time Y or maturity column.
    static bool HasMaturityColumn(const ImportSpec& spec);
    // No such column, but a quantitative or qualitative one.
    static bool LacksMaturity(const ImportSpec& spec);
    // The new variable of column c in the column's role (a date-time one is
    // logged with bEvents); null when the handler asks for a restart.
    std::unique_ptr<VariableInfo> NewVariableInfo(ImportSpec& spec, WriteSpreadSheetData& data, int c, int iPrimaryRow,
                                                  const std::string& strID, const VariableInfo* pKnown,
                                                  const std::shared_ptr<const NCProject>& pProject,
                                                  const UniqueIDFactory& idFactory,
                                                  GenerateDatasetComponentsErrorHandler& handler,
                                                  const char* szMissingText, const char* szDatasetName, bool bEvents);
};
