// Helpers of the clustering, spectra and histogram tests: the reference
// files written by tests/fixtures/cluster/gen_cluster_reference.py, an
// in-memory stream source and tree helpers.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/cluster/DendroGramNode.h"
#include "utl/DvStreamSource.h"

namespace ClusterTest
{
using Rows = std::vector<std::vector<double>>;

// Exactly n threads for one scope (the OpenMP runtime may not shrink a
// team); restores the threading switch.
struct Threads
{
    int miSaved = NCMultiThreading::ThreadingControl::GetNumberOfProcessors();
    bool mbOn = NCMultiThreading::ThreadingControl::IsThreadingOn();
    int miDynamic = omp_get_dynamic();
    explicit Threads(int n)
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(n);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(true);
        omp_set_dynamic(0);
    }
    ~Threads()
    {
        NCMultiThreading::ThreadingControl::SetNumberOfProcessors(miSaved);
        NCMultiThreading::ThreadingControl::SetThreadingIsOn(mbOn);
        omp_set_dynamic(miDynamic);
    }
};

// One join of a clustering: the two cluster numbers and the bits of the
// height.
struct Join
{
    int miFirst;
    int miSecond;
    std::uint32_t mnHeightBits;
    bool operator==(const Join& o) const = default;
};

// Every join of a clustering of the rows of rData, in order.
inline std::vector<Join> Joins(const NCDataMatrix<float>& rData, DendroGram::ClusterDistanceCalculator& rCalculator)
{
    rCalculator.Init(rData, nullptr);
    std::vector<Join> joins;
    for (int k = 1; k < rData.SizeRows(); ++k) {
        int a = 0, b = 0;
        const float h = rCalculator.FindNearestAndMerge(a, b);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &h, sizeof bits);
        joins.push_back({a, b, bits});
    }
    return joins;
}

inline std::string DataPath(const std::string& strFile)
{
    return std::string(KR_TEST_DATA_DIR) + "/cluster/" + strFile;
}

// Named matrices of one reference file.
inline std::map<std::string, Rows> Read(const std::string& strFile)
{
    std::map<std::string, Rows> result;
    std::ifstream in(DataPath(strFile));
    EXPECT_TRUE(in.good()) << strFile;
    std::string name;
    int rows = 0, cols = 0;
    while (in >> name >> rows >> cols) {
        Rows m(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
        for (auto& r : m)
            for (auto& v : r)
                in >> v;
        result.emplace(name, std::move(m));
    }
    return result;
}

// A 1 x n row (or n x 1 column) as a flat list.
inline std::vector<double> Flat(const Rows& m)
{
    std::vector<double> v;
    for (const auto& r : m)
        v.insert(v.end(), r.begin(), r.end());
    return v;
}

inline NCDataMatrix<float> ToMatrix(const Rows& m)
{
    const int n = static_cast<int>(m.size());
    const int k = n > 0 ? static_cast<int>(m[0].size()) : 0;
    NCDataMatrix<float> X(n, k, 0.0f);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, static_cast<float>(m[i - 1][j - 1]));
    return X;
}

inline NCDataVector<float> ToVector(const std::vector<double>& v)
{
    NCDataVector<float> x(static_cast<int>(v.size()), 0.0f);
    for (int i = 1; i <= x.Size(); ++i)
        x(i, static_cast<float>(v[i - 1]));
    return x;
}

// A tree released by Destroy.
struct TreeDeleter
{
    void operator()(DendroGram::DendroGramNode* p) const
    {
        if (p)
            p->Destroy();
    }
};
using Tree = std::unique_ptr<DendroGram::DendroGramNode, TreeDeleter>;

// The bytes of a whole streamed tree.
inline std::string StreamBytes(const DendroGram::DendroGramNode& rRoot)
{
    std::ostringstream os;
    os << rRoot;
    return os.str();
}

