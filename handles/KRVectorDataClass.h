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
//    request of each list; the table keeps its project alive, so no
//    request reaches a project that no longer exists. The name lists may be
//    asked for from several threads at once.
#pragma once

#include <memory>
#include <mutex>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"

class ProjectData;
template <typename FloatType>
class NCDataMatrix;
class KRFloatMatrix;
class KRStringVector;
class TableProjectServices;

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

class KRVectorDataClass : public KRHandleBase
{
public:
    explicit KRVectorDataClass(std::unique_ptr<ProjectData> pProjectData);
    // A table kept elsewhere (by the model), shared and never changed, with
    // the transposed values its sharers make once.
    KRVectorDataClass(std::shared_ptr<const ProjectData> pShared, std::shared_ptr<KRSharedTransposed> pTransposed);
    ~KRVectorDataClass() override;

    // Makes a table of the result and stores it in the caller's slot; a live
    // table already there is deleted (with its views) once the new one exists.
    static KR_VectorData CreateVectorData(std::unique_ptr<ProjectData> pProjectData, KR_VectorData* pSlot);
    static KR_VectorData CreateVectorData(std::shared_ptr<const ProjectData> pShared,
                                          std::shared_ptr<KRSharedTransposed> pTransposed, KR_VectorData* pSlot);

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

    std::shared_ptr<const TableProjectServices> mpProject;
    std::shared_ptr<const ProjectData> mpProjectData;
    // The same object when the table owns it, else null.
    ProjectData* mpOwned = nullptr;
    // The transposed values of a shared table: made by its sharers, and this
    // table's copy of them once its view is asked for.
    std::shared_ptr<KRSharedTransposed> mpSharedTransposed;
    std::unique_ptr<NCDataMatrix<float>> mpTransposed;
    mutable std::mutex mNamesMutex;
    mutable std::unique_ptr<KRStringVector> mpRowNames;
    mutable std::unique_ptr<KRStringVector> mpColumnNames;
    std::unique_ptr<KRFloatMatrix> mpMatrixView;
    bool mbTransposed = false;
};
