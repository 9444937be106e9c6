// A progress implementation that shows nothing and never asks to stop;
// tests derive from it to record or cancel.
#pragma once

#include <string>

#include "nc/util/ncprogr.h"

struct QuietProgress : NCProgressImpl
{
    bool IsBreakPressed() override { return false; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
};
