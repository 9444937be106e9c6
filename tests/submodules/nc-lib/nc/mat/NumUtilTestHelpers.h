// Helpers shared by the numeric-utility tests: float vectors from lists and
// the tagged-block reference files under tests/data/numutil.
#pragma once

#include "nc/mat/DataVector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace numutil_test
{
inline NCDataVector<float> FV(const std::vector<double>& v)
{
    NCDataVector<float> d(static_cast<int>(v.size()), 0.0f);
    for (std::size_t i = 0; i < v.size(); ++i)
        d(static_cast<int>(i) + 1, static_cast<float>(v[i]));
    return d;
}

inline void ExpectVec(const NCDataVector<float>& v, const std::vector<double>& expected, double tol = 1e-6)
{
    ASSERT_EQ(v.Size(), static_cast<int>(expected.size()));
    for (int i = 1; i <= v.Size(); ++i)
        EXPECT_NEAR(v[i], expected[static_cast<std::size_t>(i - 1)], tol) << "element " << i;
}

// One block of a reference file: the numbers on its header line and, per
// tag, the numbers of the tagged lines that follow.
struct Block
{
    std::vector<double> header;
    std::map<std::string, std::vector<double>> data;
};

// Reads tests/data/numutil/<file>; a line starting with blockTag opens a block.
inline std::vector<Block> LoadBlocks(const std::string& file, const std::string& blockTag)
{
    std::string strPath = KR_TEST_DATA_DIR;
    strPath += "/numutil/" + file;
    std::ifstream in(strPath);
    std::vector<Block> blocks;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag.empty())
            continue;
        std::vector<double>* target = nullptr;
        if (tag == blockTag) {
            blocks.emplace_back();
            target = &blocks.back().header;
        } else if (!blocks.empty())
            target = &blocks.back().data[tag];
        else
            continue;
        double v = 0;
        while (ls >> v)
            target->push_back(v);
    }
    return blocks;
}
} // namespace numutil_test
