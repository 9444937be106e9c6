// Reading the reference files of the model tests (tests/data/model): lines of
// a tag followed by numbers.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

namespace ModelTestData
{
using Row = std::vector<double>;

inline std::string Path(const std::string& name)
{
    return (std::filesystem::path(KR_TEST_DATA_DIR) / "model" / name).string();
}

// Every line as (tag, numbers), in file order.
inline std::vector<std::pair<std::string, Row>> ReadLines(const std::string& name)
{
    std::vector<std::pair<std::string, Row>> lines;
    std::ifstream in(Path(name));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        if (!(ls >> tag))
            continue;
        Row r;
        double v = 0;
        while (ls >> v)
            r.push_back(v);
        lines.emplace_back(tag, r);
    }
    return lines;
}

// The lines of each tag, in file order.
inline std::map<std::string, std::vector<Row>> ReadTagged(const std::string& name)
{
    std::map<std::string, std::vector<Row>> m;
    for (auto& l : ReadLines(name))
        m[l.first].push_back(l.second);
    return m;
}

inline NCDataVector<float> ToVector(const Row& r)
{
    NCDataVector<float> v(static_cast<int>(r.size()));
    for (size_t i = 0; i < r.size(); ++i)
        v(static_cast<int>(i) + 1, static_cast<float>(r[i]));
    return v;
}

inline NCDataMatrix<float> ToMatrix(const std::vector<Row>& rows)
{
    const int n = static_cast<int>(rows.size());
    const int k = n ? static_cast<int>(rows[0].size()) : 0;
    NCDataMatrix<float> m(n, k);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            m(i, j, static_cast<float>(rows[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]));
    return m;
}
// The centred reference sets of gen_pls_sets_sklearn.py (linnerud with three
// responses, diabetes) and gen_pls_yarn.R, with the components they hold.
struct ReferenceSet
{
    const char* file;
    int A;
};
inline const std::vector<ReferenceSet>& ReferenceSets()
{
    static const std::vector<ReferenceSet> sets{{"pls_linnerud.txt", 2}, {"pls_diabetes.txt", 3}, {"pls_yarn.txt", 3}};
    return sets;
}
} // namespace ModelTestData
