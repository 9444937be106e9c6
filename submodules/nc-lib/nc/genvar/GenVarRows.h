// Rows of the column operations of the formula language, worked on in
// chunks by the library's threads (not a public header).
//
// Every row is computed by the same arithmetic whichever chunk and thread
// hold it, so the results are the same bits for any thread count. The work
// must write only its own rows; an exception is passed on after every
// thread has ended (that of the lowest chunk, see NCBlockThreads).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"

namespace GenVarRows
{
// Rows a thread takes at a time: threads slowed by other work take fewer.
inline constexpr int kChunkRows = 4096;
// Rows of one tile of a pass that works through several columns of every
// row: within a tile the columns are worked through one after the other
// (columns worked on together, each an allocation of its own, would compete
// for the same cache sets).
inline constexpr int kTileRows = 256;
// Values gathered into one tile at most (its rows times the columns).
inline constexpr int kTileCells = 16384;

// Calls work(first, last) for chunks of rows 1..nRows that cover every row
// once, on the threads of the switch started for the call (NCBlockThreads)
// when nRows rows of llWorkPerRow elements each make a large step, else on
// the calling thread. A recipe's column passes are short steps between
// serial ones: an OpenMP team's members would spin through the serial
// parts and wait at each step's end for members that other work holds off
// their cores, where these threads end when no chunk is left.
template <class F>
void ForRowChunks(int nRows, long long llWorkPerRow, F&& work)
{
    if (nRows <= 0)
        return;
    const int nChunks = (nRows - 1) / kChunkRows + 1;
    NCBlockThreads::ForEachBlock(NCCVParallel::TeamSize(nRows * llWorkPerRow, nRows), nChunks, [&](int b) {
        const int first = 1 + b * kChunkRows;
        work(first, std::min(nRows, first + kChunkRows - 1));
    });
}

// Values of a cache line: reading one value of each row of a matrix costs
// what reading the line does (every row is a buffer of its own).
inline constexpr long long kLineValues = 16;

// Copies column columns[k] of rows 1..nRows of the matrix into
// out[k][1..nRows], in tiles of rows, one column of a tile at a time, the
// tiles of a long column spread over the threads (also a single column: a
// recipe reads its variables one by one); a column number 0 is left out,
// and one beyond the matrix gives -99.
inline void CopyMatrixColumns(const NCDataMatrix<float>& matrix, const std::vector<int>& columns, int nRows,
                              const std::vector<float*>& out)
{
    ForRowChunks(nRows, static_cast<long long>(columns.size()) * kLineValues, [&](int first, int last) {
        std::array<const float*, kTileRows> rows{};
        for (int r0 = first; r0 <= last; r0 += kTileRows) {
            const int n = std::min(kTileRows, last - r0 + 1);
            for (int i = 0; i < n; ++i)
                rows[static_cast<std::size_t>(i)] = matrix[r0 + i].GetBuffer();
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const int c = columns[k];
                float* pOut = out[k] + r0;
                if (c > matrix.SizeColumns())
                    std::fill_n(pOut, n, NCMissing::kMis);
                else if (c >= 1)
                    for (int i = 0; i < n; ++i)
                        pOut[i] = rows[static_cast<std::size_t>(i)][c];
            }
        }
    });
}
} // namespace GenVarRows
