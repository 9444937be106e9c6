// The projects whose model streams model_stream_fuzz replaces, shared with
// the program that writes its seeds (make_stream_seeds.cc):
//   base 0  the batch project of the batch interface's tests (batch
//           evolution models of Milk and of the two phases of Theoph, their
//           class groups, batch-level PCA models of both, a batch-condition
//           dataset), written by the library into the process's folder;
//   base 1  tests/fuzz/corpus/project/opls.dkp (an OPLS model);
//   base 2  tests/fuzz/corpus/project/two_models.dkp (PLS and PCA models of
//           two datasets).
// Every stream of a model (its descriptor, workset, pipe and fitted
// model) and every stored filter chain of a base is a target; an input is
// one byte choosing the target (modulo their count) and the stream's new
// bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../CInterface/BatchProjectBuilder.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

namespace StreamSplice
{
struct Target
{
    std::size_t mBase;
    std::string mStream;
    unsigned int mNumber; // the number the stream's name ends in
};

struct Bases
{
    std::vector<std::string> mFiles; // the bytes of each base
    std::vector<Target> mTargets;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the streams a base holds, in the compound file's order.
inline std::vector<std::string> StreamNames(const std::string& file)
{
    auto stream = std::make_shared<std::stringstream>(file, std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile cf;
    std::vector<std::string> names;
    if (cf.Open(stream, true) != DvStreamE::Success)
        return names;
    std::uint32_t pos = 0;
    for (const char* n = cf.GetFirstDirName(pos); n; n = cf.GetNextDirName(pos))
        names.emplace_back(n);
    cf.Close();
    return names;
}

inline bool IsTarget(const std::string& name)
{
    for (const char* prefix : {"ncmodel", "ncwsspec", "ncpspipe", "ncChainedModel"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

inline unsigned int NumberOf(const std::string& name)
{
    const auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0u : static_cast<unsigned int>(std::stoul(name.substr(digits)));
}

// The bases; the batch project is written as strBatchPath. Empty when a
// base cannot be had.
inline Bases Make(const std::string& strBatchPath, const std::string& strCorpus, const std::string& strFixtures)
{
    Bases bases;
    if (batch_project::WriteBatchProject(strBatchPath, strFixtures) != 0)
        return bases;
    for (const std::string& path :
         {strBatchPath, strCorpus + "/project/opls.dkp", strCorpus + "/project/two_models.dkp"}) {
        std::string file = ReadFile(path);
        if (file.empty())
            return Bases();
        std::vector<std::string> names = StreamNames(file);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (IsTarget(name))
                bases.mTargets.push_back({bases.mFiles.size(), name, NumberOf(name)});
        bases.mFiles.push_back(std::move(file));
    }
    return bases;
}

// The stream's bytes in the base, or empty.
inline std::string StreamOf(const std::string& file, const std::string& stream)
{
    auto io = std::make_shared<std::stringstream>(file, std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile cf;
    if (cf.Open(io, true) != DvStreamE::Success)
        return std::string();
    std::string bytes;
    if (auto in = cf.GetIOStream(stream, "rb")) {
        char buffer[4096];
        while (in->read(buffer, sizeof buffer) || in->gcount() > 0)
            bytes.append(buffer, static_cast<std::size_t>(in->gcount()));
    }
    cf.Close();
    return bytes;
}

// The base with the stream's bytes replaced, or empty.
inline std::string Spliced(const std::string& file, const std::string& stream, const std::string& bytes)
{
    auto io = std::make_shared<std::stringstream>(file, std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile cf;
    if (cf.Open(io, false) != DvStreamE::Success)
        return std::string();
    {
        auto out = cf.GetIOStream(stream, "wb");
        if (!out || !out->write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return std::string();
    }
    std::string spliced = cf.FlushToString();
    cf.Close();
    return spliced;
}
} // namespace StreamSplice
