// Batch and phase records: one phase (ClassInfo), an ordered list of phases
// (ClassInfoVector), one batch with its own phases and batch-condition values
// (BatchInfo) and the batches of a dataset with the identifiers of the
// batch-condition variables (BatchInfoVector).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"

class DatasetProjectServices;

// One phase: its display name, the name it carries in the phase identifier
// series of the data (the source name), its maturity variable, observation
// count, in-use flag and the variables excluded from it.
class ClassInfo : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    explicit ClassInfo(const std::string& strName = std::string());
    ClassInfo(const ClassInfo& other);
    ClassInfo& operator=(const ClassInfo&) = delete;
    ~ClassInfo() override;

    virtual std::shared_ptr<ClassInfo> Clone() const;
    bool operator==(const ClassInfo& other) const;

    const std::string& GetName() const noexcept { return mstrName; }
    void SetName(const std::string& strName) { mstrName = strName; }
    // The name in the phase series of the data ("second name").
    const std::string& GetSourceName() const noexcept { return mstrSourceName; }
    void SetSourceName(const std::string& strName) { mstrSourceName = strName; }
    unsigned int GetMaturityID() const noexcept { return muMaturityID; }
    void SetMaturityID(unsigned int uID) noexcept { muMaturityID = uID; }
    int GetNumObs() const noexcept { return miNumObs; }
    void SetNumObs(int n) noexcept { miNumObs = n; }
    int GetPhaseSlot() const noexcept { return miPhaseSlot; }
    void SetPhaseSlot(int i) noexcept { miPhaseSlot = i; }
    bool IsUsed() const noexcept { return mbUsed; }
    void SetUsed(bool b) noexcept { mbUsed = b; }
    const NCIntegralVector<unsigned int, 0u>& GetExcludedVariables() const noexcept { return mExcludedVars; }

    // True when the variable is not in the excluded list.
    bool IsIncluded(unsigned int uVarID) const;
    // Removes the variable from (include) or appends it once to the excluded list.
    void SetIncluded(unsigned int uVarID, bool bInclude);

private:
    std::string mstrName;
    std::string mstrSourceName;
    unsigned int muMaturityID = UNIQUEID_UNKNOWN;
    std::int32_t miNumObs = 0;
    std::int32_t miPhaseSlot = -1;
    bool mbUsed = true;
    NCIntegralVector<unsigned int, 0u> mExcludedVars;
};

// An ordered list of phases. Copies hold clones of the phases, so a copy
// never shares a phase with its source. Elements may be null after a read.
class ClassInfoVector : public std::vector<std::shared_ptr<ClassInfo>>
{
public:
    ClassInfoVector() = default;
    ClassInfoVector(const ClassInfoVector& other);
    ClassInfoVector& operator=(const ClassInfoVector& other);
    ClassInfoVector(ClassInfoVector&&) noexcept = default;
    ClassInfoVector& operator=(ClassInfoVector&&) noexcept = default;

    bool operator==(const ClassInfoVector& other) const;
};

// One batch: its name in the batch identifier series, observation count,
// in-use flag, own phase list (owned, may be absent) and batch-condition
// values (one per batch-condition variable of the owning list).
class BatchInfo : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum BatchConditionType : int
    {
        eQuantitative = 0,
        eQualitative = 1,
        eQuantitativeY = 2
    };

    explicit BatchInfo(const std::string& strName = std::string());
    BatchInfo(const BatchInfo& other);
    BatchInfo& operator=(const BatchInfo&) = delete;
    ~BatchInfo() override;

    virtual std::shared_ptr<BatchInfo> Clone() const;
    bool operator==(const BatchInfo& other) const;

    const std::string& GetName() const noexcept { return mstrName; }
    void SetName(const std::string& strName) { mstrName = strName; }
    void SetNumObs(int n) noexcept { miNumObs = n; }
    bool IsUsed() const noexcept { return mbUsed; }
    void SetUsed(bool b) noexcept { mbUsed = b; }

    // Without a phase list the batch's own count. Without a phase name the
    // sum over its phases in use (all phases when bAll); with a name the sum
    // over the phases whose source name equals it exactly.
    int GetNumObs(const char* szPhase = nullptr, bool bAll = false) const;

    const ClassInfoVector* GetClassVectorPtr() const noexcept { return mpClasses.get(); }
    ClassInfoVector* GetClassVectorPtr() noexcept { return mpClasses.get(); }
    // Takes ownership of the list (null removes the phase list).
    void SetClassVectorPtr(ClassInfoVector* pClasses);
    void SetClassVector(std::unique_ptr<ClassInfoVector> pClasses) { mpClasses = std::move(pClasses); }

    const NCDataVector<float>& GetBatchConditionValues() const noexcept { return mBatchConditionValues; }
    void SetBatchConditionValues(const NCDataVector<float>* pValues);
    void SetBatchConditionValue(int iPos, float fValue);
    const std::vector<std::string>& GetBatchConditionSecIDs() const noexcept { return mvecSecIDs; }
    void SetBatchConditionSecIDs(const std::vector<std::string>& ids) { mvecSecIDs = ids; }
    const NCStringVector& GetQualitativeConditionTexts() const noexcept { return mQualitativeTexts; }
    void SetQualitativeConditionTexts(const NCStringVector& texts) { mQualitativeTexts = texts; }

    static const char* GetGeneratedTimeVariableName() { return "$Time"; }

private:
    std::string mstrName;
    std::unique_ptr<ClassInfoVector> mpClasses;
    std::int32_t miNumObs = 0;
    NCDataVector<float> mBatchConditionValues;
    std::vector<std::string> mvecSecIDs;
    NCStringVector mQualitativeTexts;
    bool mbUsed = true;
};

// The batches of a dataset in row order and the unique identifiers of the
// batch-condition variables, in the order of every batch's condition values.
class BatchInfoVector : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    BatchInfoVector() = default;
    BatchInfoVector(const BatchInfoVector& other);
    BatchInfoVector& operator=(const BatchInfoVector& other);
    ~BatchInfoVector() override;

    bool operator==(const BatchInfoVector& other) const;

    NCStringVector GetBatchNames() const;
    const NCIntegralVector<unsigned int, 0u>& GetBatchConditionIDs() const noexcept { return mBCIDs; }
    void SetBatchConditionIDs(const NCIntegralVector<unsigned int, 0u>& ids) { mBCIDs = ids; }

    // Older form of batch conditions: names and kinds, never stored.
    NCStringVector& GetConditionNames() noexcept { return mConditionNames; }
    std::vector<BatchInfo::BatchConditionType>& GetConditionTypes() noexcept { return mvecConditionTypes; }

    // Turns batch conditions kept in the older form into batch-condition
    // variables of the project; false when a batch lacks a qualitative text.
    bool UpdateBCIDsVectorFormat(DatasetProjectServices& project, const NCStringVector* pNames);

    std::vector<std::shared_ptr<BatchInfo>> mvecBatches;

private:
    NCIntegralVector<unsigned int, 0u> mBCIDs;
    NCStringVector mConditionNames;
    std::vector<BatchInfo::BatchConditionType> mvecConditionTypes;
};
