/*
 * Reads a polymorphically stored object from a directory entry and passes it on only if it is a
 * variable.
 */
#include "nc/spectral/WaveletFilterStreams.h"

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/VariableInfo.h"

namespace WaveletFilterStreams
{
std::unique_ptr<VariableInfo> ReadVariable(InputStreamDirectory& dir, unsigned short nEntry)
{
    std::istream* pIn = dir.GetInput(nEntry);
    if (!pIn)
        return nullptr;
    std::unique_ptr<VarObsInfo> pInfo(ReadObjectFromStream<VarObsInfo*>(*pIn, boost::any()));
    // The object stays owned by pInfo until both checks pass, so a refused one is deleted on
    // return.
    if (!dynamic_cast<VariableInfo*>(pInfo.get()) || pIn->fail())
        return nullptr;
    return std::unique_ptr<VariableInfo>(static_cast<VariableInfo*>(pInfo.release()));
}
} // namespace WaveletFilterStreams
