// The projects whose model streams model_stream_fuzz replaces, shared with
// the program that writes its seeds (make_stream_seeds.cc):
//   base 0  the batch project of the batch interface's tests (batch
//           evolution models of Milk and of the two phases of Theoph, their
//           class groups, batch-level PCA models of both, a batch-condition
//           dataset), written by the library into the process's folder;
//   base 1  tests/fuzz/corpus/project/opls.dkp (an OPLS model);
//   base 2  tests/fuzz/corpus/project/two_models.dkp (PLS and PCA models of
//           two datasets);
//   base 3  the project of the C host of filtered spectra (a stored filter
//           chain and a PLS model on the filtered spectra), written by the
//           library into the process's folder.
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
#include "../CInterface/c_host/FilteredProject.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

namespace StreamSplice
{
struct Target
{
    std::size_t mBase;
    std::string mStream;
    unsigned int mNumber; // the model the stream belongs to (NumberOf)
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

// The model a stream belongs to: the number its name ends in, or 1 for a
// stored filter chain (the first model of the filtered project reads it).
inline unsigned int NumberOf(const std::string& name)
{
    if (name.rfind("ncChainedModel", 0) == 0)
        return 1u;
    const auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0u : static_cast<unsigned int>(std::stoul(name.substr(digits)));
}

// The bases; the batch and the filtered projects are written into
// strFolder. Empty when a base cannot be had.
inline Bases Make(const std::string& strFolder, const std::string& strCorpus, const std::string& strFixtures)
{
    Bases bases;
    const std::string strBatch = strFolder + "/batch.dkp";
    const std::string strFiltered = strFolder + "/filtered.dkp";
    if (batch_project::WriteBatchProject(strBatch, strFixtures) != 0 || !FilteredProject::Write(strFiltered))
        return bases;
    for (const std::string& path :
         {strBatch, strCorpus + "/project/opls.dkp", strCorpus + "/project/two_models.dkp", strFiltered}) {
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
