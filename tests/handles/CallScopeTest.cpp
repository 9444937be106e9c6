// The project locks of a call: a lookup inside a call takes the lock of the
// handle's project and keeps it until the outermost call of the thread ends,
// for as many projects as the call reaches, and a call made from a
// thread_local destructor (after the C library has destroyed the thread's
// objects) takes and gives back its locks the same way.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "handles/KRHandleBase.h"
#include "handles/KRInternalTypedefs.h"

namespace kr_test_CallScopeTest
{
namespace
{
// A handle of a project of its own.
struct ProjectHandle
{
    ProjectHandle() : mpObject(new KRIntVector(1)) { mpObject->BindProjectLock(KRHandleBase::NewProjectLock()); }
    ~ProjectHandle() { KRHandleBase::DeleteHandle(mpObject); }
    ProjectHandle(const ProjectHandle&) = delete;
    ProjectHandle& operator=(const ProjectHandle&) = delete;

    const void* Handle() const { return ToOpaque<const void*>(mpObject); }
    const KRProjectLock* Lock() const { return mpObject->GetProjectLock().get(); }

    KRIntVector* mpObject;
};

// Whether a call on another thread finds the handle's project held. That
// call first takes the lock of a project that orders after the handle's, so
// it only tries the handle's lock (it never waits): refused as busy while
// another call holds it.
bool HeldElsewhere(const ProjectHandle& handle)
{
    std::vector<std::unique_ptr<ProjectHandle>> probes;
    do
        probes.push_back(std::make_unique<ProjectHandle>());
    while (!std::less<const KRProjectLock*>()(handle.Lock(), probes.back()->Lock()) && probes.size() < 10000);
    bool bHeld = false;
    std::thread([&] {
        const KRHandleBase::CallScope call;
        EXPECT_NE(KRHandleBase::Find<KRIntVector>(probes.back()->Handle()), nullptr);
        const bool bFound = KRHandleBase::Find<KRIntVector>(handle.Handle()) != nullptr;
        EXPECT_EQ(KRHandleBase::LastLookupWasBusy(), !bFound);
        bHeld = !bFound;
    }).join();
    return bHeld;
}
} // namespace

// Six projects (more than a call keeps without allocating): each lookup of
// the call takes its project, a nested call takes none again and gives none
// back, and the end of the outermost call releases them all.
TEST(CallScope, HoldsEveryProjectItReachesUntilTheOutermostCallEnds)
{
    std::vector<std::unique_ptr<ProjectHandle>> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(std::make_unique<ProjectHandle>());
    {
        const KRHandleBase::CallScope outer;
        {
            const KRHandleBase::CallScope nested;
            for (const auto& p : handles) {
                EXPECT_EQ(KRHandleBase::Find<KRIntVector>(p->Handle()), p->mpObject);
                // Found again under the lock the call holds.
                EXPECT_EQ(KRHandleBase::Find<KRIntVector>(p->Handle()), p->mpObject);
            }
        }
        for (const auto& p : handles)
            EXPECT_TRUE(HeldElsewhere(*p));
    }
    for (const auto& p : handles)
        EXPECT_FALSE(HeldElsewhere(*p));
}

// A thread_local object made before the thread's first call looks a project
// handle up inside a call from its destructor, which runs after every other
// thread_local object of the thread is gone: the call takes the lock and
// gives it back when it ends.
TEST(CallScope, ACallFromAThreadLocalDestructorReleasesItsProject)
{
    const ProjectHandle handle;
    const ProjectHandle other;
    static const ProjectHandle* spHandle = nullptr;
    static bool sbFound = false;
    struct LastCall
    {
        ~LastCall()
        {
            const KRHandleBase::CallScope call;
            sbFound = KRHandleBase::Find<KRIntVector>(spHandle->Handle()) != nullptr;
        }
    };
    spHandle = &handle;
    std::thread([&] {
        thread_local LastCall tLast;
        static_cast<void>(&tLast);
        // A call before the end, as a host's session makes them.
        const KRHandleBase::CallScope call;
        EXPECT_NE(KRHandleBase::Find<KRIntVector>(other.Handle()), nullptr);
    }).join();
    EXPECT_TRUE(sbFound);
    EXPECT_FALSE(HeldElsewhere(handle));
    EXPECT_FALSE(HeldElsewhere(other));
}
} // namespace kr_test_CallScopeTest
