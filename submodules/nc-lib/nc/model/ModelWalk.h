// Shared pieces of the walks over the models and datasets of a project (not
// part of the public interface of the model utilities).
#pragma once

#include <memory>
#include <set>

#include "nc/model/ModelProject.h"

class ModelInfo;

namespace ModelUtilities::Walk
{
// The descriptor of model n, or null.
std::shared_ptr<const ModelInfo> Info(const ModelProject& rProject, int n);

// Calls f(model number) for the project's models in project order.
template <class F>
void ForEachModel(const ModelProject& rProject, F f)
{
    const int n = rProject.GetNumModels();
    for (int i = 1; i <= n; ++i)
        f(rProject.GetModelNumber(i));
}

// Calls f(dataset number) for the project's datasets in project order.
template <class F>
void ForEachDataset(const ModelProject& rProject, F f)
{
    const int n = rProject.GetNumDataSets();
    for (int i = 1; i <= n; ++i)
        f(rProject.GetDataSetNumber(i));
}

// The data type flags of a dataset's summary (0 without a summary), and its
// source identifier (the unknown identifier without one).
int DataType(const ModelProject& rProject, int iDataset);
unsigned int SourceID(const ModelProject& rProject, int iDataset);

[[noreturn]] void ThrowModelNoLongerValid();

// The key of a dataset among the models on a walk's path.
inline long long DatasetNode(int iDataset)
{
    return (1LL << 40) + iDataset;
}

// The models and datasets on the current path of a recursive walk: meeting
// one of them again is a cycle of stored relations, which only a damaged
// project holds.
class Path
{
public:
    // NCError when the node is on the path.
    void Check(long long node) const;
    void Enter(long long node)
    {
        Check(node);
        mNodes.insert(node);
    }
    void Leave(long long node) { mNodes.erase(node); }

private:
    std::set<long long> mNodes;
};

// Keeps a node on the path for the length of one recursion step.
class Step
{
public:
    Step(Path& rPath, long long node) : mrPath(rPath), mNode(node) { mrPath.Enter(node); }
    ~Step() { mrPath.Leave(mNode); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Path& mrPath;
    long long mNode;
};
} // namespace ModelUtilities::Walk
