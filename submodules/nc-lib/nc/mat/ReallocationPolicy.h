// Growth rule shared by the integral vectors, the float vectors and the
// matrix row arrays.
#pragma once

class ReallocationPolicy
{
public:
    // Largest step by which a capacity grows once it has reached this size.
    static const int iMaxAdd = 3000;

    // Capacity to use when iRequested cells are needed and iCurrent exist:
    // never shrinks; at least 4 when growing from nothing; doubles up to 2999
    // cells and adds iMaxAdd from 3000 on; never less than iRequested.
    static int GetNewSize(int iCurrent, int iRequested);
};
