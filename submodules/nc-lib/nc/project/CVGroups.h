// How the observations of one unfitted model are split into cross-validation
// groups, and its stored form: the light header "CVG" 2 followed by one
// stream directory of six entries (the model's "ncCVgroups" stream).
#pragma once

#include <cstdint>
#include <iosfwd>

class CVGroups
{
public:
    // Stored as signed 16-bit numbers: the values are part of the file format.
    enum CVGroupType : std::int32_t
    {
        EveryNth = 0,
        Scores = 1,
        Variable = 2,
        ObservationID = 3,
        WholeBatches = 4,
        Blocks = 5,
    };

    enum GroupBy : std::int32_t
    {
        Similar = 0,
        Dissimilar = 1,
        SameValues = 2,
        NoGrouping = 3,
        Range = 4,
    };

    static constexpr unsigned short kVersion = 2;
    static constexpr const char* kMagic = "CVG";

    CVGroups(int iNumGroups, CVGroupType eType, GroupBy eGroupBy, int iIndex, double dRange);

    // The groups a project answers for a model with nothing stored: G groups
    // by position, or whole batches when bWholeBatches (two or more batches).
    static CVGroups Default(int iNumGroups, bool bWholeBatches);

    // Type, rule, index, number of groups and range (NaN never equal); the
    // groups in use only when bCompareInUse.
    bool Equal(const CVGroups& other, bool bCompareInUse) const;

    // The directory alone, without the header. True when the stream is good.
    bool UnLoad(std::ostream& os) const;
    // Reads the directory at the stream's position. A missing or unreadable
    // required entry gives false (no exception leaves); members read before
    // it keep their new values. Values are taken as stored: validity is
    // checked where the groups are used (CheckUsable).
    bool ReLoad(std::istream& is);

    // Header and directory, as the project stores the record.
    bool WriteRecord(std::ostream& os) const;
    // False when the header is not "CVG" (the record is then left alone) or
    // the directory cannot be read.
    bool ReadRecord(std::istream& is);

    // Refuses settings that cannot be applied to a model whose full data has
    // iNumVariables columns: NCError when fewer than one group is asked for,
    // or when a by-variable record names a column outside 1..iNumVariables.
    void CheckUsable(int iNumVariables) const;

    unsigned short GetReadVersion() const { return mnReadVersion; }
    CVGroupType GetType() const { return meType; }
    GroupBy GetGroupBy() const { return meGroupBy; }
    int GetIndex() const { return miIndex; }
    int GetNumGroups() const { return miNumGroups; }
    int GetNumGroupsInUse() const { return miNumGroupsInUse; }
    double GetRange() const { return mdRange; }
    // The assignment reports the number of groups it produced through a
    // read-only record.
    void SetNumGroupsInUse(int iInUse) const { miNumGroupsInUse = iInUse; }

private:
    unsigned short mnReadVersion = 0;
    CVGroupType meType;
    GroupBy meGroupBy;
    std::int32_t miIndex;
    std::int32_t miNumGroups;
    mutable std::int32_t miNumGroupsInUse;
    double mdRange;
};