// Heights of every inner node.
inline std::vector<double> InnerHeights(const DendroGram::DendroGramNode& rRoot)
{
    std::vector<double> h;
    std::vector<const DendroGram::DendroGramNode*> stack{&rRoot};
    while (!stack.empty()) {
        const auto* p = stack.back();
        stack.pop_back();
        if (!p->IsLeaf()) {
            h.push_back(p->GetHeight());
            stack.push_back(p->GetLeft());
            stack.push_back(p->GetRight());
        }
    }
    std::sort(h.begin(), h.end());
    return h;
}

// Cluster number of each row (index 1..N) when the tree is cut at t: the
// maximal subtrees whose height is at most t.
inline std::vector<int> CutLabels(const DendroGram::DendroGramNode& rRoot, int iRows, double t)
{
    std::vector<int> labels(static_cast<std::size_t>(iRows) + 1, 0);
    int iNext = 0;
    std::vector<const DendroGram::DendroGramNode*> stack{&rRoot};
    while (!stack.empty()) {
        const auto* p = stack.back();
        stack.pop_back();
        if (p->IsLeaf() || p->GetHeight() <= t) {
            ++iNext;
            std::list<int> leaves;
            p->GetLeafs(leaves);
            for (int i : leaves)
                labels[i] = iNext;
        } else {
            stack.push_back(p->GetLeft());
            stack.push_back(p->GetRight());
        }
    }
    return labels;
}

// True when the two labellings (ours 1-based, theirs 0-based) make the same partition.
inline bool SamePartition(const std::vector<int>& ours, const std::vector<double>& theirs)
{
    std::map<int, int> forward;
    std::map<int, int> backward;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const int a = ours[i + 1];
        const int b = static_cast<int>(theirs[i]);
        auto [f, bf] = forward.emplace(a, b);
        auto [g, bg] = backward.emplace(b, a);
        if (f->second != b || g->second != a)
            return false;
    }
    return true;
}

// A stream source over strings in memory.
class StringStreamSource : public DvStreamSource
{
public:
    void DeleteSource(const std::string& strName) override { mStreams.erase(strName); }
    bool StreamExists(const std::string& strName) const override { return mStreams.count(strName) > 0; }
    std::unique_ptr<std::istream> GetIStream(const std::string& strName) override
    {
        auto it = mStreams.find(strName);
        if (it == mStreams.end())
            return nullptr;
        return std::make_unique<std::istringstream>(*it->second);
    }
    std::unique_ptr<std::iostream> GetIOStream(const std::string&) override { return nullptr; }
    bool CleanUp() override { return false; }
    std::unique_ptr<DvStreamSource> GetStreamSource(const std::string&) const override { return nullptr; }
    std::unique_ptr<std::iostream> GetTempIOStream(const std::string&) override { return nullptr; }
    std::unique_ptr<std::ostream> GetTempOStream(const std::string&) override { return nullptr; }
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        auto pText = std::make_shared<std::string>();
        mStreams[strName] = pText;
        return std::make_unique<Writer>(pText);
    }
    std::shared_ptr<std::set<std::string>> GetFileNames() const override
    {
        auto names = std::make_shared<std::set<std::string>>();
        for (const auto& [k, v] : mStreams)
            names->insert(k);
        return names;
    }
    std::string GetStreamFileName() const override { return {}; }
    std::string GetFilePath() const override { return {}; }
    bool IsReadOnly() const override { return false; }

    void Put(const std::string& strName, const std::string& strBytes)
    {
        mStreams[strName] = std::make_shared<std::string>(strBytes);
    }

private:
    // Copies its text into the shared string when destroyed.
    class Writer : public std::ostringstream
    {
    public:
        explicit Writer(std::shared_ptr<std::string> p) : std::ostringstream(std::ios::binary), mp(std::move(p)) {}
        ~Writer() override { *mp = str(); }

    private:
        std::shared_ptr<std::string> mp;
    };
    std::map<std::string, std::shared_ptr<std::string>> mStreams;
};
} // namespace ClusterTest
