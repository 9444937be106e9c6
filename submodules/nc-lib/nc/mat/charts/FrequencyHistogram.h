// FrequencyHistogram: equal-width classes for histograms and dot plots. The
// class width is the spread over the square root of the count, rounded down
// to the grid 1, 1.5, 2, ..., 9.5 times a power of ten; the lower edge is
// rounded down. -99 values are never binned, nor are infinities and NaN
// (they are passed over as missing values are). No state; all functions are
// static or const. A block count that does not divide the values, or a
// value array without values, is NCError.
#pragma once

#include <set>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"

class FrequencyHistogram
{
public:
    struct HistogramInfo
    {
        NCDataVector<float> mCounts;
        NCDataVector<float> mMidPoints;
        std::vector<std::set<int>> mvecObservations;
    };

    static double binwidth(double low, double high, int n);
    // The 0-based class of x, at most last when last >= 0; with last < 0 the
    // index of the last class needed when x is the upper end. A class beyond
    // what an int counts is kept in range (NaN: class 0).
    static int bindex(double x, double low, double width, int last);
    // bindex(x, low, width, last) for last >= 0, the same class, with the
    // tolerance tests left out where x is clear of them.
    static int FastBindex(double x, double low, double width, int last);

    void CreateHistogram(const NCDataVector<float>& rValues, HistogramInfo& rInfo) const;
    void CreateDotPlotHistogram(const NCDataVector<float>& rValues, NCDataVector<float>& rXPos,
                                NCDataVector<float>& rHeight, float& rStart, float& rEnd) const;
    // values[1..count] (index 0 unread) in numHistograms equal blocks, each
    // binned into the same classes; empty (the outputs untouched) for a count
    // of 0 or fewer present values than blocks. Otherwise a count that is not
    // a multiple of the blocks breaks the precondition "iNumValues %
    // iNumHistograms == 0" (after the centres are set); a null array or fewer
    // than one block: NCError.
    static std::vector<std::vector<double>> MakeMultiHistogram(const double* values, int iCount, int iNumHistograms,
                                                               std::vector<double>& rCentres, double& rStart,
                                                               double& rWidth);
    static void MakeHistogram(const double* values, int iCount, std::vector<double>& rCounts,
                              std::vector<double>& rCentres, double& rStart, double& rWidth);

private:
    static int FastClass(double x, double low, double width, int last);
    struct Classes
    {
        double mdScale = 1.0;
        double mdLow = NCMissing::kMisDouble;
        double mdHigh = NCMissing::kMisDouble;
        double mdWidth = 1.0;
        int miLast = 0;
    };
    static Classes PrepareClasses(const NCDataVector<float>& rValues);
};
