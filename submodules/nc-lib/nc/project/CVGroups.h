// How the observations of one unfitted model are split into cross-validation
// groups, and its stored form: the light header "CVG" 2 followed by one
// stream directory of six entries (the model's "ncCVgroups" stream).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class ModelBase;
class NCDataContainerBase;
class NCFullDataContainerBase;
class NCProject;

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

    // What the record does, in words (translated): the type with the groups
    // in use and the index; "Unknown" for a value outside the enumerations.
    std::string GetPlainTextTypeDescription() const;
    // The grouping rule in words (translated); "Unknown" for NoGrouping and
    // any value outside the enumeration.
    std::string GetPlainTextGroupDescription() const;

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
    // iNumVariables columns: NCError when a by-variable record names a column
    // outside 1..iNumVariables (its values would be read from outside the
    // data). Any number of groups is usable: fewer than two put every
    // observation in one group, or leave the model alone (SetCVGroupsToModel).
    void CheckUsable(int iNumVariables) const;

    // ---- assignment of groups to observations --------------------------------------------------
    // One 0-based group per observation of the list, with the number of
    // groups limited to what the model allows; rNumGroups receives the
    // number of groups made, which also becomes the number in use. NCError
    // when the rule makes more groups than the model allows.
    NCIntegralVector<int, NCMissing::kMisInt> GetCVGroupVector(const ObservationInfoVector& observations,
                                                               const NCProject& project, int iModel, int& rNumGroups,
                                                               const NCFullDataContainerBase* pFull,
                                                               bool bInformUser) const;
    // The rule of the record applied with rNumGroups groups (which the
    // value rules replace by the number they make).
    NCIntegralVector<int, NCMissing::kMisInt> PrivateGetCVGroupVector(const ObservationInfoVector& observations,
                                                                      const NCProject& project, int& rNumGroups,
                                                                      bool bInformUser,
                                                                      const NCFullDataContainerBase* pFull) const;
    // The most groups the model allows (for the interface: X terms only).
    static int GetMaxCVGroups(const NCProject& project, int iModel);
    // The most groups at assignment time for iNumObservations observations.
    static int PrivateGetMaxCVGroups(const NCProject& project, int iModel, int iNumObservations);
    // Hands the groups to an unfitted model that is cross-validated; a model
    // with components, a record of one group or fewer or a model without
    // cross-validation is left alone.
    void SetCVGroupsToModel(const std::shared_ptr<ModelBase>& pModel, const std::shared_ptr<const NCProject>& pProject,
                            bool bAllowSingleGroup) const;

    // Every n-th and blocks: G of 1 or less puts every observation in group 0.
    static NCIntegralVector<int, NCMissing::kMisInt> GetEveryNth(int iNumObservations, int iNumGroups);
    static NCIntegralVector<int, NCMissing::kMisInt> GetBlocks(int iNumObservations, int iNumGroups);
    static NCIntegralVector<int, NCMissing::kMisInt> GroupSimilar(const NCDataVector<float>& values, bool bInformUser,
                                                                  int iNumGroups);
    static NCIntegralVector<int, NCMissing::kMisInt> GroupDissimilar(const NCDataVector<float>& values,
                                                                     bool bInformUser, int iNumGroups);
    static NCIntegralVector<int, NCMissing::kMisInt> GroupByRange(const NCDataVector<float>& values, bool bInformUser,
                                                                  double dRange, int& rNumGroups);
    // (value, 1-based position): present values ascending, ties in input
    // order, then the missing ones in input order.
    static void MakeSortedVector(std::vector<std::pair<float, int>>& rSorted, const NCDataVector<float>& values);
    static NCIntegralVector<int, NCMissing::kMisInt> MakeGroupNumVector(const NCDataVector<float>& values,
                                                                        int& rNumGroups);
    // One value per observation of the list from a source's values over
    // the source's own observation list, matched by unique identifier.
    static NCDataVector<float> MakeFloatVector(const ObservationInfoVector& observations,
                                               const NCDataVector<float>& sourceValues,
                                               const ObservationInfoVector& sourceObservations);
    static void InformUserAboutMissingValues();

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
    NCIntegralVector<int, NCMissing::kMisInt> MakeGroupdIDVector(const ObservationInfoVector& observations,
                                                                 const NCProject& project, int& rNumGroups,
                                                                 const NCDataContainerBase* pContainer) const;
    NCDataVector<float> GetScoresVector(const ObservationInfoVector& observations, const NCProject& project) const;
    NCDataVector<float> GetVariableVector(const ObservationInfoVector& observations,
                                          const NCFullDataContainerBase* pFull) const;
    NCDataVector<float> GetSecondaryIDVector(const ObservationInfoVector& observations, const NCProject& project,
                                             const NCDataContainerBase* pContainer) const;
    NCIntegralVector<int, NCMissing::kMisInt> GetWholeBatchCVGroups(const ObservationInfoVector& observations,
                                                                    const NCProject& project,
                                                                    const NCDataContainerBase* pContainer,
                                                                    int& rNumGroups) const;

    unsigned short mnReadVersion = 0;
    CVGroupType meType;
    GroupBy meGroupBy;
    std::int32_t miIndex;
    mutable std::int32_t miNumGroups; // changed only for the length of SetCVGroupsToModel
    mutable std::int32_t miNumGroupsInUse;
    double mdRange;
};
