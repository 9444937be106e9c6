// libFuzzer entry point for the stored filters: any bytes are read as a
// filter chain ("CHAINEDSMODEL", the form a project stores), as a filter of
// any kind by its class name (the form of a chain's members) and as each of
// the two time-series filters a project stores on its own. A filter that
// reads must write and read again, name and summarise itself and transform
// rows of its variable count; a read or a use may refuse with an exception
// (the project's reader of stored filters makes every one of them the
// library's error): never crash, hang or leak, whatever counts, sizes and
// coefficients it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <boost/any.hpp>

#include "../submodules/nc-lib/nc/spectral/SpectralTestProject.h"
#include "dvstream/Factory.h"
#include "nc/mat/DataMatrix.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
// Rows of at most this many values are transformed.
constexpr int kMostVariables = 2048;

struct World
{
    World()
    {
        // The thread's sink from now on (the thread owns it).
        UserComm::SetUserComm(new MuteUserComm);
        const auto ids = mpProject->AddNumberedVariables(64);
        for (const int d : {1, 2, 3})
            mpProject->AddDataset(d, 'd' + std::to_string(d), ids);
        mpProject->AddNumberedObservations(8);
    }
    std::shared_ptr<SpectralTestProject> mpProject = SpectralTestProject::Make();
};

World& TheWorld()
{
    static World world;
    return world;
}

std::istringstream In(const std::string& bytes)
{
    return std::istringstream(bytes, std::ios::in | std::ios::binary);
}

// The filter written as its class name and its stream, or empty when it
// does not write.
std::string Written(const SpectralModel& filter)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    try {
        WriteObjectToStream(&filter, os);
    } catch (const Exception&) {
        return std::string();
    }
    return os.good() ? os.str() : std::string();
}

std::shared_ptr<SpectralModel> ReadByClass(const std::string& bytes)
{
    std::istringstream is = In(bytes);
    const boost::any project = SpectralProjectPtr(TheWorld().mpProject);
    std::unique_ptr<UStreamBase> pObject(ReadObjectFromStream<UStreamBase*>(is, project));
    auto* pFilter = dynamic_cast<SpectralModel*>(pObject.get());
    if (!pFilter || is.fail())
        return nullptr;
    pObject.release();
    return std::shared_ptr<SpectralModel>(pFilter);
}

void Exercise(const SpectralModel& filter)
{
    const SpectralProjectPtr project = TheWorld().mpProject;
    (void)filter.GetTransformName(SpectralModel::eLongName);
    (void)filter.GetModelSummary(project, eHtml, true);
    (void)filter.GetMinNumObservations();
    (void)filter.GetMinNumXVariables();
    const SpectralModel::IDVector* pIDs = filter.GetOriginalIDs();
    const int n = pIDs ? pIDs->Size() : 0;
    if (n >= 1 && n <= kMostVariables) {
        NCDataMatrix<float> X(3, n);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= n; ++c)
                X(r, c, (r + c) % 11 == 0 ? -99.0f : static_cast<float>((r * 13 + c * 7) % 23) / 5.0f);
        for (const bool bForPredictions : {false, true})
            (void)filter.Transform(&X, ObservationInfoVector(), bForPredictions, nullptr);
    }
    // What was read writes, and the written form reads again: a chain as
    // the record a project stores, any other filter by its class name.
    if (filter.GetFilterType() == SpectralModel::eChained) {
        std::ostringstream os(std::ios::out | std::ios::binary);
        os << const_cast<SpectralModel&>(filter);
        if (!os.good())
            return;
        std::istringstream is = In(os.str());
        const auto pAgain = ChainedSModel::Create(project, is);
        if (!pAgain || is.fail())
            std::abort();
        return;
    }
    const std::string again = Written(filter);
    if (!again.empty() && !ReadByClass(again))
        std::abort();
}

// A refusal of any type but a lack of memory: the project's frame around
// the reader of every stored filter turns it into the library's error
// with its reason (a failed precondition such as an unconverted old
// version, a text conversion).
template <class Read>
void Try(const Read& read)
{
    try {
        if (const std::shared_ptr<SpectralModel> pFilter = read())
            Exercise(*pFilter);
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const SpectralProjectPtr project = TheWorld().mpProject;
    Try([&]() -> std::shared_ptr<SpectralModel> {
        std::istringstream is = In(bytes);
        auto p = ChainedSModel::Create(project, is);
        return is.fail() ? nullptr : p;
    });
    Try([&] { return ReadByClass(bytes); });
    Try([&]() -> std::shared_ptr<SpectralModel> {
        std::istringstream is = In(bytes);
        auto p = WCTSModel::Create(project, is);
        return is.fail() ? nullptr : p;
    });
    Try([&]() -> std::shared_ptr<SpectralModel> {
        std::istringstream is = In(bytes);
        auto p = WDTSModel::Create(project, is);
        return is.fail() ? nullptr : p;
    });
    return 0;
}
