/*
 * Builds ordered sets of unsigned indices, either a range or one value.
 */
#include "nc/mat/quadprog++/Array.h"

namespace quadprogpp
{

std::set<unsigned int> seq(unsigned int a, unsigned int b)
{
    std::set<unsigned int> s;
    // The wider counter lets the loop end when b is the largest unsigned int.
    for (unsigned long long i = a; i <= b; ++i)
        s.insert(static_cast<unsigned int>(i));
    return s;
}

std::set<unsigned int> singleton(unsigned int i)
{
    return std::set<unsigned int>{i};
}

} // namespace quadprogpp
