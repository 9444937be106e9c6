// libFuzzer entry point for the formula language: any bytes are evaluated
// as a formula on a dataset of a project in memory (plain rows, or the same
// rows as three batches with two phases), and read as a recipe (expanded,
// rewritten, its look-back estimated). Nothing may crash, leak or hang;
// errors are reported to a sink that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <boost/lexical_cast.hpp>

#include "../submodules/nc-lib/nc/genvar/GenVarTestSupport.h"
#include "nc/dataset/GenVarUtilities.h"

namespace
{
struct World
{
    World()
    {
        // The thread's sink from now on (the thread owns it).
        UserComm::SetUserComm(new MuteUserComm);
        std::vector<std::vector<float>> rows;
        for (int r = 1; r <= 12; ++r) {
            rows.emplace_back();
            for (int c = 1; c <= 3; ++c)
                rows.back().push_back((r * 7 + c * 3) % 5 == 0 ? -99.0f : static_cast<float>(r * c) - 5.5f);
        }
        mpDataSet = mpProject->AddDataSet(1, rows);
        mpProject->AddDataSet(2, rows);
        // A generated variable of v1 and v2 after the dataset's three.
        ids = mpDataSet->GetVarIDs();
        ids.resize(4);
        ids(4) = mpProject->AddVariable("g", "v1*v2");
        mpPlain = std::make_unique<DatasetVariableSource>(mpDataSet);
        // The same rows as batches beginning at rows 1, 5, 9, each of two phases.
        mpBatch = std::make_unique<GenVarTest::BatchSource>(mpDataSet, std::vector<int>{1, 5, 9},
                                                            std::vector<int>{1, 3, 5, 7, 9, 11},
                                                            std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, 2);
    }
    std::shared_ptr<GenVarTest::TestProject> mpProject = std::make_shared<GenVarTest::TestProject>();
    std::shared_ptr<NCDataSet> mpDataSet;
    NCIntegralVector<unsigned int, 0u> ids;
    std::unique_ptr<DatasetVariableSource> mpPlain;
    std::unique_ptr<GenVarTest::BatchSource> mpBatch;
};

// Formulas may ask for results as large as the memory the system gives
// (a range V[1:100000000], a hundred million bins): a number of seven or
// more digits, or with an exponent, is not evaluated, so that a run stays
// within the fuzzer's memory bound.
bool AsksForLargeSizes(const std::string& text)
{
    std::size_t nDigits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++nDigits >= 7)
                return true;
            continue;
        }
        if (nDigits > 0 && (c == 'e' || c == 'E'))
            return true;
        nDigits = 0;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!AsksForLargeSizes(text))
        for (VariableSource* source :
             {static_cast<VariableSource*>(world.mpPlain.get()), static_cast<VariableSource*>(world.mpBatch.get())})
            for (const bool quiet : {true, false}) {
                // An evaluation ends with the exception of a failed allocation
                // or of an integer literal beyond 64 bits, as it should.
                try {
                    DeleteGenVarMatrix(GenerateVariable(text.c_str(), *source, quiet));
                } catch (const std::bad_alloc&) {
                } catch (const boost::bad_lexical_cast&) {
                }
            }
    (void)GenVarUtilities::GetMaxLag(text.c_str());
    try {
        (void)GenVarUtilities::GetOriginalRecipe(text, world.ids);
        (void)GenVarUtilities::GetIndexInDatasetForRecipe(text, world.ids);
        (void)GenVarUtilities::GetExpandedVariableNames(*world.mpProject, text, world.ids,
                                                        world.mpProject->GetVariables());
        (void)GenVarUtilities::ExpandRecipe(text, world.ids, world.mpProject->GetVariables(), nullptr);
    } catch (const Exception&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    return 0;
}
