/*
 * Fixes the order of the two-part filter to OSC first and wavelet compression second, and supplies
 * its names and summary. Transforming, passing on IDs and streaming are left to OSCWaveletFilter,
 * which reads the order from the flag given by the constructors here.
 */
#include "nc/spectral/OSCWModel.h"

#include <sstream>

#include "dvstream/StreamRecord.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Locales.h"

DV_USTREAMABLE_DEFINE_DATA(OSCWModel, 2, "OSCWMODEL");

// Leaves both parts null. They must arrive through a stream before the filter can transform
// anything.
OSCWModel::OSCWModel(const SpectralProjectPtr& pProject) : OSCWaveletFilter(pProject, true) {}

OSCWModel::OSCWModel(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC, std::shared_ptr<WCSModel> pWCS)
    : OSCWaveletFilter(pProject, true, std::move(pOSC), std::move(pWCS))
{}

OSCWModel::~OSCWModel() = default;

// The operator leads to UStreamableRead, which creates both parts for the project given here.
std::shared_ptr<OSCWModel> OSCWModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    auto p = std::make_shared<OSCWModel>(pProject);
    is >> *p;
    return p;
}

std::shared_ptr<OSCWModel> OSCWModel::Create(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC,
                                             std::shared_ptr<WCSModel> pWCS)
{
    return std::make_shared<OSCWModel>(pProject, std::move(pOSC), std::move(pWCS));
}

// With wavelet prefix P the result is P:OSC:, and without a wavelet part it is just :OSC:.
std::string OSCWModel::GetTransformedVariablePreefix(int iIndex) const
{
    return (mpWCSModel ? mpWCSModel->GetTransformedVariablePreefix(iIndex) : std::string()) + ":OSC:";
}

std::string OSCWModel::GetTransformName(FilterNameType eType) const
{
    if (eType == eShortName)
        return dv3::pgettext("Filter type", "OSC-Wavelet");
    if (eType == eAbbreviation)
        return dv3::pgettext("Filter type", "OSC");
    return dv3::gettext("Orthogonal Signal Correction - Wavelet Compression");
}

std::string OSCWModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    if (bHtml)
        os << "<p>";
    os << "The filter is a combination of OSC and spectral wavelet compression.\n";
    if (bHtml)
        os << "</p><h2><br>";
    os << "Summary of the OSC part of the filter" << (bHtml ? "</h2><h2><br>" : "\n");
    // The summary also works on a filter whose parts are still null; the body of an absent part is
    // left out.
    if (mpOSCModel)
        os << mpOSCModel->GetModelSummaryBody(bHtml);
    os << "Summary of the spectral wavelet compression part of the filter" << (bHtml ? "</h2>" : "\n");
    if (mpWCSModel)
        os << mpWCSModel->GetModelSummaryBody(bHtml);
    return os.str();
}

// The stored layout is the shared one, so only the stream name and version belong to this class.
bool OSCWModel::UStreamableWrite(std::ostream& os)
{
    return WriteParts(os);
}

bool OSCWModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    return ReadParts(is, nVersion);
}
