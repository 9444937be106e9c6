// The settings record of a chain's filters and the registry of filter kinds.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/FilterKinds.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/SpectralFilterOptions.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Exception.h"

namespace
{
using D = SpectralFilterDefines;
using P = Derivate<float>;

// The invariant text of the Exception the call throws; empty when none.
std::string Refusal(const std::function<void()>& call)
{
    // Only the library's Exception is turned into text. Any other exception leaves the helper and
    // fails the test that called it.
    try {
        call();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    // The empty string is what the tables below use to mean that a call was accepted.
    return {};
}
} // namespace

TEST(SpectralFilterDefines, DefaultsAndInit)
{
    // The constructor argument sets the filter type alone; the values checked below are the
    // defaults the other settings start from.
    D d(D::EWMA);
    EXPECT_EQ(d.meFilterType, D::EWMA);
    EXPECT_EQ(d.meDerivativeOrder, D::First);
    EXPECT_EQ(d.mePolynomialOrder, P::Quadratic);
    EXPECT_EQ(d.miSubModelPoints, 15);
    EXPECT_EQ(d.miWindowSize, 15);
    EXPECT_EQ(d.mfP, 0.01f);
    EXPECT_EQ(d.mulLambdaAsLS, 1000u);
    // -99 is the unset lambda, outside the 0 to 1 range that SetLambda takes for real weights.
    EXPECT_EQ(d.mdLambda, -99.0);
    EXPECT_EQ(d.meBaselineCorrectionType, BaselineCorrectionModel::LowestOffset);
    EXPECT_EQ(d.mSpectralID1, 1);
    EXPECT_EQ(d.mSpectralID2, 1);
    EXPECT_EQ(d.mSpectralID, 0);
    // Each setting is moved off its default first, so that after Init a default value proves a
    // reset and a changed one proves the field was left alone.
    d.SetWindowSize(3);
    d.SetSpectralIDIndices(4, 9);
    d.SetSubModelPoints(7);
    d.SetLambda(0.3);
    d.Init();
    // Init goes back to SNV and not to the type given to the constructor, so a caller that needs
    // another type must set it again afterwards.
    EXPECT_EQ(d.meFilterType, D::SNV);
    EXPECT_EQ(d.miSubModelPoints, 15);
    EXPECT_EQ(d.mdLambda, -99.0);
    EXPECT_EQ(d.miWindowSize, 3); // not reset
    // The spectral positions outlive Init just as the window size does: 9 stays and does not
    // return to 1.
    EXPECT_EQ(d.mSpectralID2, 9);
}

TEST(SpectralFilterDefines, DerivativeAndPolynomialOrders)
{
    // Each row: derivative order set on a record with the polynomial order,
    // then the polynomial order that results.
    struct Case
    {
        P::PolynomialOrder before;
        D::EDerivativeOrder order;
        P::PolynomialOrder after;
    };
    // Choosing the third order lifts a quadratic to cubic and leaves a higher polynomial as it is.
    // The second and fourth orders change nothing, so Quadratic with Fourth stays Quadratic.
    const std::vector<Case> cases{{P::Quadratic, D::Third, P::Cubic},      {P::Quartic, D::Third, P::Quartic},
                                  {P::Quadratic, D::Fourth, P::Quadratic}, {P::Cubic, D::Fourth, P::Cubic},
                                  {P::Quintic, D::Fourth, P::Quintic},     {P::Quadratic, D::Second, P::Quadratic}};
    for (const auto& c : cases) {
        // A new record for each case, since an order left from the case before could raise or
        // refuse the polynomial being set.
        D d(D::Derivative);
        // The polynomial has to be set before the derivative order: once the order is Third,
        // setting Quadratic throws and the case would never reach the adjustment it is about.
        d.SetPolynomialOrder(c.before);
        d.SetDerivativeOrder(c.order);
        EXPECT_EQ(d.meDerivativeOrder, c.order);
        EXPECT_EQ(d.mePolynomialOrder, c.after) << c.before << " " << c.order;
    }
    // Starts from the default quadratic, which the next call raises to cubic. That is why Cubic is
    // the value expected to survive the refusal.
    D third(D::Derivative);
    third.SetDerivativeOrder(D::Third);
    EXPECT_EQ(Refusal([&] { third.SetPolynomialOrder(P::Quadratic); }),
              "The polynomial order can not be set to quadratic for third derivative order.");
    EXPECT_EQ(third.mePolynomialOrder, P::Cubic);
    // The refusal is about Quadratic only; the record still takes other polynomial orders
    // afterwards.
    third.SetPolynomialOrder(P::Quintic);
    EXPECT_EQ(third.mePolynomialOrder, P::Quintic);

    // Only the third order refuses a quadratic: a fourth derivative of a
    // lower polynomial is stored (its filter gives zeros).
    D fourth(D::Derivative);
    fourth.SetDerivativeOrder(D::Fourth);
    for (const auto eLow : {P::Quadratic, P::Cubic}) {
        EXPECT_EQ(Refusal([&] { fourth.SetPolynomialOrder(eLow); }), "");
        EXPECT_EQ(fourth.mePolynomialOrder, eLow);
    }
}

TEST(SpectralFilterDefines, SettersAcceptAndRefuse)
{
    struct Case
    {
        // Each setter call is wrapped in a function taking the record, so calls with different
        // argument types fit in one table and run on a fresh record.
        std::function<void(D&)> set;
        std::string refusal; // empty: accepted
    };
    // An odd count of 5 or more: 5 and 7 pass, 4 and 6 fail for being even, and 3 is odd but too
    // small.
    const std::string points = "The number of points to include in the sub-models has to be odd and >= 5.";
    // The marker -99 passes although it lies outside the range in the message, since it means that
    // no lambda is given. Other values below 0, such as -0.5, are refused.
    const std::string lambda = "The lambda value must be between 0 and 1.";
    const std::string p = "The p value must be larger than 0 and smaller than 1.";
    // Not-a-number needs rows of its own because every ordered comparison with it is false. A
    // check written as "refuse if below 0 or above 1" would let it through, while "accept if
    // within 0 and 1" stops it.
    const std::vector<Case> cases{
        {[](D& d) { d.SetSubModelPoints(5); }, ""},
        {[](D& d) { d.SetSubModelPoints(7); }, ""},
        {[](D& d) { d.SetSubModelPoints(4); }, points},
        {[](D& d) { d.SetSubModelPoints(6); }, points},
        {[](D& d) { d.SetSubModelPoints(3); }, points},
        {[](D& d) { d.SetWindowSize(1); }, ""},
        {[](D& d) { d.SetWindowSize(0); }, "The window size has to be larger than 1."},
        {[](D& d) { d.SetLambdaAsLS(1); }, ""},
        {[](D& d) { d.SetLambdaAsLS(0); }, "The lambda value must be larger than 1."},
        {[](D& d) { d.SetLambda(0.0); }, ""},
        {[](D& d) { d.SetLambda(1.0); }, ""},
        {[](D& d) { d.SetLambda(-99.0); }, ""},
        {[](D& d) { d.SetLambda(-0.5); }, lambda},
        {[](D& d) { d.SetLambda(1.5); }, lambda},
        // Not a number would turn every filtered value into one.
        {[](D& d) { d.SetLambda(std::nan("")); }, lambda},
        {[](D& d) { d.SetP(1.0); }, ""},
        {[](D& d) { d.SetP(0.0); }, p},
        {[](D& d) { d.SetP(1.0001); }, p},
        {[](D& d) { d.SetP(std::nan("")); }, p},
        {[](D& d) { d.SetDistanceBetweenPoints(0.5f); }, ""},
        {[](D& d) { d.SetDistanceBetweenPoints(0.0f); }, "The distance between each point must be larger than 0."},
        {[](D& d) { d.SetDistanceBetweenPoints(std::nanf("")); },
         "The distance between each point must be larger than 0."},
        {[](D& d) { d.SetEWMAType(ControlChartEnum::Filter); }, ""},
        {[](D& d) { d.SetEWMAType(ControlChartEnum::Predictive); }, ""},
        {[](D& d) { d.SetEWMAType(ControlChartEnum::None); }, "Illegal EWMA type."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        D d;
        // A copy taken before the call, so the check after a refusal does not depend on what the
        // defaults are.
        D before = d;
        // The index goes into the message because the wrapped call cannot be printed.
        EXPECT_EQ(Refusal([&] { cases[i].set(d); }), cases[i].refusal) << "case " << i;
        if (!cases[i].refusal.empty()) {
            // A refusal leaves the record as it was.
            EXPECT_EQ(d.miSubModelPoints, before.miSubModelPoints);
            EXPECT_EQ(d.miWindowSize, before.miWindowSize);
            EXPECT_EQ(d.mulLambdaAsLS, before.mulLambdaAsLS);
            EXPECT_EQ(d.mdLambda, before.mdLambda);
            EXPECT_EQ(d.mfP, before.mfP);
            EXPECT_EQ(d.mfDistanceBetweenPoints, before.mfDistanceBetweenPoints);
            EXPECT_EQ(d.meEWMAType, before.meEWMAType);
        }
    }
    D d;
    // The setter takes a double and the field is a float, so the stored value is 0.1 rounded to
    // float. Comparing with the double 0.1 would fail.
    d.SetP(0.1);
    EXPECT_EQ(d.mfP, 0.1f);
    // Zero is a weight like any other and must be stored as 0, not taken for an unset lambda and
    // turned into -99.
    d.SetLambda(0.0);
    EXPECT_EQ(d.mdLambda, 0.0);
}

TEST(SpectralFilterDefines, TypeConversionsAndSpectralPositions)
{
    // The position in this list is the definition code and the entry is the model type. The two
    // numberings follow no common offset: code 0 is type 1, code 6 is type 0, and codes 16 and 17
    // are types 21 and 20. A number of one kind must therefore never be cast to the other.
    const std::vector<int> expected{1, 2, 7, 13, 11, 12, 0, 3, 6, 8, 9, 15, 16, 17, 18, 19, 21, 20, 14};
    for (int code = 0; code <= 18; ++code) {
        const auto eModel = D::ToModelType(static_cast<D::EFilterType>(code));
        EXPECT_EQ(static_cast<int>(eModel), expected[static_cast<std::size_t>(code)]);
        // Going back must give the code started from, which is possible only because no model type
        // occurs twice in the list.
        EXPECT_EQ(D::FromModelType(eModel), code);
    }
    for (const auto eNone :
         {SpectralModel::eWOSC, SpectralModel::eOSCW, SpectralModel::eChained, SpectralModel::eAsLSOther})
        EXPECT_FALSE(D::HasDefinitionCode(eNone));
    EXPECT_EQ(D::FromModelType(SpectralModel::eAsLSSmoothing), D::AsLSSmoothing);

    // The result is a number from 0 to 2 and not a yes or no, so a caller that tests it as a flag
    // would treat types with one position and types with two alike.
    const std::vector<std::pair<D::EFilterType, int>> positions{{D::OffsetCorrection, 1},
                                                                {D::PeakHeightNormalization, 1},
                                                                {D::LinearCorrection, 2},
                                                                {D::PeakAreaNormalization, 2},
                                                                {D::SNV, 0},
                                                                {D::AsLSCorrection, 0}};
    for (const auto& [eType, n] : positions)
        EXPECT_EQ(D(eType).UseSpectralIDArgument(), n) << eType;
}

TEST(FilterKinds, OneTableNumbersEveryKindForTheRegistryDefinitionsAndHosts)
{
    using M = SpectralModel;
    const auto& table = FilterKinds::Table();
    // The registry's defaults are the rows with a prototype, in row order.
    const auto& filters = SpectralFilterLoader::Instance().mFilters;
    // Counts along the registry's list while the loop runs over the table. It advances only on
    // rows with a prototype, so a row without one takes no place in the registry.
    std::size_t nDefaults = 0;
    for (const auto& kind : table)
        if (kind.mpfnPrototype) {
            // Stops the test before the list is read past its end when the table has more
            // prototypes than the registry has filters.
            ASSERT_LT(nDefaults, filters.size());
            EXPECT_EQ(filters[nDefaults]->GetFilterType(), kind.meModelType) << nDefaults;
            // The prototype function is also called directly, so a row that names one type and
            // builds another is caught even if the registry agrees with the table.
            EXPECT_EQ(kind.mpfnPrototype()->GetFilterType(), kind.meModelType) << nDefaults;
            ++nDefaults;
        }
    // Checked after the loop, because a table with too few prototypes would pass each comparison
    // above.
    EXPECT_EQ(nDefaults, 17u);
    // Every definition code once, read back through the definitions.
    std::set<int> codes;
    // A negative definition marks a kind that the definitions cannot name. For the others both
    // directions are checked, since a wrong entry could still look right when read one way.
    for (const auto& kind : table)
        if (kind.miDefinition >= 0) {
            codes.insert(kind.miDefinition);
            EXPECT_EQ(D::FromModelType(kind.meModelType), kind.miDefinition);
            EXPECT_EQ(D::ToModelType(static_cast<D::EFilterType>(kind.miDefinition)), kind.meModelType);
        } else {
            EXPECT_FALSE(D::HasDefinitionCode(kind.meModelType)) << kind.meModelType;
        }
    EXPECT_EQ(codes.size(), 19u);
    // 19 different codes, none negative, with 18 as the largest can only be 0 to 18 without a gap.
    EXPECT_EQ(*codes.rbegin(), 18);
    // The member kinds hosts give: KR_FilterMSC 0 .. KR_FilterRowCenter 7,
    // plug-ins 11; every other number is no member.
    const std::vector<std::pair<int, M::EFilterType>> members{
        {0, M::eMSC},           {1, M::eOSC},  {2, M::eSNV},       {3, M::eWCS},    {4, M::eDerivative},
        {5, M::eSavitzkyGolay}, {6, M::eEWMA}, {7, M::eRowCenter}, {11, M::ePlugin}};
    for (const auto& [iMember, eType] : members)
        EXPECT_EQ(FilterKinds::ModelTypeOfMember(iMember), eType) << iMember;
    // eChained is the answer for a number that is no member, so callers must test for it before
    // using the type. The numbers 8 to 10 lie in the gap between the members 7 and 11, and -1 and
    // 12 lie just outside both ends.
    for (const int iNone : {-1, 8, 9, 10, 12})
        EXPECT_EQ(FilterKinds::ModelTypeOfMember(iNone), M::eChained) << iNone;
}

TEST(SpectralFilterDefines, TransformNamesFromTheRegistry)
{
    // A plug-in definition has the same fixed name in each of the three forms, unlike SNV below,
    // whose long and short names differ.
    for (const auto eName : {SpectralModel::eLongName, SpectralModel::eShortName, SpectralModel::eAbbreviation})
        EXPECT_EQ(D::GetTransformName(D::Plugin, eName), "Plugin");
    EXPECT_EQ(D::GetTransformName(D::SNV, SpectralModel::eShortName), "SNV");
    EXPECT_EQ(D::GetTransformName(D::SNV, SpectralModel::eLongName), "Standard normal variate");
    // Time-series wavelet filters have no prototype in the registry.
    EXPECT_EQ(D::GetTransformName(D::WCTS, SpectralModel::eLongName), "");
}

TEST(SpectralFilterLoader, DefaultsInTheirFixedOrder)
{
    auto& loader = SpectralFilterLoader::Instance();
    // The model types by position. The order matters because GetFilterIndex hands out positions in
    // this list, so a filter inserted in the middle shifts the index of those after it.
    const std::vector<int> types{7, 2, 1, 11, 13, 12, 3, 6, 0, 15, 18, 19, 19, 20, 21, 16, 17};
    // Asserted, since the loop below uses the expected count to index the registry's list.
    ASSERT_EQ(loader.mFilters.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(static_cast<int>(loader.mFilters[i]->GetFilterType()), types[i]) << i;
        // The registry's filters belong to no project.
        EXPECT_FALSE(loader.mFilters[i]->GetProject());
    }
    // Pairs of model type and expected position, -1 for a type the registry does not hold. Type 19
    // stands at positions 11 and 12, and the lookup gives the first of them.
    const std::vector<std::pair<int, int>> indexes{{7, 0}, {19, 11}, {22, -1}, {18, 10}, {17, 16}, {14, -1}, {10, -1}};
    for (const auto& [type, index] : indexes) {
        EXPECT_EQ(loader.GetFilterIndex(static_cast<SpectralModel::EFilterType>(type), ""), index) << type;
        // For these types the name plays no part: the result is the same with an empty name and
        // with one that matches nothing.
        EXPECT_EQ(loader.GetFilterIndex(static_cast<SpectralModel::EFilterType>(type), "any name"), index) << type;
    }
    // The wavelet and OSC prototypes are the filters themselves, unbound and empty.
    const std::vector<std::string> names{"Wavelet Compression", "Wavelet denoise spectral", "OSC"};
    // Positions 6, 7 and 8 hold the types 3, 6 and 0 in the list above; the name for position i is
    // therefore entry i - 6.
    for (const int i : {6, 7, 8}) {
        const auto& filter = *loader.mFilters[static_cast<std::size_t>(i)];
        EXPECT_TRUE(dynamic_cast<const WCSModel*>(&filter) || dynamic_cast<const WDSModel*>(&filter) ||
                    dynamic_cast<const OSCModel*>(&filter))
            << i;
        EXPECT_EQ(filter.GetTransformName(SpectralModel::eLongName), names[static_cast<std::size_t>(i - 6)]);
    }
    EXPECT_EQ(loader.mFilters[8]->GetMinNumObservations(), 5);
    EXPECT_EQ(loader.mFilters[6]->GetTransformName(SpectralModel::eShortName), "WCS");
}

TEST(SpectralFilterLoader, ClearRefillAndFolders)
{
    auto& loader = SpectralFilterLoader::Instance();
    // Kept as a string of its own, to compare with after the null call, which must leave the
    // folder as it was.
    const std::string folder = loader.GetCPluginPath();
    loader.SetCPluginPath(nullptr);
    EXPECT_EQ(loader.GetCPluginPath(), folder);
    loader.Clear();
    // Read through the reference already held, because calling Instance again would fill the list
    // before it could be seen empty.
    EXPECT_TRUE(loader.mFilters.empty());
    // Instance fills an empty list again, and does so in the same object: the reference taken
    // before Clear is still used below.
    EXPECT_EQ(SpectralFilterLoader::Instance().mFilters.size(), 17u);
    // A missing folder is ignored without a message; a filled list stays as it is.
    EXPECT_NO_THROW(SpectralFilterLoader::InitInstance("/nonexistent/plugin/folder"));
    // The folder is recorded even though it does not exist.
    EXPECT_EQ(loader.GetCPluginPath(), "/nonexistent/plugin/folder");
    // A second start with a filled list must not append the defaults again, which would give 34
    // filters.
    EXPECT_EQ(SpectralFilterLoader::InitInstance("/nonexistent/plugin/folder").mFilters.size(), 17u);
    EXPECT_EQ(loader.GetFilterIndex(SpectralModel::eSNV, ""), 2);
}

TEST(FilterOptions, RefusedSettingsNameTheFilter)
{
    const std::string snv = "This function cannot be used for SNV filters.";
    FilterOptions options(D::SNV);
    // The calls share one options object by reference, so a setting that slipped through would
    // stay visible in the checks after the loop. SetLambda appears twice because the double and
    // the 64-bit integer forms are separate overloads.
    const std::vector<std::function<void()>> refused{
        [&] { options.SetDerivativeOrder(D::Second); }, [&] { options.SetPolynomialOrder(P::Cubic); },
        [&] { options.SetSubModelPoints(7); }, [&] { options.SetDistanceBetweenPoints(2.0f); },
        [&] { options.SetLambda(0.5); }, [&] { options.SetLambda(std::uint64_t{5}); }, [&] { options.SetP(0.5); },
        [&] { options.SetEWMAType(ControlChartEnum::Filter); }, [&] { options.SetPluginName("x"); },
        [&] { options.SetDecimationNumber(2, PreprocessDataSelection()); },
        // The OSC and wavelet operations.
        [&] { options.SetNumComponents(2, nullptr); }, [&] { options.SetDetrend(Wavelet::DetrendNone); },
        [&] { options.SetWaveletFunction(Wavelet::Symmlet, 2); }, [&] { options.SetIsCoefficientsByDetails(true); },
        [&] { options.SetIsBestBasis(true); }, [&] { options.SetTargetVariable(1, PreprocessDataSelection()); },
        [&] { options.GetRemainingSS(nullptr); }, [&] { options.GetAngle(nullptr); },
        [&] { options.GetEigenvalue(nullptr); }, [&] { options.SetNumCoefficients(4); },
        [&] { options.GetAvailableCoefficients(); }, [&] { options.SetSelectedDetails({1}); },
        [&] { options.GetDetailLevelEnergy(1); }, [&] { options.GetDetailLevelSize(1); },
        [&] { options.GetRetainedEnergy(); }, [&] { options.GetNumDetailLevels(); }};
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(Refusal(refused[i]), snv) << i;
    // The refusal has to come before any change: the list above tried true for the best basis and
    // 7 for the sub-model points, and both still have their starting values.
    EXPECT_FALSE(options.mWaveletOptions.GetIsBestBasis());
    EXPECT_EQ(options.miSubModelPoints, 15);
    // The definition's own setters stay.
    options.SetWindowSize(3);
    // SetLambdaAsLS is accepted on the very object whose integer SetLambda was refused. The
    // refusal belongs to the options' own operations and not to the field behind them.
    options.SetLambdaAsLS(50);
    EXPECT_EQ(options.miWindowSize, 3);
    EXPECT_EQ(options.mulLambdaAsLS, 50u);

    FilterOptions plugin(D::Plugin);
    // The message names a plug-in by its own name and not by the general word "Plugin", so the
    // name has to be in place before the refused call.
    plugin.mstrPluginName = "My plug-in";
    EXPECT_EQ(Refusal([&] { plugin.SetP(0.5); }), "This function cannot be used for My plug-in filters.");
    WCTSFilterOptions wcts;
    EXPECT_EQ(Refusal([&] { wcts.SetDecimationNumber(2, PreprocessDataSelection()); }),
              "This function cannot be used for WCTS filters.");
    OSCFilterOptions osc;
    // 5 is a count the settings record accepts, so this refusal comes from the filter type and not
    // from the value.
    EXPECT_EQ(Refusal([&] { osc.SetSubModelPoints(5); }), "This function cannot be used for OSC filters.");
    // OSC options refuse the wavelet operations, wavelet options the OSC ones.
    EXPECT_EQ(Refusal([&] { osc.SetIsBestBasis(true); }), "This function cannot be used for OSC filters.");
    // Reading is refused as well as setting, so a caller cannot mistake a default number for a
    // real wavelet figure.
    EXPECT_EQ(Refusal([&] { osc.GetNumDetailLevels(); }), "This function cannot be used for OSC filters.");
    WaveletFilterOptions wcs(D::WCS);
    EXPECT_EQ(Refusal([&] { wcs.SetNumComponents(1, nullptr); }), "This function cannot be used for WCS filters.");
    EXPECT_EQ(Refusal([&] { wcs.GetEigenvalue(nullptr); }), "This function cannot be used for WCS filters.");
    EXPECT_EQ(Refusal([&] { wcs.SetTargetVariable(1, PreprocessDataSelection()); }),
              "This function cannot be used for WCS filters.");
    // Without a fitted filter the OSC figures are refused, not read from nothing.
    EXPECT_EQ(Refusal([&] { osc.GetRemainingSS(nullptr); }), "The OSC filter has no components.");
    // The message is about the count, so the null second argument is not what stops this call.
    EXPECT_EQ(Refusal([&] { osc.SetNumComponents(0, nullptr); }), "The number of components must be 1 or more.");
}

TEST(FilterOptions, DecimationPowersOfTwoBelowHalfTheRows)
{
    const std::string refusal =
        "The decimation number must be a power of 2 and less than the number of observations / 2.";
    // Two selections, because the limit depends on the number of rows: 300 rows put it at 150 and
    // 4 rows at 2.
    PreprocessDataSelection rows300, rows4;
    rows300.Allocate(1, 0, 300);
    rows4.Allocate(1, 0, 4);
    struct Case
    {
        int n;
        const PreprocessDataSelection* selection;
        bool accepted;
    };
    // With 300 rows 128 is below 150 and passes, while 256 is a power of 2 but too large. With 4
    // rows 2 fails because it must be less than 2, not equal to it. Zero needs a check of its own,
    // as the usual bit test n & (n - 1) also gives 0 for it. The last number is 2^30 + 1: doubled,
    // it no longer fits a 32-bit int, so a limit tested as 2 * n could wrap to a negative number
    // and seem small enough.
    const std::vector<Case> cases{{1, &rows300, true},          {2, &rows300, true},    {128, &rows300, true},
                                  {3, &rows300, false},         {256, &rows300, false}, {0, &rows300, false},
                                  {-4, &rows300, false},        {1, &rows4, true},      {2, &rows4, false},
                                  {0x40000001, &rows300, false}};
    for (const auto& c : cases) {
        WDTSFilterOptions options;
        // 9 is no power of 2 and so matches none of the accepted numbers. Finding it afterwards
        // shows that a refused call wrote nothing.
        options.miDecimationNumber = 9;
        EXPECT_EQ(Refusal([&] { options.SetDecimationNumber(c.n, *c.selection); }), c.accepted ? "" : refusal) << c.n;
        EXPECT_EQ(options.miDecimationNumber, c.accepted ? c.n : 9) << c.n;
    }
}
