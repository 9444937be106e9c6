#include "nc/spectral/SNVModel.h"

#include <cmath>
#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/MissingValue.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

DV_USTREAMABLE_DEFINE_DATA(SNVModel, 2, "SNVMODEL");
KR_SPECTRAL_FILTER_CREATOR(SNVModel);

SNVModel::SNVModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

SNVModel::SNVModel(const SpectralProjectPtr& pProject, std::istream& is) : SNVModel(pProject)
{
    is >> *this;
}

SNVModel::~SNVModel() = default;

std::shared_ptr<SNVModel> SNVModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<SNVModel>(pProject);
}

std::shared_ptr<SNVModel> SNVModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<SNVModel>(pProject, is);
}

bool SNVModel::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 0);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool SNVModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    InputStreamDirectory dir(is);
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}

std::string SNVModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const char* szContext = "SNV = short for filter 'Standard Normal Variate'";
    if (eFormat == eHtml)
        return dv3::pgettext(szContext,
                             "SNV does not have any parameters.\nSee the help file for further information about SNV.");
    return dv3::pgettext(szContext, "SNV does not have any parameters.\n");
}

std::string SNVModel::GetTransformedVariablePreefix(int) const
{
    return "SNV:";
}

std::string SNVModel::GetTransformName(FilterNameType eType) const
{
    return eType == eLongName ? dv3::pgettext("Filter type", "Standard normal variate")
                              : dv3::pgettext("Filter type", "SNV");
}

std::string SNVModel::GetXamlHelpText() const
{
    return "When applying the SNV filter, each spectrum (observation) is normalized by subtracting the mean and "
           "dividing with the standard deviation.";
}

NCDataMatrix<float> SNVModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                        NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    NCDataMatrix<float> result(pX->SizeRows(), pX->SizeColumns());
    SNVImpl(*pX, result);
    return result;
}

void SNVModel::SNVImpl(const NCDataVector<float>& row, NCDataVector<float>& rResult)
{
    const int n = row.Size();
    DV_PRECONDITION(rResult.Size() == n);
    rResult.ForceUnlink();
    float* out = rResult.GetBuffer();
    const float* in = row.GetBuffer();
    const int m = row.GetNumMisVal();
    const int N = n - m;
    auto allMissing = [&] {
        for (int j = 1; j <= n; ++j)
            out[j] = kMis;
        rResult.SetNumMisVal(n);
    };
    if (N < 2) {
        allMissing();
        return;
    }
    long double sum = 0.0L;
    for (int j = 1; j <= n; ++j)
        if (in[j] != kMis)
            sum += in[j];
    long double mean = sum / N;
    if (mean == kMisDouble)
        mean = -99.00001L;
    long double ss = 0.0L;
    for (int j = 1; j <= n; ++j)
        if (in[j] != kMis)
            ss += (in[j] - mean) * (in[j] - mean);
    rResult.SetNumMisVal(m);
    if (ss == 0.0L) {
        allMissing();
        return;
    }
    const long double s = std::sqrt(static_cast<double>(ss / (N - 1)));
    for (int j = 1; j <= n; ++j)
        out[j] = in[j] == kMis ? kMis : static_cast<float>((in[j] - mean) / s);
    rResult.RecountMisVal();
}

void SNVModel::SNVImpl(const NCDataMatrix<float>& X, NCDataMatrix<float>& rResult)
{
    DV_PRECONDITION(rResult.SizeRows() == X.SizeRows() && rResult.SizeColumns() == X.SizeColumns());
    for (int i = 1; i <= X.SizeRows(); ++i) {
        NCDataVector<float> row(X.SizeColumns(), kMis);
        SNVImpl(X[i], row);
        rResult.SetRow(i, row);
    }
}
