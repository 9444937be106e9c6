// A wavelet calculator that finds no coefficients either throws or, when
// made not to, warns the user and keeps no results.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

namespace
{
const char* const kNoCoefficients = "Could not calculate wavelet coefficients for the selected data.\nCheck your "
                                    "selected data and make sure that no variable contains missing values only.";

// Keeps every information with its caption.
class InformRecorder : public MuteUserComm
{
public:
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        const std::locale& loc = Locales::GetInvariantLocale();
        informs.push_back(caption.GetMessages().ToString(loc) + "|" + message.GetMessages().ToString(loc));
    }
    std::vector<std::string> informs;
};

// A spectrum per row; row 2 holds missing values only unless asked for whole.
NCDataMatrix<float> SpectraWithEmptyRow(bool bWhole = false)
{
    NCDataMatrix<float> m(5, 8);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 8; ++j)
            m(i, j, i == 2 && !bWhole ? -99.0f : static_cast<float>(std::sin(0.4 * j * i) + 0.2 * j));
    return m;
}

struct Kind
{
    const char* name;
    bool byDetails;
};
} // namespace

TEST(WaveletCalcWarning, NoCoefficientsThrowsOrWarnsByTheFlag)
{
    for (const Kind kind : {Kind{"variance", false}, Kind{"details", true}}) {
        SCOPED_TRACE(kind.name);
        WaveletOptions o;
        o.SetIsCoefficientsByDetails(kind.byDetails);
        auto make = [&](bool bThrow) -> std::unique_ptr<WaveletCalcBase> {
            if (kind.byDetails)
                return std::make_unique<WaveletDetailsFilterCalc>(o, SpectralModel::eWCS, SpectraWithEmptyRow(),
                                                                  NCDataMatrix<float>(), bThrow);
            return std::make_unique<WaveletVarianceFilterCalc>(o, SpectralModel::eWCS, SpectraWithEmptyRow(),
                                                               NCDataMatrix<float>(), 3, bThrow);
        };

        InformRecorder* pSink = nullptr;
        UserCommSwitcher<InformRecorder> sink;
        pSink = dynamic_cast<InformRecorder*>(UserComm::GetUserComm());
        ASSERT_NE(pSink, nullptr);

        // Made to throw (as every caller in the library makes them): the
        // error carries the text and nobody is told.
        const auto pThrowing = make(true);
        EXPECT_TRUE(pThrowing->GetThrowOnError());
        try {
            pThrowing->DoCalculations();
            ADD_FAILURE() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(Locales::GetInvariantLocale()), kNoCoefficients);
        }
        EXPECT_TRUE(pSink->informs.empty());

        // Made to warn: the same text as information under "Filter warning",
        // no error, and no results.
        const auto pWarning = make(false);
        EXPECT_FALSE(pWarning->GetThrowOnError());
        EXPECT_NO_THROW(pWarning->DoCalculations());
        EXPECT_EQ(pSink->informs, (std::vector<std::string>{std::string("Filter warning|") + kNoCoefficients}));
        EXPECT_EQ(pWarning->GetSelectedWCIndex(), nullptr);
        EXPECT_EQ(pWarning->GetRetainedVariance(), 0.0);
    }
}

TEST(WaveletCalcWarning, CalculatorsThrowUnlessToldOtherwise)
{
    WaveletOptions o;
    const WaveletVarianceFilterCalc variance(o, SpectralModel::eWCS, SpectraWithEmptyRow(), NCDataMatrix<float>(), -1);
    const WaveletDetailsFilterCalc details(o, SpectralModel::eWCS, SpectraWithEmptyRow(), NCDataMatrix<float>());
    EXPECT_TRUE(variance.GetThrowOnError());
    EXPECT_TRUE(details.GetThrowOnError());
}

TEST(WaveletCalcWarning, NoCoefficientsDropsTheSelectionOfAnEarlierCalculation)
{
    InformRecorder* pSink = nullptr;
    UserCommSwitcher<InformRecorder> sink;
    pSink = dynamic_cast<InformRecorder*>(UserComm::GetUserComm());
    ASSERT_NE(pSink, nullptr);
    WaveletOptions o;

    WaveletVarianceCalc variance(&o, SpectralModel::eWCS, 3, false);
    variance.DoCalculations(SpectraWithEmptyRow(true), NCDataMatrix<float>());
    variance.CalcBaseCompress();
    ASSERT_NE(variance.GetSelectedWCIndex(), nullptr);
    ASSERT_GT(variance.GetRetainedVariance(), 0.0);
    variance.DoCalculations(SpectraWithEmptyRow(), NCDataMatrix<float>());
    EXPECT_EQ(variance.GetSelectedWCIndex(), nullptr);
    EXPECT_EQ(variance.GetRetainedVariance(), 0.0);
    EXPECT_EQ(variance.GetNumAvailableCoefficients(), 0);

    o.SetIsCoefficientsByDetails(true);
    WaveletDetailsCalc details(&o, SpectralModel::eWCS, false);
    details.DoCalculations(SpectraWithEmptyRow(true), NCDataMatrix<float>());
    const std::vector<int> levels{1, 2};
    details.SetSelectedDetails(&levels);
    details.CalcBaseCompress();
    ASSERT_NE(details.GetSelectedWCIndex(), nullptr);
    ASSERT_GT(details.GetRetainedVariance(), 0.0);
    details.DoCalculations(SpectraWithEmptyRow(), NCDataMatrix<float>());
    EXPECT_EQ(details.GetSelectedWCIndex(), nullptr);
    EXPECT_EQ(details.GetRetainedVariance(), 0.0);
    EXPECT_EQ(details.GetEnergy(), nullptr);
    EXPECT_EQ(pSink->informs.size(), 2u) << "each failure is told once";
}
