// The settings document a file reader hands to the reader library.
#pragma once

#include <string>

struct KR_FileReader_Settings;

// "<Settings .../>" and a line feed: the thirteen attributes in their fixed
// order, vectors as integers joined by ";", flags "1" only for 1, integers
// in decimal without grouping, texts escaped as XML needs. An integer-vector
// field that names something other than a live integer vector gives
// KRErrorException 8.
std::string MakeFileReaderSettings(const KR_FileReader_Settings& settings);
