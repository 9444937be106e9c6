// VarObs: the registry of the variables or observations of a project. It owns
// every info by unique identifier and describes the identifier series (labels,
// numeric flags, roles). InfosByUserID is the case-insensitive index from one
// series' identifiers to the infos.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/selectedlabel.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"

class InfosByUserID
{
public:
    InfosByUserID();

    // The info with that identifier (case-insensitive), or null.
    const VarObsInfo* GetInfo(const char* szText) const;
    unsigned int GetUniqueID(const char* szText) const;
    bool IsIDUnique() const;
    int Size() const;
    // Adds the info under its identifier of the series unless that identifier
    // is already present (the index then stops being unique).
    void AddInfo(const VarObsInfo* pInfo, int iSeries);

    struct Entry
    {
        std::shared_ptr<const std::string> text;
        std::uint32_t hash;
        const VarObsInfo* info;
    };
    struct InfosByUserIDImp
    {
        std::vector<Entry> entries;
        bool bUnique = true;
    };

private:
    friend class VarObs;
    std::vector<Entry>::const_iterator Find(const std::string& text, std::uint32_t hash) const;
    std::shared_ptr<InfosByUserIDImp> mpImp;
};

class VarObs : public virtual UStreamBase, public VarObsInfoAccess
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using InfoMap = std::map<unsigned int, std::unique_ptr<VarObsInfo>>;

    VarObs();
    VarObs(const VarObs&) = delete;
    VarObs& operator=(const VarObs&) = delete;
    ~VarObs() override;

    // ---- infos ---------------------------------------------------------------------------
    VarObsInfo* Add(std::unique_ptr<VarObsInfo> pInfo, InfosByUserID* pIndex);
    void DeleteVarObsInfos(const NCIntegralVector<unsigned int, 0u>& uids);
    void DeleteContainer();
    bool AddUserID(const char* szText, unsigned int uUniqueID);
    const VarObsInfo* GetInfo(unsigned int uUniqueID) const;
    VarObsInfo* GetInfo(unsigned int uUniqueID);
    int SizeInfos() const { return static_cast<int>(mpInfos->size()); }
    const InfoMap& GetInfos() const { return *mpInfos; }

    NCDataVector<float> GetNumeralValues(int iSeries, const NCIntegralVector<unsigned int, 0u>* pUIDs) const;
    std::shared_ptr<const InfosByUserID> GetInfosByUserID(int iSeries) const;
    static std::string GetUniquePrimaryID(const char* szName, const InfosByUserID& index,
                                          const std::set<std::string>* pTaken);

    // ---- identifier series ---------------------------------------------------------------
    int AddSecondaryID(const char* szLabel);
    void RemoveSecondaryID(const char* szLabel);
    void SetIDLabel(int iSeries, const char* szLabel);
    virtual void Set_ID_Labels(const std::vector<std::string>* pLabels);
    const std::string& GetIDLabelRaw(int iSeries) const;
    virtual std::string GetIDLabelDescription(int iSeries) const = 0;
    virtual std::vector<int> GetAllUsedAliases() const;
    int GetNumIDs() const noexcept { return miNumIDs; }

    // ---- numeric flags -------------------------------------------------------------------
    // The series must be one of the container's (an error otherwise).
    void SetIDIsNumeral(int iSeries, bool bNumeric) override;
    bool HasSeries(int iSeries) const override { return iSeries >= 1 && iSeries <= miNumIDs; }
    virtual bool IsIDNumeral(int iSeries) const;
    bool HasNumeralIDs() const;
    void UpdateIDNumericalState(int iSeries);
    void UpdateAllIDNumericalState();

    // ---- roles ---------------------------------------------------------------------------
    int GetBatchID(const std::vector<int>& series) const { return PositionOf(miBatchID, series); }
    int GetPhaseID(const std::vector<int>& series) const { return PositionOf(miPhaseID, series); }
    int GetUnitID(const std::vector<int>& series) const { return PositionOf(miUnitID, series); }
    int GetPhaseIterationID(const std::vector<int>& series) const { return PositionOf(miPhaseIterationID, series); }
    int GetSpectralID(const std::vector<int>& series) const { return PositionOf(miSpectralID, series); }
    int GetRawBatchID() const noexcept { return miBatchID; }
    int GetRawPhaseID() const noexcept { return miPhaseID; }
    int GetRawUnitID() const noexcept { return miUnitID; }
    int GetRawPhaseIterationID() const noexcept { return miPhaseIterationID; }
    int GetRawSpectralID() const noexcept { return miSpectralID; }
    void SetRawBatchID(int i) noexcept { miBatchID = i; }
    void SetRawPhaseID(int i) noexcept { miPhaseID = i; }
    void SetRawUnitID(int i) noexcept { miUnitID = i; }
    void SetRawPhaseIterationID(int i) noexcept { miPhaseIterationID = i; }
    void SetRawSpectralID(int i) noexcept { miSpectralID = i; }

    std::string GetBatchName(const VarObsInfo& info) const { return info.GetUserID(miBatchID); }
    std::string GetPhaseName(const VarObsInfo& info) const { return info.GetUserID(miPhaseID); }

    // ---- state ---------------------------------------------------------------------------
    void ClearInfosByUserID() override;
    // The stamp of the container's last change of names (an item added,
    // removed or renamed, a series added or removed; every such change
    // clears the index by user identifier). Stamps come from one
    // process-wide sequence, so no two changes of any container, made or
    // remade, share one. Thread-safe.
    std::uint64_t GetNamesStamp() const noexcept { return muNamesStamp.load(std::memory_order_acquire); }
    virtual void SetIsDirty(bool bDirty);
    bool IsDirty() const noexcept { return mbIsDirty; }
    SelectedLabel& GetSelectedLabel() { return *mpSelectedLabel; }
    const SelectedLabel& GetSelectedLabel() const { return *mpSelectedLabel; }

    static const char* const mszBatchIDString;
    static const char* const mszPhaseIDString;
    static const char* const mszUnitIDString;
    static const char* const mszPhaseIterationIDString;
    static const char* const mszBLVarPhaseIterationIDString;
    static const char* const mszMaturityIDString;
    static const char* const mszSourceIDString;
    static const char* const mszClassIDString;
    static const char* const mszOriginalIDString;
    static const char* const mszSpectralIDString;

protected:
    bool ReadStreamDirectory(std::istream& is);
    // Whether an info read from a stream belongs in this container.
    virtual bool AcceptsInfo(const VarObsInfo& info) const;
    // After series b was removed: roles on b become -1, roles after it move down one.
    virtual void ShiftRolesAfterRemoval(int b);
    static void ShiftRole(int& rRole, int b) { rRole = rRole == b ? -1 : (rRole > b ? rRole - 1 : rRole); }
    static int PositionOf(int iRole, const std::vector<int>& series);
    void GrowNumericFlags(int n);
    static bool IsNumberText(const std::string& text);

private:
    bool mbIsDirty = false;
    std::vector<std::string> mvecLabels;
    std::unique_ptr<SelectedLabel> mpSelectedLabel;
    std::vector<std::uint8_t> mvecNumeric; // element 0 for series 1
    int miNumIDs = 1;
    std::unique_ptr<InfoMap> mpInfos;
    int miBatchID = -1;
    int miPhaseID = -1;
    int miUnitID = -1;
    int miPhaseIterationID = -1;
    int miSpectralID = -1;
    mutable std::shared_ptr<const InfosByUserID> mpPrimaryIndex;
    mutable std::mutex mMutex;
    std::atomic<std::uint64_t> muNamesStamp;
    void StampNames() noexcept;
};
