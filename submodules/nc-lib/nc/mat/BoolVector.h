// BoolVector: per-item flags; an NCIntegralVector<bool, false> with a stream
// header of its own.
#pragma once

#include "nc/mat/IntegralVector.h"

class BoolVector : public NCIntegralVector<bool, false>
{
    // Stream record "BoolVector" version 3: header, the complete "NCIV"
    // record of the base, then an empty directory.
    DV_USTREAMABLE_DECLARE(NCIntegralVector<bool, false>)

public:
    BoolVector() = default;
    explicit BoolVector(int n, bool value = false) : NCIntegralVector<bool, false>(n, value) {}
    BoolVector(std::initializer_list<bool> values) : NCIntegralVector<bool, false>(values) {}
    BoolVector(const BoolVector& o) : UStreamBase(), NCIntegralVector<bool, false>(o) {}
    BoolVector& operator=(const BoolVector& o)
    {
        NCIntegralVector<bool, false>::operator=(o);
        return *this;
    }
    ~BoolVector() override = default;
};
