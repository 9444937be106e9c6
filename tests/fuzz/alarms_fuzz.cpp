// libFuzzer entry point for the online alarm limits: any bytes go through
// the stored-document reader, the checks in both modes and the three
// invariant-text readers (data vector, limit descriptor, column term). Each
// must answer or refuse cleanly; what reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "nc/online/AlarmsAndLimits.h"
#include "nc/online/DataVector.h"
#include "nc/online/LimitDescriptor.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

namespace
{
struct Names : DataVectorTranslator
{
    std::string Translate(const ColumnTerm& term) const override { return std::to_string(term.GetTermOrder()); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream in(text);
    AlarmsAndLimits::Limits limits;
    limits.Load(in);
    if (!limits.GetDocument().is_array())
        std::abort();
    const Names names;
    for (const bool bBatchEvolution : {false, true}) {
        const bool bQuiet = AlarmsAndLimits::Limits::IsValidLimits(limits.GetDocument(), false, names, bBatchEvolution);
        try {
            if (AlarmsAndLimits::Limits::IsValidLimits(limits.GetDocument(), true, names, bBatchEvolution) != bQuiet)
                std::abort();
        } catch (const Exception&) {
            if (bQuiet)
                std::abort();
        }
    }

    if (const DataVectorPtr p = DataVector::ParseInvariantString(text)) {
        try {
            const DataVectorPtr again = DataVector::ParseInvariantString(DataVector::ToInvariantString(p));
            if (!again || !(*again == *p))
                std::abort();
        } catch (const NCError&) {
            // A term read leniently that its writer refuses (a lag value 0
            // on a lag variable, say).
        }
        (void)p->GetName(names);
    }
    if (const LimitDescriptorPtr p = LimitDescriptor::ParseInvariantString(text)) {
        try {
            // A level beyond the float range reads as infinite, which JSON
            // cannot hold: such a descriptor writes without its level.
            const LimitDescriptorPtr again =
                LimitDescriptor::ParseInvariantString(LimitDescriptor::ToInvariantString(p));
            if (again && !(*again == *p))
                std::abort();
        } catch (const NCError&) {
        }
    }
    ColumnTerm term;
    if (OnlineUtilities::ParseInvariantString(text, term)) {
        try {
            ColumnTerm again;
            if (!OnlineUtilities::ParseInvariantString(OnlineUtilities::ToInvariantString(term), again) ||
                !(again == term))
                std::abort();
        } catch (const NCError&) {
        }
    }
    return 0;
}
