// The questions the dataset generation puts to its host before it gives up,
// and the error it raises when the host does not settle them.
//
// 1. Every operation has a default in the base class; the defaults make
//    nearly every problem fatal. Boolean answers go on when true; of the
//    Action answers only Abort raises the step's ImportSpecException, and
//    Restart makes the generation run its steps again.
// 2. An override may change the specification, an identifier passed by
//    reference or its own state; the steps read the specification afresh
//    after a Restart.
// 3. DefaultGenerateDatasetComponentsErrorHandler::sInstance (no state)
//    serves when a caller gives no handler; it may be shared by threads.
#pragma once

#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/ncimport/ImportSpec.h"
#include "utl/Exception.h"

class DatasetComponents;
class MaxStringValidator;
class NCDataSetInfo;
class WriteSpreadSheetData;

// The import's own error: an Exception with the kind of failure (0 to 28).
class ImportSpecException : public Exception
{
public:
    ImportSpecException(const ExceptionMessage& msg, int iErrorCode) : Exception(msg), miErrorCode(iErrorCode) {}
    ~ImportSpecException() override = default;
    ImportSpecException* Clone() const override { return new ImportSpecException(*this); }
    int GetErrorCode() const noexcept { return miErrorCode; }

    std::int32_t miErrorCode;
};

class GenerateDatasetComponentsErrorHandler
{
public:
    enum Action
    {
        Ignore = 0,
        Retry = 1,
        Restart = 2,
        Abort = 3,
    };
    enum IDType
    {
        PrimaryVariable = 0,
        SecondaryVariable = 1,
        PrimaryObservation = 2,
        SecondaryObservation = 3,
        Batch = 4,
        Phase = 5,
        Unit = 6,
        PhaseIteration = 7,
    };
    // Whether an identifier is not yet among the primary observation
    // identifiers read so far (letter case ignored).
    class IsUnique
    {
    public:
        virtual ~IsUnique() = default;
        virtual bool operator()(const std::string& strID) const = 0;
    };

    // The untranslated text of an identifier kind ("primary variable" for
    // any value outside 1 to 7).
    static const char* IDTypeText(int eType);

    virtual ~GenerateDatasetComponentsErrorHandler() = default;

    virtual int BatchNamesNotUniqueOrBatchesNotConsecutive(ImportSpec& spec, WriteSpreadSheetData& data,
                                                           const char* szBatch);
    virtual bool PhaseNamesNotUniqueOrPhasesNotConsecutive(ImportSpec& spec, WriteSpreadSheetData& data,
                                                           const char* szPhase, const char* szBatch);
    virtual bool UnitNamesNotConsecutive(ImportSpec& spec, WriteSpreadSheetData& data, const std::string& strPhase,
                                         const std::string& strBatch);
    virtual bool PhaseIterationNamesNotConsecutive(ImportSpec& spec, WriteSpreadSheetData& data,
                                                   const std::string& strPhase, const std::string& strBatch);
    virtual int BatchNameFoundInOtherDataset(ImportSpec& spec, WriteSpreadSheetData& data, const char* szBatch);
    virtual int ConflictingPhaseOrder(ImportSpec& spec);
    virtual int MisMatchingVariableIDs(const std::vector<std::string>* pA, const std::vector<std::string>* pB, int n);
    virtual bool NewQualitativeVariableSetting(std::string strVariable, std::string strSetting, int iColumn, int iRow);
    virtual bool DateTimeOutOfRange(std::string strText, std::string strTextAgain, int iColumn, int iRow);
    virtual bool IncorrectDateTimeVariableSettings(const std::vector<std::vector<std::string>>& errors,
                                                   const std::vector<std::pair<int, int>>& cells);
    virtual int IncorrectDateTimeVariable(std::string strA, std::string strB, int i);
    virtual void MoreThan20Phases(unsigned long nCount);
    virtual void MoreThan20QualitativeSettings(unsigned long nCount, int iColumn, int iRow);
    virtual bool BatchNameEmpty(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow, int iObservation);
    virtual bool InValidFloat(WriteSpreadSheetData& data, int iColumn, int iRow, std::string& strText);
    virtual void BigValueDetected(int iColumn, int iRow, float fValue);
    virtual bool VariableTypeDiffer(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                    std::string strProjectKind, std::string strNewKind, bool bKindOfVariable);
    virtual bool SameDateTimeVariableMismatch(ImportSpec& spec, WriteSpreadSheetData& data, int a, int b);
    virtual void MissingRowsAndColumns(ImportSpec* pSpec, const std::list<int>& rowsToExclude,
                                       const std::list<int>& columnsToExclude,
                                       const std::list<int>& rowsToSecondaryVarID,
                                       const std::list<int>& columnsToReclassify);
    virtual bool NoBatchID(ImportSpec& spec, WriteSpreadSheetData& data);
    virtual int UnExpectedBatchID(ImportSpec& spec, std::string strExpected, std::string& strFound, int iRow);
    virtual int UnExpectedID(ImportSpec& spec, std::string strExpected, std::string& strFound, int iRow, int iColumn);
    virtual bool NoSpectralScale(ImportSpec& spec, WriteSpreadSheetData& data) const;
    virtual int SpectralIDNonMonotonic(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                       std::string& strText) const;
    virtual int SpectralIDNotNumerical(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                       std::string& strText) const;
    virtual bool NoPhaseID(ImportSpec& spec, WriteSpreadSheetData& data);
    virtual bool NoPrimaryObsID(ImportSpec& spec, WriteSpreadSheetData& data);
    virtual bool NoPrimaryVarID(ImportSpec& spec, WriteSpreadSheetData& data);
    virtual bool NonBCVariablesInBCDataset(ImportSpec& spec, WriteSpreadSheetData& data);
    virtual bool PhaseNameEmpty(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow, int iObservation);
    virtual int PrimaryVarIDNotUnique(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                      std::string& strID);
    virtual bool PrimaryVarIDInvalid(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                     std::string& strID, MaxStringValidator& validator, int iOrdinal, IDType eType);
    virtual int PrimaryObsIDNotUnique(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                      std::string& strID, const IsUnique& isUnique);
    virtual bool PrimaryObsIDInvalid(ImportSpec& spec, WriteSpreadSheetData& data, int iColumn, int iRow,
                                     std::string& strID, MaxStringValidator& validator, int iOrdinal, IDType eType);
    virtual bool FewObservationsPerBatch() const = 0;
    virtual int CommonObsAndVarIDs(ImportSpec& spec, WriteSpreadSheetData& data, const std::set<int>& columns,
                                   const std::set<int>& rows, const NCDataSetInfo& dataset);
    virtual int CommonBatchesAndVarialbes(ImportSpec& spec, WriteSpreadSheetData& data, const NCDataSetInfo& dataset,
                                          const std::list<std::pair<std::string, std::string>>& batchPhases);
    // The default adds the generated maturity "$Time" (the running number
    // within each phase run, restarting with each phase iteration) as the
    // last column and answers Retry.
    virtual int NoSpecifiedMaturity(DatasetComponents& components);
    virtual bool EmptyDataset() = 0;
    virtual bool Stop();
    virtual const std::string& GetMergedPhaseName(const std::string& strPhase);
};

class DefaultGenerateDatasetComponentsErrorHandler : public GenerateDatasetComponentsErrorHandler
{
public:
    bool FewObservationsPerBatch() const override { return false; }
    bool EmptyDataset() override { return false; }

    static DefaultGenerateDatasetComponentsErrorHandler sInstance;
};
