// MatrixCache: the per-object cache of derived matrices of a model or a
// prediction (leverages, correlation loadings, scaling weights, coefficients
// ...), keyed by MatrixID.
//
// 1. A stored matrix is never changed: holders get shared read-only
//    references, which stay valid after the entry is replaced or cleared.
// 2. When the project's cache switch is off nothing is stored or returned;
//    ClearCache empties the map whatever the switch says.
// 3. The map is only touched under the cache's own (non-recursive) mutex, so
//    getters of one object may run on several threads; a miss is computed
//    outside the lock, and when two threads compute the same matrix the
//    second store replaces the first (both are equal).
// 4. Beside the matrices the cache keeps objects of any kind under a key of
//    integers (the result tables the model has handed out, keyed by the
//    request), by the same switch and cleared by the same ClearCache. At
//    most kMaxObjects objects of kMaxObjectBytes together are kept: a store
//    that would pass either bound drops the others first, and an object
//    larger than kMaxObjectBytes alone is not kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

#include "nc/mat/DataMatrix.h"

// Key of a cached matrix: kind first, then the getter's first and second
// values (0 when unused). The kinds in use are listed in MatrixID::Kind.
struct MatrixID
{
    enum Kind : int
    {
        OLevX = 1,
        OLevY = 2,
        RawXResiduals = 3,
        RawYResiduals = 4,
        PredYResiduals = 5,
        WStar = 6,
        O2PLSYPred = 7,
        YPredCV = 10,
        XScalingWeights = 14,
        YScalingWeights = 15,
        XOffsets = 16,
        YOffsets = 17,
        RMSEP = 18,
        RMSEE = 19,
        SerrL = 20,
        SerrU = 21,
        RegressionCoefficients = 22,
        PCorr = 23,
        CCorr = 24,
        WCorr = 25,
        WStarCorr = 26,
        CVPredictionErrors = 28,
        BatchYVarTreated = 29,
        BatchYVarDS = 30,
        XVariables = 31,
        XVarAverage = 40,
        CVPredictions = 32,
        ToVarianceAndMean = 33,
        PoCorr = 34,
        MBEP = 37,
        MBEE = 38,
        RegressionCoefficientsCS = 39
    };

    MatrixID(int iFirst, int iSecond, int iKind) : miFirst(iFirst), miSecond(iSecond), miKind(iKind) {}

    int miFirst = 0;
    int miSecond = 0;
    int miKind = 0;

    bool operator<(const MatrixID& o) const
    {
        return std::tie(miKind, miFirst, miSecond) < std::tie(o.miKind, o.miFirst, o.miSecond);
    }
    bool operator==(const MatrixID& o) const
    {
        return miKind == o.miKind && miFirst == o.miFirst && miSecond == o.miSecond;
    }
};

class MatrixCache
{
public:
    using MatrixPtr = std::shared_ptr<const NCDataMatrix<float>>;
    using ObjectPtr = std::shared_ptr<const void>;
    using ObjectKey = std::vector<int>;
    static constexpr std::size_t kMaxObjects = 64;
    static constexpr std::size_t kMaxObjectBytes = std::size_t{128} << 20;
    // Answers whether the owning project keeps cached objects now; called on
    // every get and put, outside the cache's lock.
    using CacheStateFunction = std::function<bool()>;

    // Bound to the project through its cache switch; an empty function
    // means caching is always on.
    explicit MatrixCache(CacheStateFunction fCacheState);
    MatrixCache(const MatrixCache&) = delete;
    MatrixCache& operator=(const MatrixCache&) = delete;
    ~MatrixCache();

    // The matrix stored under id, or empty (also when caching is off).
    MatrixPtr GetCachedMatrix(const MatrixID& id) const;
    // Stores a shared copy of m under id, replacing what was there; nothing
    // when caching is off. Returns the stored matrix (or a copy when off).
    MatrixPtr CacheMatrix(const MatrixID& id, const NCDataMatrix<float>& m);
    // The object stored under key, or empty (also when caching is off).
    ObjectPtr GetCachedObject(const ObjectKey& key) const;
    // The same for a key held elsewhere (no key is made for the lookup).
    ObjectPtr FindObject(std::span<const int> key) const;
    // Stores p (about uBytes of memory) under key, replacing what was there;
    // nothing when caching is off.
    void CacheObject(ObjectKey key, ObjectPtr p, std::size_t uBytes);
    // Removes every entry (matrices and objects), whatever the cache switch says.
    void ClearCache();

private:
    bool IsOn() const { return !mfCacheState || mfCacheState(); }

    // The keys' order (element by element, a prefix first), for keys of
    // any contiguous kind.
    struct KeyLess
    {
        using is_transparent = void;
        bool operator()(std::span<const int> a, std::span<const int> b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };

    CacheStateFunction mfCacheState;
    mutable std::mutex mMutex;
    std::map<MatrixID, MatrixPtr> mMap;
    using ObjectMap = std::map<ObjectKey, std::pair<ObjectPtr, std::size_t>, KeyLess>;
    ObjectMap mObjects;
    std::size_t muObjectBytes = 0;
};
