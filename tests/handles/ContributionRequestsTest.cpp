// The conversion of contribution arguments: weights by API value and the
// per-component weight lists of multi-weight requests, each case with the
// code or text it must end with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handles/KRContributionRequests.h"
#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "nc/model/ModelInfo.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"

namespace
{
using W = WeightTypeE;

ModelInfo Info(int eType, int A, int Ao)
{
    ModelInfo info;
    info.meModelType = static_cast<std::uint16_t>(eType);
    info.miNumPredictiveComponents = A;
    info.miNumXOrthogonal = Ao;
    return info;
}

// The outcome of a request: the weights and components, or the code (8,
// 43; 1 for an NCError) and its text.
struct Outcome
{
    std::vector<W::WeightType> weights;
    std::list<int> components;
    int iCode = 0;
    std::string strText;
};

Outcome Request(const ModelInfo& info, const std::vector<int>* pWeights, const std::vector<int>* pComponents)
{
    KRIntVector w(0), c(0);
    if (pWeights)
        w.mValues = *pWeights;
    if (pComponents)
        c.mValues = *pComponents;
    KR_IntVector hw = ToOpaque<KR_IntVector>(&w), hc = ToOpaque<KR_IntVector>(&c);
    Outcome out;
    try {
        out.weights =
            GetScoreMultiWeightType(pWeights ? &hw : nullptr, info, pComponents ? &hc : nullptr, out.components);
    } catch (const KRErrorException& e) {
        out.iCode = e.GetErrorCode();
        out.strText = e.GetInvariantText();
    } catch (const NCError& e) {
        out.iCode = 1;
        out.strText = e.GetInvariantText();
    }
    return out;
}

TEST(ContributionRequests, WeightValuesMapToWeights)
{
    const W::WeightType expected[] = {W::Normalized, W::Raw,        W::P,   W::WStar, W::RXCum, W::RYCum,
                                      W::CoeffCS,    W::CoeffCSRaw, W::VIP, W::WStar, W::P,     W::Po};
    for (int v = 0; v <= 11; ++v)
        EXPECT_EQ(GetWeightTypeValue(v), expected[v]) << v;
    for (const int v : {-1, 12, 1 << 30}) {
        try {
            GetWeightTypeValue(v);
            ADD_FAILURE() << v;
        } catch (const KRErrorException& e) {
            EXPECT_EQ(e.GetErrorCode(), 8);
            EXPECT_EQ(e.GetInvariantText(), "Invalid value in eWeightType.");
        }
    }
}

TEST(ContributionRequests, MultiWeightListsPairWeightsWithComponents)
{
    const ModelInfo pca = Info(ModelTypeE::PCA_X, 3, 0), pls = Info(ModelTypeE::PLS, 3, 0),
                    opls = Info(ModelTypeE::OPLS, 2, 2), none = Info(ModelTypeE::PLS, 0, 0);
    struct Case
    {
        const char* szWhat;
        const ModelInfo& info;
        std::vector<int> weights, components;
        bool bNoWeights, bNoComponents;
        std::vector<W::WeightType> expectWeights;
        std::list<int> expectComponents;
        int iCode;
        const char* szText;
    };
    const std::vector<Case> cases = {
        {"p, w* paired", pls, {2, 3}, {1, 2}, false, false, {W::P, W::WStar}, {1, 2}, 0, ""},
        {"extra components ignored", pls, {8}, {3, 1}, false, false, {W::VIP}, {3}, 0, ""},
        {"w* for the rest", pls, {2, 9}, {1, 2, 3}, false, false, {W::P, W::WStar, W::WStar}, {1, 2, 3}, 0, ""},
        {"p for all without components", pls, {10}, {}, false, true, {W::P, W::P, W::P}, {1, 2, 3}, 0, ""},
        {"p for the listed", pls, {10}, {2, 3}, false, false, {W::P, W::P}, {2, 3}, 0, ""},
        {"OPLS: p and po for all", opls, {10}, {2}, false, false, {W::P, W::P, W::Po, W::Po}, {1, 2, 1, 2}, 0, ""},
        {"po on OPLS", opls, {11, 2}, {2, 1}, false, false, {W::Po, W::P}, {2, 1}, 0, ""},
        {"no weights", pls, {}, {1}, true, false, {}, {}, 0, ""},
        {"too few components",
         pls,
         {2, 3},
         {1},
         false,
         false,
         {},
         {},
         1,
         "Not all components are specified for the weights"},
        {"no component vector",
         pls,
         {4},
         {},
         false,
         true,
         {},
         {},
         1,
         "Not all components are specified for the weights"},
        {"component out of range", pls, {2}, {4}, false, false, {}, {}, 1, "Invalid component for contribution"},
        {"po beyond Ao", opls, {11}, {3}, false, false, {}, {}, 1, "Invalid component for contribution"},
        {"po on PLS", pls, {11}, {1}, false, false, {}, {}, 1, "Po weights are only allowed on OPLS models."},
        {"w* on PCA",
         pca,
         {9},
         {1},
         false,
         false,
         {},
         {},
         1,
         "For ScoresMultiWeight on a PCA model eWeightType must be P."},
        // Normalized and CoeffCSRaw add a weight without a component; the
        // result table refuses the unequal counts.
        {"Normalized names no component", pls, {0}, {1}, false, false, {W::Normalized}, {}, 0, ""},
        {"CoeffCSRaw names no component", pls, {7, 2}, {1}, false, false, {W::CoeffCSRaw, W::P}, {1}, 0, ""},
        {"the cursor stays", pls, {2, 0, 3}, {3, 1}, false, false, {W::P, W::Normalized, W::WStar}, {3, 1}, 0, ""},
        {"CoeffCSRaw without a component vector", pls, {7}, {}, false, true, {W::CoeffCSRaw}, {}, 0, ""},
        {"no components in the model, Normalized",
         none,
         {0},
         {},
         false,
         false,
         {},
         {},
         43,
         "The model doesn't have any valid components."},
        {"Raw", pls, {1}, {1}, false, false, {}, {}, 8, "Invalid value in eWeightType."},
        {"out of range", pls, {12}, {1}, false, false, {}, {}, 8, "Invalid value in eWeightType."},
        {"no components in the model",
         none,
         {2},
         {1},
         false,
         false,
         {},
         {},
         43,
         "The model doesn't have any valid components."},
    };
    for (const Case& c : cases) {
        const Outcome out =
            Request(c.info, c.bNoWeights ? nullptr : &c.weights, c.bNoComponents ? nullptr : &c.components);
        EXPECT_EQ(out.iCode, c.iCode) << c.szWhat;
        EXPECT_EQ(out.strText, c.szText) << c.szWhat;
        if (c.iCode == 0) {
            EXPECT_EQ(out.weights, c.expectWeights) << c.szWhat;
            EXPECT_EQ(out.components, c.expectComponents) << c.szWhat;
        }
    }
}
} // namespace
