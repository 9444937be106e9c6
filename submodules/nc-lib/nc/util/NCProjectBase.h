// The abstract project interface. The general message signal passes a
// project by reference to its slots.
#pragma once

class NCProjectBase
{
public:
    virtual ~NCProjectBase() = 0;

protected:
    NCProjectBase() = default;
    NCProjectBase(const NCProjectBase&) = default;
    NCProjectBase& operator=(const NCProjectBase&) = default;
};

inline NCProjectBase::~NCProjectBase() = default;
