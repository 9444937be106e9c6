#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRSlot.h"

namespace kr_test_HandleRegistryTest
{

namespace
{
const void* HandleOf(const KRHandleBase* p)
{
    return ToOpaque<const void*>(p);
}

int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KRErrorException& e) {
        return e.GetErrorCode();
    }
    return 0;
}
} // namespace

// A released handle never becomes valid again, however many objects are
// made after it, even where a new object takes the same address.
TEST(HandleRegistry, ReleasedValuesStayInvalidAfterManyAllocations)
{
    auto* pFirst = new KRIntVector(3);
    const void* hFirst = HandleOf(pFirst);
    KRHandleBase::DeleteHandle(pFirst);
    std::set<const void*> values{hFirst};
    for (int i = 0; i < 20000; ++i) {
        auto* p = new KRIntVector(3);
        EXPECT_TRUE(values.insert(HandleOf(p)).second) << "value handed out twice at " << i;
        EXPECT_FALSE(KRHandleBase::IsHandleValid(hFirst));
        EXPECT_EQ(KRHandleBase::Find<KRIntVector>(hFirst), nullptr);
        KRHandleBase::DeleteHandle(p);
    }
    // Two objects made one after the other at the same address: the first
    // one's handle names nothing once it is gone.
    alignas(KRIntVector) unsigned char storage[sizeof(KRIntVector)];
    auto* pOld = new (storage) KRIntVector(1);
    const void* hOld = HandleOf(pOld);
    pOld->~KRIntVector();
    auto* pNew = new (storage) KRIntVector(1);
    EXPECT_NE(HandleOf(pNew), hOld);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
    EXPECT_EQ(KRHandleBase::Find<KRIntVector>(HandleOf(pNew)), pNew);
    pNew->~KRIntVector();
}

// A handle is a number looked up in the registry: the object's address, null,
// small numbers and the all-ones value name nothing; a live handle is found
// as its own kind and its bases only.
TEST(HandleRegistry, OnlyRegisteredValuesOfTheKindAreFound)
{
    auto pVector = std::make_unique<KRFloatVector>(2);
    const void* h = HandleOf(pVector.get());
    EXPECT_NE(h, static_cast<const void*>(pVector.get()));
    EXPECT_EQ(KRHandleBase::Find<KRFloatVector>(h), pVector.get());
    EXPECT_EQ(KRHandleBase::Find<KRHandleBase>(h), pVector.get());
    EXPECT_EQ(KRHandleBase::Find<KRIntVector>(h), nullptr);
    for (const void* pNot :
         {static_cast<const void*>(pVector.get()), static_cast<const void*>(nullptr),
          reinterpret_cast<const void*>(std::uintptr_t{1}), reinterpret_cast<const void*>(std::uintptr_t{0x10}),
          reinterpret_cast<const void*>(~std::uintptr_t{0})})
        EXPECT_FALSE(KRHandleBase::IsHandleValid(pNot));
    EXPECT_EQ(ToOpaque<const void*>(nullptr), nullptr);
    // A handle whose marker was cleared is no longer valid.
    pVector->mlValidityMarker = 0;
    EXPECT_FALSE(KRHandleBase::IsHandleValid(h));
    pVector->mlValidityMarker = -1;
}

// Threads making and releasing handles at once get distinct values, and
// each finds its own objects throughout.
TEST(HandleRegistry, ConcurrentAllocationsGetDistinctValues)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::vector<const void*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kEach; ++i) {
                auto* p = new KRBoolVector(1);
                seen[static_cast<std::size_t>(t)].push_back(HandleOf(p));
                if (KRHandleBase::Find<KRBoolVector>(HandleOf(p)) != p)
                    ADD_FAILURE() << "own handle not found";
                KRHandleBase::DeleteHandle(p);
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<const void*> all;
    for (const auto& values : seen)
        all.insert(values.begin(), values.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

namespace
{
// An object that takes new values as a reused result table does.
class RenumberedVector : public KRIntVector
{
public:
    RenumberedVector() : KRIntVector(1) {}
    using KRHandleBase::Renumber;
};
} // namespace

// A renumbered object is found under its new value only; the old value names
// nothing from then on, no value is handed out twice, and the count of live
// handles stays.
TEST(HandleRegistry, ARenumberedObjectLeavesItsOldValueInvalid)
{
    const std::size_t uLive = KRHandleBase::CountLive();
    auto* p = new RenumberedVector();
    auto* pOther = new KRIntVector(1);
    std::set<const void*> values{HandleOf(p), HandleOf(pOther)};
    for (int i = 0; i < 200; ++i) {
        const void* hOld = HandleOf(p);
        p->Renumber();
        const void* hNew = HandleOf(p);
        EXPECT_TRUE(values.insert(hNew).second) << "value handed out twice at " << i;
        EXPECT_FALSE(KRHandleBase::IsHandleValid(hOld));
        EXPECT_EQ(KRHandleBase::Find<KRIntVector>(hOld), nullptr);
        EXPECT_EQ(KRHandleBase::Find<KRIntVector>(hNew), p);
        EXPECT_EQ(KRHandleBase::Find<KRIntVector>(HandleOf(pOther)), pOther);
        EXPECT_EQ(KRHandleBase::CountLive(), uLive + 2);
    }
    const void* hLast = HandleOf(p);
    KRHandleBase::DeleteHandle(p);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hLast));
    KRHandleBase::DeleteHandle(pOther);
    EXPECT_EQ(KRHandleBase::CountLive(), uLive);
}

