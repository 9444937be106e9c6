// The object behind a dataset handle (KR_Dataset): one dataset of an open
// project, as its project handle hands it out.
//
// 1. The project handle owns its dataset handles (one per dataset number)
//    and destroys them before it lets its project go; the caller never owns
//    one (IsOwnedByCaller is false).
// 2. The summary record is the one the project held when the handle was
//    made; the handle keeps it alive.
// 3. Every KR_GetDataSetTypes installs a new kind list and destroys the
//    earlier one; the lists are registered like handles, so an address
//    handed out earlier is refused, never read. The two variable lists are
//    built on their first request and handed out unchanged afterwards
//    (snapshots); a failed build leaves none.
// 4. A dataset handle shares its project's lock: calls on it run one at a
//    time with every other call on the project.
#pragma once

#include <memory>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "handles/KRVariable.h"
#include "nc/mat/IntegralVector.h"

class KRProject;
class NCDataContainerBase;
class NCDataSet;

// The data type list a dataset handle hands out (KR_DatasetTypeVector),
// registered like a handle so that a list whose dataset has gone is refused.
class KRDatasetTypeList : public KRHandleBase, public std::vector<int>
{
public:
    bool IsOwnedByCaller() const noexcept override { return false; }
};

class KRDataset : public KRHandleBase
{
public:
    // The summary record is fetched from the project by the dataset's number;
    // NCError when the project has none.
    KRDataset(std::shared_ptr<const NCDataSet> pDataSet, KRProject* pProject);
    ~KRDataset() override;

    bool IsOwnedByCaller() const noexcept override { return false; }
    static KR_Dataset ToHandle(KRDataset* p) noexcept { return ToOpaque<KR_Dataset>(p); }

    int GetDatasetNumber() const;
    const NCDataContainerBase& GetInfo() const { return *mpInfo; }
    const NCDataSet& GetDataSet() const { return *mpDataSet; }
    KRProject& GetProjectHandle() const { return *mpProject; }
    // The data type flags, the stored counts and the number of the filter
    // that made a filtered dataset, from the summary record.
    int GetDataType() const;
    int GetNumObservations() const;
    int GetNumVariables() const;
    unsigned int GetSourceNumber() const;

    // The public kinds of the data type flags (0 for 0x1 ... 7 for 0x100,
    // ascending, 0x80 left out), in a new list that replaces the earlier one.
    KRDatasetTypeList& GetDatasetTypes();

    // Takes the project's current summary record after the dataset changed;
    // the next variable-list request builds a new list, while the lists
    // handed out before stay alive (unchanged) with the handle.
    void Refresh();

    std::shared_ptr<KRVariableList> GetDatasetVariables();
    // Only for a filtered dataset (the caller tests the flag).
    std::shared_ptr<KRVariableList> GetOriginalDatasetVariables();

    // For each dataset variable found in the filter's ascending list of
    // transformed identifiers, the original identifier at the same position,
    // in column order; a variable not found is skipped. NCError when the
    // position lies beyond the original identifiers.
    static std::vector<unsigned int> MapToOriginalIDs(const NCIntegralVector<unsigned int, 0u>& datasetIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& originalIDs,
                                                      const NCIntegralVector<unsigned int, 0u>& transformedIDs);

private:
    std::shared_ptr<KRVariableList> MakeList(const std::vector<unsigned int>& ids) const;

    std::unique_ptr<KRDatasetTypeList> mpTypes;
    std::shared_ptr<const NCDataSet> mpDataSet;
    KRProject* mpProject;
    std::shared_ptr<const NCDataContainerBase> mpInfo;
    std::shared_ptr<KRVariableList> mpVariables;
    std::shared_ptr<KRVariableList> mpOriginalVariables;
    std::vector<std::shared_ptr<KRVariableList>> mRetiredLists;
};
