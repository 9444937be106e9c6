// A process-wide pool of single int cells.
//
// Cells are carved from buffers of 16,384 ints that live until the process
// ends; a released cell is the next one handed out (last in, first out).
// Cells are never initialised or cleared by the pool.
#pragma once

class IntPool
{
public:
    IntPool() = delete;

    // Number of cells in one buffer of the pool.
    static constexpr int iBufferCells = 16384;

    // A cell owned by the caller until it is given back with ReleaseInt.
    static int* GetInt();

    // Returns a cell to the pool. Only cells from GetInt, each once.
    static void ReleaseInt(int* pCell);
};
