// Identity records of variables and observations: the unique identifier and
// one user identifier per identifier series (series 1 is the primary name).
// The containers of the project own the infos; everything else refers to
// them by pointer or by unique identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "utl/Precondition.h"
#include "utl/id.h"

// Reserved for the $constant variable that the NCVariables constructor adds, so no ordinary
// variable may be given this value.
inline constexpr unsigned int UNIQUEID_CONSTANT = 0xC271D502u;
// A value of the default-time setting, not of an info: while it is set,
// NCVariables::GetDefaultTimeVariable returns null at once instead of falling back to the first
// date-time variable.
inline constexpr unsigned int UNIQUEID_NOTIME = 0xC271D503u;

class VariableInfo;
class ObservationInfo;
class BatchImportSettings;

// How an info reports changes of its identifiers to the container owning it.
class VarObsInfoAccess
{
public:
    virtual ~VarObsInfoAccess() = default;
    virtual void SetIDIsNumeral(int iSeries, bool bNumeric) = 0;
    virtual void ClearInfosByUserID() = 0;
    // True when the container has that identifier series.
    virtual bool HasSeries(int iSeries) const { return iSeries >= 1; }
};

// The streaming base is virtual, so the most derived class constructs it. A handwritten copy
// constructor further down the hierarchy must therefore name UStreamBase(other) itself, besides
// its direct base.
class VarObsInfo : public virtual UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    VarObsInfo() = default;
    VarObsInfo(const std::string& strPrimaryID, unsigned int uUniqueID);
    VarObsInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID);
    VarObsInfo(const VarObsInfo& other);
    // Without assignment, an info that others point to cannot have its whole identity overwritten
    // in place; a duplicate has to be a new object.
    VarObsInfo& operator=(const VarObsInfo&) = delete;
    ~VarObsInfo() override = default;

    // VariableInfo answers the first of these with itself and the second with null,
    // ObservationInfo the other way round. Callers can so tell the two kinds apart without
    // dynamic_cast; NCVariables::AcceptsInfo rests on this.
    virtual const VariableInfo* AsVariableInfo() const = 0;
    virtual const ObservationInfo* AsObservationInfo() const = 0;
    // Same dynamic class and the primary identifiers equal without regard to case.
    virtual bool operator==(const VarObsInfo& other) const;

    unsigned int GetUniqueID() const noexcept { return muUniqueID; }
    // Changes this field and tells no container, while NCVariables finds its infos by unique
    // identifier. Set it before the info is handed to a container.
    void SetUniqueID(unsigned int uID) noexcept { muUniqueID = uID; }

    int SizeUserIDs() const noexcept { return static_cast<int>(mvecUserIDs.size()); }
    const std::vector<std::string>& GetUserIDs() const noexcept { return mvecUserIDs; }

    int AddID(const std::string& strID);
    // The one identifier change here that takes the container, through which it can report.
    // Adding, inserting, removing, moving and swapping have no such parameter.
    void SetUserID(const std::string& strID, int iSeries, VarObsInfoAccess* pContainer);
    void InsertID(int iSeries, const std::string& strID);
    void RemoveID(int iSeries);
    void MoveID(int iFrom, int iTo);
    void SwapID(int iA, int iB);
    const std::string& GetUserID(int iSeries) const;
    float GetUserFloatID(int iSeries) const;

    std::string GetBatchName(const BatchImportSettings& settings) const;
    std::string GetPhaseName(const BatchImportSettings& settings) const;
    std::string GetUnitName(const BatchImportSettings& settings) const;

protected:
    // Reads the "VOI" directory of the current version.
    bool ReadOwnDirectory(std::istream& is);

private:
    // Stays 0 in a default-constructed info until SetUniqueID or a stream read fills it.
    unsigned int muUniqueID = 0;
    std::vector<std::string> mvecUserIDs;
};

class NCObservations;

class ObservationInfo : public VarObsInfo
{
public:
    DV_USTREAMABLE_OVER_OR_BARE(VarObsInfo)

    ObservationInfo() = default;
    ObservationInfo(const std::string& strPrimaryID, unsigned int uUniqueID);
    ObservationInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID);
    ObservationInfo(const ObservationInfo& other);

    const VariableInfo* AsVariableInfo() const override { return nullptr; }
    const ObservationInfo* AsObservationInfo() const override { return this; }

    virtual ObservationInfo* Clone() const;

    std::int32_t GetObsInteger() const noexcept { return miObsInteger; }
    void SetObsInteger(std::int32_t i) noexcept { miObsInteger = i; }
    unsigned int GetObsIdentifier() const noexcept { return muObsIdentifier; }
    void SetObsIdentifier(unsigned int u) noexcept { muObsIdentifier = u; }

    static std::string FormatBatchLevelName(const std::string& strBatch);
    static std::string FormatBatchLevelName(const std::string& strBatch, const std::string& strPhase,
                                            const std::string& strIteration);
    // The batch-level name of an observation from its identifiers in the
    // container's batch, phase and phase-iteration series.
    static std::string FormatBatchLevelName(bool bPhaseIteration, const NCObservations& observations,
                                            const ObservationInfo& info);
    static bool IsBLPhaseIteration(const NCObservations& observations, const ObservationInfo& info);

