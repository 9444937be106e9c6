/*
 * Turns each row of a matrix into its derivative by fitting a moving polynomial, and stores,
 * restores and describes the settings for doing so. The settings come from a constructor or from
 * UStreamableRead, and Transform checks the width of the data and passes them to the static
 * Filter. Filter settles the window length, sets up one Derivate object, runs it over the rows and
 * then removes the columns named by GetEdgeEffectsColumns. Those columns are positions in the
 * matrix, while the index list serves only to find where runs of neighbouring variables break.
 */
#include "nc/spectral/DerivateModel.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <sstream>

#include <boost/any.hpp>
#include <boost/format.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

// The version given here and the one tested in UStreamableRead must be changed together.
DV_USTREAMABLE_DEFINE_DATA(DerivateModel, 2, "DerivateModel");
KR_SPECTRAL_FILTER_CREATOR(DerivateModel);

namespace
{
// Whether index next follows prev in a run (a stored list may hold any
// values, the largest int among them).
bool Follows(int next, int prev)
{
    // After prev = 2147483647 the sum is 2147483648, which no int equals, so the answer is false;
    // in int arithmetic the addition would overflow.
    return static_cast<long long>(next) == static_cast<long long>(prev) + 1;
}
} // namespace

// A negative distance passes. It turns the sign of the 1st and 3rd derivatives and leaves that of
// the 2nd and 4th, since the divisor is the distance to the power of the order.
void DerivateModel::CheckDistance(float fDistance)
{
    // Derivatives are divided by a power of the distance: zero or a
    // non-finite distance would fill the filtered data with infinities and
    // NaNs, which no later step reads as missing.
    if (fDistance == 0.0f || !std::isfinite(fDistance))
        throw Exception(ExceptionMessage("The distance between the data points must be a finite number other than 0."));
}

// The settings keep the defaults of their member initialisers until a stream replaces them.
DerivateModel::DerivateModel(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}

DerivateModel::DerivateModel(const SpectralProjectPtr& pProject, PolynomialOrder eOrder, int iSubModelLength,
                             int iDerivateOrder, float fDistance, bool bIncludeEdges, const NCIntVector& indexes)
    : SpectralModel(pProject, {}, true),
      meOrder(eOrder),
      miSubModelLength(iSubModelLength),
      miDerivateOrder(iDerivateOrder),
      mfDistance(fDistance),
      mbIncludeEdges(bIncludeEdges),
      mIndexes(indexes)
{
    // The callers' filter definitions give odd windows and orders 1 to 4;
    // any degree is taken (Transform widens the window to fit it).
    DV_PRECONDITION_MSG(iSubModelLength % 2 == 1, "iSubModelLength % 2 == 1");
    // The name and prefix tables further down have four entries and are indexed with the order
    // minus 1, so the range must hold for them too.
    DV_PRECONDITION_MSG(
        (iDerivateOrder == 1) || (iDerivateOrder == 2) || (iDerivateOrder == 3) || (iDerivateOrder == 4),
        "(iDerivateOrder == 1) || (iDerivateOrder == 2) || (iDerivateOrder == 3) || (iDerivateOrder == 4)");
    CheckDistance(fDistance);
}

// The short form means a quadratic fit, 1st derivative, unit spacing and edge columns dropped. It
// delegates, so the window length is checked as in the full constructor.
DerivateModel::DerivateModel(const SpectralProjectPtr& pProject, int iSubModelLength, const NCIntVector& indexes)
    : DerivateModel(pProject, Derivate<float>::Quadratic, iSubModelLength, 1, 1.0f, false, indexes)
{}

// The settings are copied as they stand, without the checks of the full constructor; a window
// length that came from a stream may therefore be even here as well.
DerivateModel::DerivateModel(const SpectralProjectPtr& pProject, const DerivateModel& other)
    : SpectralModel(pProject, other),
      meOrder(other.meOrder),
      miSubModelLength(other.miSubModelLength),
      miDerivateOrder(other.miDerivateOrder),
      mfDistance(other.mfDistance),
      mbIncludeEdges(other.mbIncludeEdges),
      mIndexes(other.mIndexes)
{}

// Delegating first gives every setting its default, so the stream is read into a complete model.
DerivateModel::DerivateModel(const SpectralProjectPtr& pProject, std::istream& is) : DerivateModel(pProject)
{
    is >> *this;
}

DerivateModel::~DerivateModel() = default;

std::shared_ptr<DerivateModel> DerivateModel::Create(const SpectralProjectPtr& pProject)
{
    return std::make_shared<DerivateModel>(pProject);
}

