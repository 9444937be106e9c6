// Helpers shared by the dataset tests.
#pragma once

#include <type_traits>
#include <vector>

// The values of a 1-based library vector as a standard vector, for comparisons.
template <class V>
auto ToStd(const V& v)
{
    std::vector<std::remove_cv_t<std::remove_reference_t<decltype(v[1])>>> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
