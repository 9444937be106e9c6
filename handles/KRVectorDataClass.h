// The result table a result function hands to the caller (KR_VectorData).
//
// 1. The table owns its ProjectData alone, or shares it, unchanged, with
//    the model that keeps it for the next call of the same request. The
//    caller sees it transposed: one row per item (the table's columns) and
//    one column per result vector.
// 2. On the first request of the matrix view an owned matrix is transposed
//    in place; a shared table's view is a copy-on-write copy of the
//    transposed values, made once for every table that shares them
//    (KRSharedTransposed); never back (mbTransposed).
// 3. Views (the matrix and the two name lists) are made on first request,
//    are the same objects on every later request and die with the table;
//    the caller never owns them (IsOwnedByCaller is false for each).
// 4. The names under alias 1 are formed from the project on the first
//    request of each list (a shared table takes the list its sharers keep
//    while the project's name stamps are unchanged); the table keeps its
//    project alive, so no request reaches a project that no longer exists.
//    The name lists may be asked for from several threads at once.
// 5. A new shared table takes the object of a caller-owned table in the
//    slot, under a new handle value (see CreateVectorData).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "nc/project/TableProjectServices.h"

class ProjectData;
template <typename FloatType>
class NCDataMatrix;
class KRFloatMatrix;
class KRStringVector;

// The values of a shared table transposed (items as rows), made on the
// first request and handed to every table sharing them as a copy-on-write
// copy: a write through one copy never reaches the others. Thread-safe.
class KRSharedTransposed
{
public:
    KRSharedTransposed();
    ~KRSharedTransposed();
    KRSharedTransposed(const KRSharedTransposed&) = delete;
    KRSharedTransposed& operator=(const KRSharedTransposed&) = delete;

    NCDataMatrix<float> Get(const NCDataMatrix<float>& values);

private:
    std::mutex mMutex;
    std::unique_ptr<NCDataMatrix<float>> mpTransposed;
};

// The name lists (alias 1) of a shared table, formed once for every table
// sharing it while the project's names stay as they were: a list is kept
// with the project's name stamps it was formed at and formed again when
// they differ. Thread-safe.
class KRSharedNames
{
public:
    using Stamps = TableProjectServices::NameStamps;
    using Names = std::shared_ptr<std::vector<std::string>>;
    using Form = Names (*)(const ProjectData&);

    // The rows' (or the columns') names of table at stamps (read before).
    Names Get(bool bRows, const Stamps& stamps, const ProjectData& table, Form form);

private:
    struct Kept
    {
        bool mbFormed = false;
        Stamps mStamps;
        Names mpNames;
    };
    std::mutex mMutex;
    Kept mRows;
    Kept mColumns;
};

class KRVectorDataClass : public KRHandleBase
{
public:
    explicit KRVectorDataClass(std::unique_ptr<ProjectData> pProjectData);
    // A table kept elsewhere (by the model), shared and never changed, with
    // the transposed values and the name lists its sharers make once.
    KRVectorDataClass(std::shared_ptr<const ProjectData> pShared, std::shared_ptr<KRSharedTransposed> pTransposed,
                      std::shared_ptr<KRSharedNames> pNames);
    ~KRVectorDataClass() override;

    // Makes a table of the result and stores it in the caller's slot; a live
    // table already there is deleted (with its views) once the new one exists.
    // No result (null) is NCError "Could not create data.", the slot kept.
    static KR_VectorData CreateVectorData(std::unique_ptr<ProjectData> pProjectData, KR_VectorData* pSlot);
    // The same for a shared table. A caller-owned table in the slot is
    // released as the slot rule says, but its object is taken again for the
    // new table under a new handle value (no allocation): the old value,
    // its views and their values name nothing from then on.
    // A slot already holding this shared table (the same request again)
    // keeps its references: only the value and the views change.
    static KR_VectorData CreateVectorData(const std::shared_ptr<const ProjectData>& pShared,
                                          const std::shared_ptr<KRSharedTransposed>& pTransposed,
                                          const std::shared_ptr<KRSharedNames>& pNames, KR_VectorData* pSlot);

    // The view of the table's own matrix, items as rows (transposes once).
    KRFloatMatrix* GetMatrix();
    // A new caller-owned copy, items as rows.
    std::unique_ptr<KRFloatMatrix> GetMatrixCopy() const;
    // Views of the names under alias 1: of the result vectors (rows of the
    // table) and of the items (its columns).
    KRStringVector* GetRowNames() const;
    KRStringVector* GetColumnNames() const;

    const ProjectData& GetProjectData() const { return *mpProjectData; }
    // Whether the table holds the very ProjectData object p (for tests of the sharing).
    bool SharesTable(const ProjectData* p) const noexcept { return mpProjectData.get() == p; }
    bool IsTransposed() const { return mbTransposed; }

private:
    std::unique_ptr<NCDataMatrix<float>> SharedValuesTransposed() const;
    // The names of the rows (or the columns): the sharers' list when the
    // table is shared, else formed from the project.
    KRSharedNames::Names Names(bool bRows) const;
    // Drops the views and the table, then takes the shared one (a new
    // table in this object).
    void Rebind(const std::shared_ptr<const ProjectData>& pShared,
                const std::shared_ptr<KRSharedTransposed>& pTransposed,
                const std::shared_ptr<KRSharedNames>& pNames) noexcept;

    std::shared_ptr<const TableProjectServices> mpProject;
    std::shared_ptr<const ProjectData> mpProjectData;
    // The same object when the table owns it, else null.
    ProjectData* mpOwned = nullptr;
    // The transposed values of a shared table: made by its sharers, and this
    // table's copy of them once its view is asked for.
    std::shared_ptr<KRSharedTransposed> mpSharedTransposed;
    std::shared_ptr<KRSharedNames> mpSharedNames;
    std::unique_ptr<NCDataMatrix<float>> mpTransposed;
    mutable std::mutex mNamesMutex;
    mutable std::unique_ptr<KRStringVector> mpRowNames;
    mutable std::unique_ptr<KRStringVector> mpColumnNames;
    std::unique_ptr<KRFloatMatrix> mpMatrixView;
    bool mbTransposed = false;
};
