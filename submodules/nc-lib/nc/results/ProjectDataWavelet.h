// The multi-resolution structure of one signal's wavelet coefficients as a
// result table: the signal rebuilt from all coefficients ("A0"), the share of
// each level ("SS (%)"), and for every selected level the part carried by its
// approximation ("A<L>") and by its details ("D<L>", with the details of the
// unselected finer levels before it). The last approximation row and the
// detail rows together use every coefficient once, so they add up to A0.
// Also the default labels of coefficient columns and block positions.
#pragma once

#include <memory>
#include <vector>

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

    // selected[L - 1] says whether level L gets its two rows; it has one flag
    // per level share. NCError for a selection of another length, more
    // levels than columns, coefficients that do not rebuild one value per
    // column (a power of two of them, or one per column, and no fewer than
    // the columns), or options that name no wavelet.
    std::unique_ptr<ProjectData> GetWaveletStructure(const NCDataVector<float>& coefficients,
                                                     const WaveletOptions& options, const std::vector<bool>& selected,
                                                     const NCDataVector<float>& levelShares, const ColumnIDs& columns,
                                                     long double dIntercept, long double dSlope) const;

    // "WC_1" .. "WC_n"; empty for n <= 0.
    static NCStringVector CreateWSStrings(int n);
    // The middle position of block i of width w, (w - w/2) + (i - 1) w, in
    // the global locale's digits; empty for n <= 0.
    static NCStringVector CreateNumStrings(int n, int w);

private:
    const TableProjectServices& mrProject;
};