// Threads renumbering their own objects while others look theirs up: each
// finds its objects under their current values throughout.
TEST(HandleRegistry, ConcurrentRenumberingKeepsEveryObjectFound)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            RenumberedVector own;
            KRIntVector still(1);
            for (int i = 0; i < kEach; ++i) {
                const void* hOld = HandleOf(&own);
                own.Renumber();
                if (KRHandleBase::IsHandleValid(hOld) || KRHandleBase::Find<KRIntVector>(HandleOf(&own)) != &own ||
                    KRHandleBase::Find<KRIntVector>(HandleOf(&still)) != &still)
                    ADD_FAILURE() << "a renumbered or a resting object is not found under its value";
            }
        });
    for (std::thread& t : threads)
        t.join();
}

// The slot rule: a slot releases only a live handle of its own kind. A live
// handle of another kind is left as it was, with the slot, the call fails
// with the slot kind's code, and the refused new object is not kept (unless
// another object owns it).
TEST(HandleSlot, ReleasesOnlyItsOwnKind)
{
    const std::size_t nLive = KRHandleBase::CountLive();
    auto* pInts = new KRIntVector(2);
    KR_FloatMatrix slot = ToOpaque<KR_FloatMatrix>(pInts);
    auto* pNew = new KRFloatMatrix(1, 1);
    const void* hNew = HandleOf(pNew);
    EXPECT_EQ(CodeOf([&] { KRSlot::Store(pNew, &slot); }), KR_E_INVALID_HANDLE);
    EXPECT_EQ(slot, ToOpaque<KR_FloatMatrix>(pInts));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pInts)));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(hNew));
    EXPECT_EQ(CodeOf([&] { KRSlot::Clear<KRFloatMatrix>(&slot); }), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(pInts)));
    // A view refused in the same way stays with its owner.
    auto pOwned = std::make_unique<KRFloatMatrix>(1, 1);
    KRFloatMatrix view(pOwned->mpMatrix, false);
    EXPECT_EQ(CodeOf([&] { KRSlot::Store(&view, &slot); }), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(HandleOf(&view)));
    // The kind's own code: a file-reader slot refuses with 49.
    KR_FileReader readerSlot = ToOpaque<KR_FileReader>(pInts);
    auto* pVector = new KRFloatVector(1);
    EXPECT_EQ(CodeOf([&] { KRSlot::Store(pVector, &readerSlot); }), KR_E_INVALID_FILEREADER_HANDLE);
    // Its own kind is released; null and stale values are overwritten.
    KR_IntVector intSlot = ToOpaque<KR_IntVector>(pInts);
    auto* pReplacement = new KRIntVector(1);
    EXPECT_EQ(KRSlot::Store(pReplacement, &intSlot), ToOpaque<KR_IntVector>(pReplacement));
    EXPECT_EQ(KRHandleBase::CountLive(), nLive + 3); // the replacement and the two matrices
    const KR_IntVector hStale = intSlot;
    KRSlot::Clear<KRIntVector>(&intSlot);
    EXPECT_EQ(intSlot, nullptr);
    intSlot = hStale;
    auto* pLast = new KRIntVector(1);
    EXPECT_EQ(KRSlot::Store(pLast, &intSlot), ToOpaque<KR_IntVector>(pLast));
    KRSlot::Clear<KRIntVector>(&intSlot);
    pOwned.reset();
}
} // namespace kr_test_HandleRegistryTest
