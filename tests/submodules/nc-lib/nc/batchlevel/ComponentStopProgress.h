// A progress whose user asks to stop once the iterations of the first model
// component begin (they set a range that runs down to 0): from then on for
// good, or for the next check only.
#pragma once

#include <memory>
#include <string>

#include "nc/util/ncprogr.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"

namespace BatchLevelTest
{
class ComponentStopProgress
{
public:
    explicit ComponentStopProgress(bool bForGood)
        : mPrevious(NCProgressFactory::SetFactory(
              [](const std::string&, float, float, bool, bool, bool,
                 const std::string&) -> NCProgressFactory::ProgressPtr { return std::make_unique<Impl>(); }))
    {
        sbForGood = bForGood;
        sbArmed = false;
        siStops = 0;
    }
    ~ComponentStopProgress() { NCProgressFactory::SetFactory(mPrevious); }
    ComponentStopProgress(const ComponentStopProgress&) = delete;
    ComponentStopProgress& operator=(const ComponentStopProgress&) = delete;

    // How many checks were answered with a stop.
    static int Stops() { return siStops; }

private:
    struct Impl : QuietProgress
    {
        void SetRange(float fMin, float fMax) override
        {
            if (fMax == 0.0f && fMin != 0.0f && siStops == 0)
                sbArmed = true;
        }
        bool IsBreakPressed() override { return Stop(); }
        bool SetValue(float) override { return !Stop(); }
    };
    static bool Stop()
    {
        if (!sbArmed)
            return false;
        ++siStops;
        sbArmed = sbForGood;
        return true;
    }

    static inline bool sbForGood = false;
    static inline bool sbArmed = false;
    static inline int siStops = 0;
    NCProgressFactory::FactoryFunction mPrevious;
};
} // namespace BatchLevelTest
