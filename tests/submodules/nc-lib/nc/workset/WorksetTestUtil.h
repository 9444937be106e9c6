// Helpers of the workset tests: stream round trips of persistent objects and
// a variable table with quantitative and qualitative variables.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/STRVEC.h"
#include "nc/workset/ColumnTerm.h"

namespace wstest
{
// A term of the given mothers with plain lags (empty: none) and settings (empty: none).
inline ColumnTerm Term(std::initializer_list<unsigned int> mothers, std::vector<double> lags = {},
                       std::initializer_list<unsigned int> settings = {})
{
    TermLagInfoVector recs;
    for (double d : lags)
        recs.emplace_back(d);
    const NCUIntVector s(settings);
    return ColumnTerm(NCUIntVector(mothers), recs, settings.size() ? &s : nullptr);
}

// The bytes of one object as the stream operators write them.
inline std::string Bytes(const UStreamBase& obj)
{
    std::ostringstream os(std::ios::binary);
    os << obj;
    return os.str();
}

// Reads an object from bytes; true when the read left the stream good.
template <class T>
bool ReadBytes(T& obj, const std::string& bytes)
{
    std::istringstream is(bytes, std::ios::binary);
    is >> static_cast<UStreamBase&>(obj);
    return is.rdstate() == std::ios_base::goodbit || is.rdstate() == std::ios_base::eofbit;
}

// Write, read into a fresh object, write again: the two byte images.
template <class T>
std::pair<std::string, std::string> WriteReadWrite(const T& obj, T& rReadBack)
{
    const std::string first = Bytes(obj);
    const bool ok = ReadBytes(rReadBack, first);
    return {first, ok ? Bytes(rReadBack) : std::string("<read failed>")};
}

// Replaces the u16 version that follows the first occurrence of a class
// header "<u16 length><magic>" in the bytes.
inline std::string WithVersion(std::string bytes, const std::string& magic, unsigned short v)
{
    std::string head;
    head += static_cast<char>(magic.size() & 0xff);
    head += static_cast<char>((magic.size() >> 8) & 0xff);
    head += magic;
    const auto at = bytes.find(head);
    if (at == std::string::npos)
        return bytes;
    bytes[at + head.size()] = static_cast<char>(v & 0xff);
    bytes[at + head.size() + 1] = static_cast<char>(v >> 8);
    return bytes;
}

// Variables A (1), B (2), C (3), Time (10), Speed (11) and the qualitative
// Grade (20) with settings A, B, C. A has a second ID series "a2".
inline std::unique_ptr<NCVariables> MakeVariables()
{
    auto vars = std::make_unique<NCVariables>();
    auto add = [&vars](std::vector<std::string> ids, unsigned int uid) {
        vars->AddVariable(std::make_unique<QuantitativeVariableInfo>(
                              std::move(ids), uid, VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
                          nullptr);
    };
    add({"A", "a2"}, 1);
    add({"B"}, 2);
    add({"C"}, 3);
    add({"Time"}, 10);
    add({"Speed"}, 11);
    const NCStringVector settings(std::vector<std::string>{"A", "B", "C"});
    vars->AddVariable(std::make_unique<QualitativeVariableInfo>("Grade", 20, settings, ""), nullptr);
    return vars;
}
} // namespace wstest
