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

MatrixCache::ObjectPtr MatrixCache::GetCachedObject(const ObjectKey& key) const
{
    return FindObject(key);
}

MatrixCache::ObjectPtr MatrixCache::FindObject(std::span<const int> key) const
{
    if (!IsOn())
        return {};
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mObjects.find(key);
    return it == mObjects.end() ? ObjectPtr() : it->second.first;
}

void MatrixCache::CacheObject(ObjectKey key, ObjectPtr p, std::size_t uBytes)
{
    if (!IsOn() || uBytes > kMaxObjectBytes)
        return;
    // What is replaced or dropped is released outside the lock.
    ObjectMap dropped;
    ObjectPtr old;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mObjects.find(key);
        if (it != mObjects.end()) {
            muObjectBytes -= it->second.second;
            old = std::move(it->second.first);
            mObjects.erase(it);
        }
        if (mObjects.size() >= kMaxObjects || muObjectBytes + uBytes > kMaxObjectBytes) {
            dropped.swap(mObjects);
            muObjectBytes = 0;
        }
        mObjects.emplace(std::move(key), std::make_pair(std::move(p), uBytes));
        muObjectBytes += uBytes;
    }
}

void MatrixCache::ClearCache()
{
    std::map<MatrixID, MatrixPtr> old;
    ObjectMap oldObjects;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        old.swap(mMap);
        oldObjects.swap(mObjects);
        muObjectBytes = 0;
    }
}