std::shared_ptr<DerivateModel> DerivateModel::Create(const SpectralProjectPtr& pProject, PolynomialOrder eOrder,
                                                     int iSubModelLength, int iDerivateOrder, float fDistance,
                                                     bool bIncludeEdges, const NCIntVector& indexes)
{
    return std::make_shared<DerivateModel>(pProject, eOrder, iSubModelLength, iDerivateOrder, fDistance, bIncludeEdges,
                                           indexes);
}

std::shared_ptr<DerivateModel> DerivateModel::Create(const SpectralProjectPtr& pProject, int iSubModelLength,
                                                     const NCIntVector& indexes)
{
    return std::make_shared<DerivateModel>(pProject, iSubModelLength, indexes);
}

std::shared_ptr<DerivateModel> DerivateModel::Create(const SpectralProjectPtr& pProject, const DerivateModel& other)
{
    return std::make_shared<DerivateModel>(pProject, other);
}

std::shared_ptr<DerivateModel> DerivateModel::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    return std::make_shared<DerivateModel>(pProject, is);
}

bool DerivateModel::UStreamableWrite(std::ostream& os)
{
    // The slot numbers are the format: UStreamableRead looks the values up by the same ones. The
    // casts to fixed-width types keep the stored size independent of the enum and of int.
    return StreamRecord::WriteDirectory(os, 6, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int8_t>(meOrder), dir, 0);
        WriteToStreamDir(static_cast<std::int32_t>(miSubModelLength), dir, 1);
        WriteToStreamDir(static_cast<std::int32_t>(miDerivateOrder), dir, 2);
        WriteToStreamDir(mfDistance, dir, 3);
        WriteToStreamDir(mbIncludeEdges, dir, 4);
        WriteToStreamDir(mIndexes, dir, 5);
    });
}

bool DerivateModel::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 2)
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals and assigned only after the checks, so a refused stream
        // leaves the model's settings unchanged.
        std::int8_t iDegree = 0;
        std::int32_t iLength = 0, iOrder = 0;
        float fDistance = 0.0f;
        bool bEdges = true;
        NCIntVector indexes;
        ReadFromStreamDir(iDegree, dir, 0, true);
        ReadFromStreamDir(iLength, dir, 1, true);
        ReadFromStreamDir(iOrder, dir, 2, true);
        ReadFromStreamDir(fDistance, dir, 3, true);
        // When slot 4 gives no value the edge columns are kept, which differs from the default of
        // a new model, where they are dropped.
        if (!ReadFromStreamDir(bEdges, dir, 4, false))
            bEdges = true;
        // The result is not tested, since an empty list is a valid setting: it makes
        // GetEdgeEffectsColumns treat all columns as one run.
        ReadFromStreamDir(indexes, dir, 5, false);
        // The stored settings are taken as they are, but for a negative
        // degree (no polynomial has one), a derivative order outside 1 to 4
        // (the derivative's coefficient would be read outside the window's
        // polynomial) and a distance no derivative can be divided by.
        if (iDegree < 0 || iOrder < 1 || iOrder > 4 || fDistance == 0.0f || !std::isfinite(fDistance))
            return false;
        meOrder = static_cast<PolynomialOrder>(iDegree);
        miSubModelLength = iLength;
        miDerivateOrder = iOrder;
        mfDistance = fDistance;
        mbIncludeEdges = bEdges;
        mIndexes = indexes;
        return true;
    });
}

