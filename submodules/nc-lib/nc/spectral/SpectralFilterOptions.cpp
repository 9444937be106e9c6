#include "nc/spectral/SpectralFilterOptions.h"

#include "utl/Exception.h"

void FilterOptions::Throw() const
{
    std::string strName =
        meFilterType == Plugin ? mstrPluginName : GetTransformName(meFilterType, SpectralModel::eShortName);
    // The time-series wavelet filters have no prototype to name them.
    if (strName.empty())
        strName = meFilterType == WCTS ? "WCTS" : meFilterType == WDTS ? "WDTS" : "";
    throw Exception(ExceptionMessage("This function cannot be used for {1} filters.") % strName);
}

void WDTSFilterOptions::SetDecimationNumber(int n, const PreprocessDataSelection& selection)
{
    long long p = 1;
    if (n > 1) {
        p = 2;
        while (p < n)
            p *= 2;
    }
    if (n != p || n >= selection.mObs.Size() / 2)
        throw Exception(ExceptionMessage(
            "The decimation number must be a power of 2 and less than the number of observations / 2."));
    miDecimationNumber = n;
}
