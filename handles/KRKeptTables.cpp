#include "handles/KRKeptTables.h"

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "handles/KRConversions.h"
#include "handles/KRFittedModel.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/results/ProjectData.h"

namespace
{
struct KeptTable
{
    std::shared_ptr<const ProjectData> mpTable;
    std::shared_ptr<KRSharedTransposed> mpTransposed;
    std::shared_ptr<KRSharedNames> mpNames;
    std::weak_ptr<const ModelInfo> mpInfo;
    std::weak_ptr<const NCDataContainerBase> mpContainer;
};

// Whether a and b stand for the same object (an expired a never does).
template <class T>
bool SameObject(const std::weak_ptr<const T>& a, const std::shared_ptr<const T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// About the memory of a table: its values and a few words per row and column.
std::size_t TableBytes(const ProjectData& table)
{
    const auto rows = static_cast<std::size_t>(table.mData.SizeRows());
    const auto columns = static_cast<std::size_t>(table.mData.SizeColumns());
    return rows * columns * sizeof(float) + (rows + columns) * 64;
}
} // namespace

void KRKeptTables::RequestKey::Spill(int iValue)
{
    if (muSize == kInline) {
        mSpilled.assign(mInline.begin(), mInline.end());
        muSize = kInline + 1;
    }
    mSpilled.push_back(iValue);
}

std::span<const int> KRKeptTables::RequestKey::View() const noexcept
{
    if (muSize > kInline)
        return mSpilled;
    return {mInline.data(), muSize};
}

void KRKeptTables::AddList(RequestKey& key, const std::list<int>* pList)
{
    if (!pList) {
        key.push_back(-1);
        return;
    }
    key.push_back(static_cast<int>(pList->size()));
    key.Append(pList->begin(), pList->end());
}

void KRKeptTables::AddSelection(RequestKey& key, KR_IntVector* pSlot)
{
    const KRIntVector* p = pSlot && *pSlot ? KRHandleBase::Find<KRIntVector>(*pSlot) : nullptr;
    if (!p || p->mValues.empty()) {
        key.push_back(-1);
        return;
    }
    key.push_back(static_cast<int>(p->mValues.size()));
    key.Append(p->mValues.begin(), p->mValues.end());
}

void KRKeptTables::StoreKept(const FittedModel& m, const RequestKey& key, KR_VectorData* pResult, TableBuilder build)
{
    auto& project = const_cast<KRXProject&>(m.mrProject);
    // The model loaded at the check, else loaded now.
    std::shared_ptr<ModelBase> pLoadedNow;
    if (!m.mpLoaded)
        pLoadedNow = project.GetModel(m.miModel);
    const std::shared_ptr<ModelBase>& pModel = m.mpLoaded ? m.mpLoaded : pLoadedNow;
    MatrixCache* pCache = pModel ? pModel->KeptTablesCache() : nullptr;
    if (!pCache) {
        std::unique_ptr<ProjectData> pTable = build();
        KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
        StoreTable(std::move(pTable), pResult);
        return;
    }
    // The descriptor of the call is the project's (read by Fitted).
    const std::shared_ptr<const ModelInfo>& pInfo = m.mpInfo;
    const auto pContainer = project.GetModelDataContainer(m.miModel, *pInfo);
    auto pKept = std::static_pointer_cast<const KeptTable>(pCache->FindObject(key.View()));
    if (!pKept || !SameObject(pKept->mpInfo, pInfo) || !SameObject(pKept->mpContainer, pContainer)) {
        std::unique_ptr<ProjectData> pBuilt = build();
        if (!pBuilt) {
            // No table is no result: refused as the slot refuses it, and
            // nothing is kept for the next call.
            KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
            StoreTable(nullptr, pResult);
            return;
        }
        std::shared_ptr<const ProjectData> pTable = std::move(pBuilt);
        // The values and their transposed copy, which a caller's view makes.
        const std::size_t uBytes = 2 * TableBytes(*pTable);
        pKept = std::make_shared<const KeptTable>(KeptTable{std::move(pTable), std::make_shared<KRSharedTransposed>(),
                                                            std::make_shared<KRSharedNames>(), pInfo, pContainer});
        const std::span<const int> view = key.View();
        pCache->CacheObject(MatrixCache::ObjectKey(view.begin(), view.end()), pKept, uBytes);
    }
    KRFrame::Require(pResult != nullptr, KR_E_INVALID_PARAMETER);
    KRVectorDataClass::CreateVectorData(pKept->mpTable, pKept->mpTransposed, pKept->mpNames, pResult);
}
