/*
 * Puts a wavelet compression model and an OSC model together as one filter, with the base class
 * OSCWaveletFilter holding both parts. Reading and writing go straight to the base's ReadParts and
 * WriteParts, so the record's layout is not decided here. The names and the summary are built from
 * the parts, and each part is tested for null before it is asked for its text.
 */
#include "nc/spectral/WOSCModel.h"

#include <sstream>

#include "dvstream/StreamRecord.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Locales.h"

DV_USTREAMABLE_DEFINE_DATA(WOSCModel, 2, "WOSCMODEL");

WOSCModel::WOSCModel(const SpectralProjectPtr& pProject) : OSCWaveletFilter(pProject, false) {}

WOSCModel::WOSCModel(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC, std::shared_ptr<WCSModel> pWCS)
    : OSCWaveletFilter(pProject, false, std::move(pOSC), std::move(pWCS))
{}

WOSCModel::~WOSCModel() = default;

std::shared_ptr<WOSCModel> WOSCModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    // The filter must exist before the read, because the stream operator fills an object in place.
    auto p = std::make_shared<WOSCModel>(pProject);
    is >> *p;
    return p;
}

std::shared_ptr<WOSCModel> WOSCModel::Create(const SpectralProjectPtr& pProject, std::shared_ptr<OSCModel> pOSC,
                                             std::shared_ptr<WCSModel> pWCS)
{
    return std::make_shared<WOSCModel>(pProject, std::move(pOSC), std::move(pWCS));
}

std::string WOSCModel::GetTransformedVariablePreefix(int iIndex) const
{
    // A compression part answering "X1" gives "OSC:X1:"; without that part the result is "OSC::".
    return "OSC:" + (mpWCSModel ? mpWCSModel->GetTransformedVariablePreefix(iIndex) : std::string()) + ":";
}

std::string WOSCModel::GetTransformName(FilterNameType eType) const
{
    if (eType == eLongName)
        return dv3::gettext("Wavelet Compression - Orthogonal Signal Correction");
    if (eType == eAbbreviation)
        return dv3::pgettext("Filter type", "WOSC");
    // Any type other than the long name and the abbreviation ends here.
    return dv3::pgettext("Filter type", "Wavelet-OSC");
}

// Both headings are written even when a part is null; only that part's body is then left out. The
// project and the detail flag have no influence on the text.
std::string WOSCModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const bool bHtml = eFormat == eHtml;
    std::ostringstream os;
    if (bHtml)
        os << "<p>";
    os << dv3::gettext("The filter is a combination of spectral wavelet compression and OSC.");
    if (bHtml)
        os << "</p><h2><br>";
    os << dv3::gettext("Summary of the spectral wavelet compression part of the filter");
    if (bHtml)
        os << "</h2>";
    os << "\n";
    if (mpWCSModel)
        os << mpWCSModel->GetModelSummaryBody(bHtml);
    if (bHtml)
        os << "<h2><br>";
    os << dv3::gettext("Summary of the OSC part of the filter");
    if (bHtml)
        os << "</h2>";
    os << "\n";
    if (mpOSCModel)
        os << mpOSCModel->GetModelSummaryBody(bHtml);
    if (bHtml)
        os << "</p>";
    return os.str();
}

bool WOSCModel::UStreamableWrite(std::ostream& os)
{
    return WriteParts(os);
}

bool WOSCModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    // The version is passed on untested, so accepting or refusing it is left to ReadParts.
    return ReadParts(is, nVersion);
}
