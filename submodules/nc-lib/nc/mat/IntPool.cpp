/*
 * Hands out int cells from a mutex-guarded stack of free pointers, adding a buffer when it runs
 * empty.
 */
#include "nc/mat/IntPool.h"

#include <list>
#include <mutex>
#include <vector>

#include <boost/shared_array.hpp>

namespace
{
std::list<boost::shared_array<int>> sBuffers;
std::vector<int*> sPointers;
std::mutex sMutex;
} // namespace

int* IntPool::GetInt()
{
    std::lock_guard<std::mutex> lock(sMutex);
    if (sPointers.empty()) {
        boost::shared_array<int> buffer(new int[iBufferCells]);
        // Capacity grows with each buffer to cover every cell, so the push_back in ReleaseInt need
        // not reallocate.
        sPointers.reserve(sPointers.capacity() + iBufferCells);
        sBuffers.push_back(buffer);
        for (int i = 0; i < iBufferCells; ++i)
            sPointers.push_back(buffer.get() + i);
    }
    int* pCell = sPointers.back();
    sPointers.pop_back();
    return pCell;
}

void IntPool::ReleaseInt(int* pCell)
{
    std::lock_guard<std::mutex> lock(sMutex);
    sPointers.push_back(pCell);
}
