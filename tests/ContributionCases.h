// The contribution references of tests/fixtures/contrib: one line per case,
// "case <name> <n> v1 .. vn", in tests/data/contrib/<file>.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::map<std::string, std::vector<double>> ReadContributionCases(const std::string& strFile)
{
    std::map<std::string, std::vector<double>> cases;
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "contrib" / strFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag, name;
        int n = 0;
        s >> tag >> name >> n;
        auto& v = cases[name];
        v.resize(static_cast<std::size_t>(n));
        for (double& x : v)
            s >> x;
    }
    return cases;
}
