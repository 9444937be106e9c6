// Reading result tables and error texts in the result-accessor tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/results/ProjectData.h"
#include "utl/Exception.h"

namespace ProjectTest
{
// The text of the error a call raises, or "no error".
inline std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Why(std::locale::classic());
    }
    return "no error";
}

inline std::vector<std::string> RowNames(const ProjectData& table)
{
    std::vector<std::string> names;
    for (int i = 1; i <= table.mRowIDs.Size(); ++i)
        names.push_back(table.mRowIDs.GetName(i, 1));
    return names;
}

inline std::vector<std::string> ColumnNames(const ProjectData& table)
{
    std::vector<std::string> names;
    for (int j = 1; j <= table.mColumnIDs.Size(); ++j)
        names.push_back(table.mColumnIDs.GetName(j, 1));
    return names;
}

// Row i of the table's values.
inline std::vector<float> Row(const ProjectData& table, int i)
{
    std::vector<float> row;
    for (int j = 1; j <= table.mData.SizeColumns(); ++j)
        row.push_back(table.mData[i][j]);
    return row;
}

// The row equals the reference within rtol of the reference's largest
// magnitude, up to its sign when bSign.
inline void ExpectRow(const std::vector<float>& row, const std::vector<double>& ref, bool bSign, double rtol,
                      const std::string& what)
{
    ASSERT_EQ(row.size(), ref.size()) << what;
    double scale = 0.0, same = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        scale = std::max(scale, std::fabs(ref[i]));
        same += row[i] * ref[i];
    }
    const double sign = bSign && same < 0 ? -1.0 : 1.0;
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(row[i], sign * ref[i], rtol * scale) << what << " item " << i + 1;
}
} // namespace ProjectTest
