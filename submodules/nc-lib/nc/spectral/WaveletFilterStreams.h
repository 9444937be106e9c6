// Stream pieces shared by the wavelet and OSC filter records.
#pragma once

#include <istream>
#include <memory>

#include <boost/locale/encoding_errors.hpp>

class InputStreamDirectory;
class VariableInfo;

namespace WaveletFilterStreams
{
// The variable stored polymorphically at the entry; null when the entry is
// absent, unreadable or holds another kind of object.
std::unique_ptr<VariableInfo> ReadVariable(InputStreamDirectory& dir, unsigned short nEntry);

// Runs a record reader; a stored name whose bytes have no character in the
// legacy encoding is damage like any other and gives false.
template <class Read>
bool RefusingUnreadableNames(Read&& read)
{
    try {
        return read();
    } catch (const boost::locale::conv::conversion_error&) {
        return false;
    }
}
} // namespace WaveletFilterStreams
