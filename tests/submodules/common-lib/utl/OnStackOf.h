// Runs a piece of a test on a thread with a small stack of its own, so that
// a recursion over a deep structure overruns it where the usual stack of
// megabytes would hide the fault.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace krtest
{
// Calls f on a thread of its own whose stack holds nBytes.
inline void OnStackOf(std::size_t nBytes, const std::function<void()>& f)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, nBytes), 0);
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    const int iCreated = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(iCreated, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}
} // namespace krtest