// A position is listed when a window centred on it would reach past the end of its run. With
// indexes 1, 2, 3, 4, 8, 9, 10, 11 and a window of 3, h is 1: the ends give positions 1 and 8, the
// break before position 5 gives 4 and 5, and the result is 1, 4, 5, 8. These are places in the
// list, not the index values.
std::vector<int> DerivateModel::GetEdgeEffectsColumns(const NCIntVector& indexes, int iSubModelLength, int nColumns)
{
    const int h = iSubModelLength / 2;
    std::vector<int> out;
    if (indexes.Size() == 0) {
        if (iSubModelLength > 1)
            for (int i = 1; i <= h; ++i) {
                out.push_back(i);
                out.push_back(nColumns + 1 - i);
            }
    } else {
        const int k = indexes.Size();
        // The bound o < k keeps k + 1 - o at 2 or more, so a window wider than the list cannot
        // produce a position outside it.
        if (iSubModelLength > 1)
            for (int o = 1; o <= h && o < k; ++o) {
                out.push_back(o);
                out.push_back(k + 1 - o);
            }
        // A break before position l costs the h positions on either side, l - h to l + h - 1, cut
        // to the list. Where l + h passes k the loop stops at k - 1, and k itself is already there
        // from the loop above. With a window of 1, h is 0 and nothing is added.
        for (int l = 2; l <= k; ++l)
            if (!Follows(indexes[l], indexes[l - 1]))
                for (int p = std::max(1, l - h); p <= std::min(k, l + h) - 1; ++p)
                    out.push_back(p);
    }
    // The two ends can overlap and close breaks can name a position twice: a window of 5 on 3
    // columns gives 1, 3, 2, 2, which becomes 1, 2, 3.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int DerivateModel::GetMaxSubModelLength(const NCIntVector& indexes)
{
    if (indexes.Size() < 2)
        return -1;
    int iLongest = 1;
    int iRun = 1;
    for (int l = 2; l <= indexes.Size(); ++l) {
        // A repeated or descending index ends the run just as a gap does. Indexes 3, 4, 5, 6, 9,
        // 10 give runs of 4 and 2, so the longest is 4 and the result 3.
        iRun = Follows(indexes[l], indexes[l - 1]) ? iRun + 1 : 1;
        iLongest = std::max(iLongest, iRun);
    }
    return iLongest % 2 == 0 ? iLongest - 1 : iLongest;
}

namespace
{
// The edge columns as the positions RemoveColumns takes.
NCIntVector EdgePositions(const NCIntVector& indexes, int iSubModelLength, int nColumns)
{
    const std::vector<int> edges = DerivateModel::GetEdgeEffectsColumns(indexes, iSubModelLength, nColumns);
    NCIntVector positions(static_cast<int>(edges.size()));
    for (size_t i = 0; i < edges.size(); ++i)
        positions(static_cast<int>(i) + 1) = edges[i];
    return positions;
}
} // namespace

NCDataMatrix<float> DerivateModel::Filter(const NCDataMatrix<float>& X, PolynomialOrder eOrder, int iSubModelLength,
                                          int iDerivateOrder, float fDistance, bool bIncludeEdges,
                                          const NCIntVector& indexes)
{
    const int N = X.SizeColumns();
    int iLength = iSubModelLength;
    // A polynomial of degree d needs at least d + 1 points, and an odd count gives the window a
    // centre point. Degree 5 with a window of 5 goes to 6 here and to 7 below; degree 2 with a
    // window of 4 goes straight to 5.
    if (static_cast<int>(eOrder) >= iLength)
        iLength = static_cast<int>(eOrder) + 1;
    if (iLength % 2 == 0)
        ++iLength;
    Derivate<float> derivate;
    if (iLength > N) {
        // Every row is shorter than the window, so every value is missing;
        // the fit matrix of such a window (its size the square of the
        // window) is never needed and is not made.
        NCDataMatrix<float> none(X.SizeRows(), N, NCMissing::kMis);
        // The columns are removed on this path too, so the result has the same shape as one that
        // was calculated.
        if (!bIncludeEdges)
            none.RemoveColumns(EdgePositions(indexes, iSubModelLength, N));
        return none;
    }
    // Set up once before the rows start, because the lambda below shares this object between rows
    // that run in parallel.
    derivate.SetUp(eOrder, iLength);
    NCDataMatrix<float> result = SpectralModelUtils::TransformRows(
        X, N,
        [&](int, const NCDataVector<float>& row) {
            return derivate.DoDerivate(row, iDerivateOrder, fDistance, bIncludeEdges);
        },
        nullptr);
    // The positions count the columns of X, so the removal has to wait until the full-width rows
    // are finished.
    if (!bIncludeEdges)
        result.RemoveColumns(EdgePositions(indexes, iSubModelLength, N));
    return result;
}

NCDataMatrix<float> DerivateModel::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                             NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // Only the stored length is tested here. With 6 columns, a stored length of 5 and degree 5 the
    // data pass, Filter widens the window to 7, and the result holds missing values instead of
    // raising this error.
    if (pX->SizeColumns() < miSubModelLength)
        throw NCError(ExceptionMessage("The data can not be derivated since the sub-model length is {1}\nbut the data "
                                       "to derivate only contains {2} variables.\nIt has to contain at least as many "
                                       "variables as the sub-model.") %
                      miSubModelLength % pX->SizeColumns());
    return Filter(*pX, meOrder, miSubModelLength, miDerivateOrder, mfDistance, mbIncludeEdges, mIndexes);
}

