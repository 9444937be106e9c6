// The names of a project's streams. Every persistent object of a project
// lives in its own named stream of the project file; the name is a fixed base
// for the kind of object plus, for numbered objects, the number in decimal.
//
// Invariants a stored file relies on:
//  1. The table order is the stored kind code: never insert or reorder.
//  2. Kinds 0, 1, 4, 30 and 31 name one stream per project (no number).
//  3. Kinds 21 to 23 append the number only when it is not 0 (the project-wide
//     filter of number 0 keeps the bare name of the older layout).
//  4. Kinds 13 to 20 belong to filter streams of an older layout and name no
//     stream here; asking for one is a programming error.
#pragma once

#include <array>
#include <string>

#include "nc/util/NCError.h"

namespace ProjectStreams
{
inline constexpr int kNumStreamTypes = 33;

inline constexpr std::array<const char*, kNumStreamTypes> kStreamNames = {"ncvariables",
                                                                          "ncobservations",
                                                                          "ncdataset",
                                                                          "ncdsinfo",
                                                                          "ncproject",
                                                                          "ncmodelinfo",
                                                                          "ncwsspec",
                                                                          "ncpspipe",
                                                                          "ncwsdata",
                                                                          "ncmodel",
                                                                          "ncpredset",
                                                                          "ncpredsetdata",
                                                                          "ncauxiliarydata",
                                                                          "ncOSCModel",
                                                                          "ncSNVModel",
                                                                          "ncMSCModel",
                                                                          "ncWCSModel",
                                                                          "ncWOSCModel",
                                                                          "ncOSCWModel",
                                                                          "ncWDSModel",
                                                                          "ncDerivate",
                                                                          "ncWCTSModel",
                                                                          "ncWDTSModel",
                                                                          "ncChainedModel",
                                                                          "ncLocalCenteringInfo",
                                                                          "ncAdaptiveModelOptions",
                                                                          "ncDataSetVariables",
                                                                          "ncModelXAverages",
                                                                          "ncAdaptivePipe",
                                                                          "ncCVgroups",
                                                                          "ncRDKPData",
                                                                          "ncLocalCenteringData",
                                                                          "ncAlarmsAndLimits"};

// The stream of an object of kind iKind with number uNumber. Throws
// NCInternalError for a kind outside 0..32 or in 13..20.
inline std::string StreamName(int iKind, unsigned int uNumber)
{
    if (iKind < 0 || iKind >= kNumStreamTypes || (iKind >= 13 && iKind <= 20))
        throw NCInternalError("NCProject::StaticGetStreamName",
                              ExceptionMessage("No project stream is named by kind {1}.") % iKind);
    std::string strName = kStreamNames[static_cast<std::size_t>(iKind)];
    switch (iKind) {
    case 0:
    case 1:
    case 4:
    case 30:
    case 31:
        return strName;
    case 21:
    case 22:
    case 23:
        return uNumber == 0 ? strName : strName + std::to_string(uNumber);
    default:
        return strName + std::to_string(uNumber);
    }
}

// The number that follows the base name of kind iKind in strStream when the
// rest of the name is a whole decimal number that fits 31 bits; -1 otherwise
// ("ncmodelinfo3" is no "ncmodel" stream: "info3" is no number). With
// bSpaceAround, white space before and after the digits is allowed ("ncmodel
// 3", "ncmodel3 "): the reduction check counts such a model stream, while the
// listings of numbered objects take only the names the project writes.
inline long long StreamNumber(int iKind, const std::string& strStream, bool bSpaceAround = false)
{
    const std::string strBase = kStreamNames.at(static_cast<std::size_t>(iKind));
    if (strStream.size() <= strBase.size() || strStream.compare(0, strBase.size(), strBase) != 0)
        return -1;
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::size_t first = strBase.size(), last = strStream.size();
    if (bSpaceAround) {
        while (first < last && isSpace(strStream[first]))
            ++first;
        while (last > first && isSpace(strStream[last - 1]))
            --last;
    }
    if (first == last)
        return -1;
    long long n = 0;
    for (std::size_t i = first; i < last; ++i) {
        const char c = strStream[i];
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
        if (n > 0x7FFFFFFF)
            return -1;
    }
    return n;
}
} // namespace ProjectStreams