private:
    std::int32_t miObsInteger = 0;
    // Separate from the unique identifier in the base class: setting one leaves the other as it
    // was.
    unsigned int muObsIdentifier = UNIQUEID_UNKNOWN;
};

// Ordered, non-owning list of infos.
template <class Info>
class VarObsInfoVector
{
public:
    VarObsInfoVector() = default;
    explicit VarObsInfoVector(std::vector<const Info*> infos) : mvecVarObsInfos(std::move(infos)) {}

    int Size() const noexcept { return static_cast<int>(mvecVarObsInfos.size()); }
    int size() const noexcept { return Size(); }
    bool empty() const noexcept { return mvecVarObsInfos.empty(); }

    // Positions are 1-based like series and setting numbers: list[1] is the first info and list[0]
    // fails the check. The result can be null, because push_back takes any pointer.
    const Info* operator[](int iPos) const
    {
        DV_PRECONDITION(iPos > 0 && iPos <= static_cast<int>(mvecVarObsInfos.size()));
        return mvecVarObsInfos[static_cast<size_t>(iPos - 1)];
    }

    void push_back(const Info* p) { mvecVarObsInfos.push_back(p); }
    // A position in 1..Size() puts the other list in front of that element, and any other position
    // appends it. With A, B, C, inserting X at 2 gives A, X, B, C, while 0 or 4 gives A, B, C, X.
    void Insert(int iPos, const VarObsInfoVector& other)
    {
        const int n = Size();
        const int at = (iPos < 1 || iPos > n) ? n : iPos - 1;
        mvecVarObsInfos.insert(mvecVarObsInfos.begin() + at, other.mvecVarObsInfos.begin(),
                               other.mvecVarObsInfos.end());
    }
    // Drops the pointer and leaves the info itself alone. Later elements move down by one, so
    // several positions have to be removed from the highest to the lowest.
    void Remove(int iPos)
    {
        DV_PRECONDITION(iPos > 0 && iPos <= Size());
        mvecVarObsInfos.erase(mvecVarObsInfos.begin() + (iPos - 1));
    }
    void clear() { mvecVarObsInfos.clear(); }

    NCIntegralVector<unsigned int, 0u> ToUniqueIDVector() const
    {
        NCIntegralVector<unsigned int, 0u> ids(Size());
        for (int i = 1; i <= Size(); ++i) {
            const Info* p = mvecVarObsInfos[static_cast<size_t>(i - 1)];
            // A null entry still takes its place in the result, so that position i means the same
            // element in both lists.
            ids(i) = p ? p->GetUniqueID() : UNIQUEID_UNKNOWN;
        }
        return ids;
    }

    // Keeps the infos at the given 1-based positions, in the order given.
    template <class It>
    void Reduce(It first, It last)
    {
        // The result is built apart because the given positions refer to the old numbering. From
        // A, B, C the positions 3, 1 give C, A; a repeated position repeats its info, and an empty
        // range empties the list.
        std::vector<const Info*> kept;
        for (; first != last; ++first) {
            const int iPos = static_cast<int>(*first);
            DV_PRECONDITION(iPos > 0 && iPos <= Size());
            kept.push_back(mvecVarObsInfos[static_cast<size_t>(iPos - 1)]);
        }
        // Swapping last leaves the list as it was until every position has passed the check.
        mvecVarObsInfos.swap(kept);
    }
    void Reduce(const std::vector<int>& positions) { Reduce(positions.begin(), positions.end()); }

    const std::vector<const Info*>& Infos() const noexcept { return mvecVarObsInfos; }
    // Compares addresses and order, not contents: a list of cloned infos differs from the list of
    // their originals.
    bool operator==(const VarObsInfoVector& o) const { return mvecVarObsInfos == o.mvecVarObsInfos; }

    // The pointers are not owned. A list must be dropped or refreshed before the container that
    // owns the infos destroys one of them.
    std::vector<const Info*> mvecVarObsInfos;
};

using ObservationInfoVector = VarObsInfoVector<ObservationInfo>;

// One process-wide empty list.
const ObservationInfoVector& EmptyObservationInfoVector();