// The texts end in a comma and a space because GetModelSummary puts them in mid-sentence: "moving
// quadratic submodels, each 15 data points long". For other degrees the empty text leaves "moving
// each 15 data points long", which still reads.
std::string DerivateModel::DegreeText(PolynomialOrder eOrder)
{
    switch (eOrder) {
    case Derivate<float>::Quadratic:
        return dv3::gettext("quadratic submodels, ");
    case Derivate<float>::Cubic:
        return dv3::gettext("cubic submodels, ");
    case Derivate<float>::Quartic:
        return dv3::gettext("quartic submodels, ");
    case Derivate<float>::Quintic:
        return dv3::gettext("quintic submodels, ");
    default:
        return {};
    }
}

std::string DerivateModel::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    std::ostringstream os;
    SpectralModelUtils::BeginSummary(os, eFormat);
    os << boost::format(dv3::gettext("The derivatives was calculated from moving %1%each %2% data points long.")) %
              DegreeText(meOrder) % miSubModelLength;
    os << (eFormat == eHtml ? "<br>" : "\n");
    os << dv3::gettext("The distance between each data point was ") << mfDistance;
    if (!mbIncludeEdges)
        os << dv3::gettext(" Edge effects are excluded.");
    if (eFormat == eHtml)
        os << "</p>";
    return os.str();
}

std::string DerivateModel::GetTransformedVariablePreefix(int) const
{
    static const char* const prefixes[] = {"1stDer:", "2ndDer:", "3rdDer:", "4thDer:"};
    // The order is the table index plus 1, so order 3 gives "3rdDer:"; anything outside 1 to 4
    // would read past the table.
    DV_PRECONDITION(miDerivateOrder >= 1 && miDerivateOrder <= 4);
    return prefixes[miDerivateOrder - 1];
}

std::string DerivateModel::GetTransformName(FilterNameType eType) const
{
    static const char* const longNames[] = {"1st derivative filter", "2nd derivative filter", "3rd derivative filter",
                                            "4th derivative filter"};
    static const char* const abbreviations[] = {"1stDer", "2ndDer", "3rdDer", "4thDer"};
    // Unlike the prefix, the name has a fallback: an unknown order, or a name type other than the
    // two handled here, gets the general name at the end. The long names are kept untranslated in
    // the table and translated at each call, while the abbreviations are returned as they are.
    const bool bKnown = miDerivateOrder >= 1 && miDerivateOrder <= 4;
    if (bKnown && eType == eLongName)
        return dv3::gettext(longNames[miDerivateOrder - 1]);
    if (bKnown && eType == eAbbreviation)
        return abbreviations[miDerivateOrder - 1];
    return dv3::pgettext("Filter type", "Derivatives");
}

std::string DerivateModel::GetXamlHelpText() const
{
    // The tags are part of the returned text, so an edit must keep them closed and well formed for
    // a XAML reader.
    return "Derivatives is a common method for reducing scatter effects for continuous spectra. KALTRA uses a "
           "Savitsky-Golay based derivative algorithm where a low degree polynomial function is fitted piece-wise to "
           "the data, followed by calculating the desired derivative at points of interest."
           "<LineBreak/><LineBreak/>1st, 2nd, 3rd and 4th derivatives are available:<LineBreak/>"
           "<LineBreak/><Bold>1st derivative</Bold> peaks where the original spectrum has maximum slope and it crosses "
           "zero where the original has peaks."
           "<LineBreak/><Bold>2nd derivative</Bold> is a measure of the curvature at each point in the original "
           "spectrum and has peaks approximately as the original spectrum, albeit with an inverse configuration."
           "<LineBreak/><Bold>3rd derivative</Bold> is a measure of the \u201cwigglyness\u201d of the original "
           "spectrum and reflects the slope of the 2:nd derivative spectrum."
           "<LineBreak/><Bold>4th derivative</Bold> can be used for determining regions of strong significance to "
           "the analyte of interest versus random or instrumental artifacts.";
}

SpectralFilterDefines DerivateModel::GetSpectralFilterDefines() const
{
    // Starting from the base class's values keeps the fields not set below. The edge setting and
    // the index list are not passed on here, so the result does not describe the filter
    // completely.
    SpectralFilterDefines d = SpectralModel::GetSpectralFilterDefines();
    d.mePolynomialOrder = meOrder;
    d.miSubModelPoints = miSubModelLength;
    // The cast relies on the enumerators having the same numbers as the orders 1 to 4.
    d.meDerivativeOrder = static_cast<SpectralFilterDefines::EDerivativeOrder>(miDerivateOrder);
    d.mfDistanceBetweenPoints = mfDistance;
    return d;
}
