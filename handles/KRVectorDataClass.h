// The result table a result function hands to the caller (KR_VectorData).
//
// 1. The table owns its ProjectData alone; the caller sees it transposed:
//    one row per item (the table's columns) and one column per result vector.
// 2. The table's own matrix is transposed in place once, on the first
//    request of the matrix view, and never back (mbTransposed).
// 3. Views (the matrix and the two name lists) are made on first request,
//    are the same objects on every later request and die with the table;
//    the caller never owns them (IsOwnedByCaller is false for each).
// 4. The names under alias 1 are taken when the table is made, and the
//    table keeps its project alive: no later request reaches a project that
//    no longer exists.
#pragma once

#include <memory>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"

class ProjectData;
class KRFloatMatrix;
class KRStringVector;
class TableProjectServices;

class KRVectorDataClass : public KRHandleBase
{
public:
    explicit KRVectorDataClass(std::unique_ptr<ProjectData> pProjectData);
    ~KRVectorDataClass() override;

    // Makes a table of the result and stores it in the caller's slot; a live
    // table already there is deleted (with its views) once the new one exists.
    static KR_VectorData CreateVectorData(std::unique_ptr<ProjectData> pProjectData, KR_VectorData* pSlot);

    // The view of the table's own matrix, items as rows (transposes once).
    KRFloatMatrix* GetMatrix();
    // A new caller-owned copy, items as rows.
    std::unique_ptr<KRFloatMatrix> GetMatrixCopy() const;
    // Views of the names under alias 1: of the result vectors (rows of the
    // table) and of the items (its columns).
    KRStringVector* GetRowNames() const { return mpRowNames.get(); }
    KRStringVector* GetColumnNames() const { return mpColumnNames.get(); }

    const ProjectData& GetProjectData() const { return *mpProjectData; }
    bool IsTransposed() const { return mbTransposed; }

private:
    std::shared_ptr<const TableProjectServices> mpProject;
    std::unique_ptr<ProjectData> mpProjectData;
    std::unique_ptr<KRStringVector> mpRowNames;
    std::unique_ptr<KRStringVector> mpColumnNames;
    std::unique_ptr<KRFloatMatrix> mpMatrixView;
    bool mbTransposed = false;
};
