// The multi-resolution structure of one signal's wavelet coefficients as a
// result table: the signal rebuilt from all coefficients ("A0"), the share of
// each level ("SS (%)"), and for every selected level the part carried by its
// approximation ("A<L>") and by its details ("D<L>", with the details of the
// unselected finer levels before it). The last approximation row and the
// detail rows together use every coefficient once, so they add up to A0.
// Also the default labels of coefficient columns and block positions.
#pragma once

#include <memory>

#include "nc/mat/DataVector.h"
#include "nc/mat/STRVEC.h"

class ColumnIDs;
class ProjectData;
class TableProjectServices;
class WaveletOptions;

class ProjectDataWavelet
{
public:
    explicit ProjectDataWavelet(const TableProjectServices& project) : mrProject(project) {}

    // pSelected[L] (L = 1 .. the number of level shares; element 0 is not
    // read) says whether level L gets its two rows. The caller keeps the
    // selection to one flag per level and the levels to at most the columns
    // (more levels than columns trips the matrix's index check). NCError for
    // a null argument, coefficients that do not rebuild one value per column
    // (a power of two of them, or one per column, and no fewer than the
    // columns), or options that name no wavelet. The caller owns the table.
    std::unique_ptr<ProjectData> GetWaveletStructure(const NCDataVector<float>* pCoefficients,
                                                     const WaveletOptions* pOptions, const bool* pSelected,
                                                     const NCDataVector<float>* pLevelShares, const ColumnIDs* pColumns,
                                                     long double dIntercept, long double dSlope) const;

    // "WC_1" .. "WC_n"; empty for n <= 0.
    static NCStringVector CreateWSStrings(int n);
    // The middle position of block i of width w, (w - w/2) + (i - 1) w, in
    // the global locale's digits; empty for n <= 0.
    static NCStringVector CreateNumStrings(int n, int w);

private:
    const TableProjectServices& mrProject;
};
