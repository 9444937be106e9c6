#include "nc/model/MatrixCache.h"

#include <utility>

MatrixCache::MatrixCache(CacheStateFunction fCacheState) : mfCacheState(std::move(fCacheState)) {}

MatrixCache::~MatrixCache()
{
    ClearCache();
}

MatrixCache::MatrixPtr MatrixCache::GetCachedMatrix(const MatrixID& id) const
{
    if (!IsOn())
        return {};
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mMap.find(id);
    return it == mMap.end() ? MatrixPtr() : it->second;
}

MatrixCache::MatrixPtr MatrixCache::CacheMatrix(const MatrixID& id, const NCDataMatrix<float>& m)
{
    auto p = std::make_shared<const NCDataMatrix<float>>(m);
    if (!IsOn())
        return p;
    MatrixPtr old;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        MatrixPtr& rSlot = mMap[id];
        old = std::move(rSlot);
        rSlot = p;
    }
    return p; // the replaced matrix is released outside the lock
}

void MatrixCache::ClearCache()
{
    std::map<MatrixID, MatrixPtr> old;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        old.swap(mMap);
    }
}
