/*
 * Stores compound datasets in streams named after their uuid and hands out one shared object per
 * uuid while it is held. A request goes to the weak cache first, then to the stream, and last to
 * the reserved uuid's built-in view. Full datasets are cached separately and are built over the
 * view that GetDataSet returns.
 */
#include "nc/project/CompoundDatasetFactory.h"

#include <istream>
#include <ostream>

#include <boost/uuid/uuid_io.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/StreamSource.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

CompoundDatasetFactory::CompoundDatasetFactory(DatasetProjectServices& project) : mrProject(project) {}

boost::uuids::uuid CompoundDatasetFactory::ReservedID()
{
    // The braces zero all 16 bytes, so the text form is 01000000-0000-0000-0000-000000000000.
    boost::uuids::uuid id{};
    id.data[0] = 1;
    return id;
}

std::string CompoundDatasetFactory::StreamName(const boost::uuids::uuid& id)
{
    return "NCData" + boost::uuids::to_string(id);
}

void CompoundDatasetFactory::clear()
{
    mViews.clear();
    mFulls.clear();
}

void CompoundDatasetFactory::SaveDataSet(const CompoundDataset& view) const
{
    const auto failed = [] { return NCError(ExceptionMessage("Saving data source failed."), NCError::Level2); };
    DvStreamSource* pSource = mrProject.GetDataSource();
    const auto pStream = pSource ? pSource->GetOStream(StreamName(view.GetID())) : nullptr;
    if (!pStream)
        throw failed();
    *pStream << const_cast<CompoundDataset&>(view);
    // Flushed before the test so that an error in writing buffered data is noticed too.
    pStream->flush();
    if (!pStream->good())
        throw failed();
    // Holders keep their object; the next GetDataSet for this uuid reads the stream again.
    mViews.erase(view.GetID());
}

std::shared_ptr<CompoundDataset> CompoundDatasetFactory::GetDataSet(const boost::uuids::uuid& id) const
{
    // An expired entry gives a null lock and falls through to loading, which then overwrites it.
    if (const auto it = mViews.find(id); it != mViews.end())
        if (auto pView = it->second.lock())
            return pView;
    // Throws unless the project is already owned by a shared_ptr.
    const auto pProject = std::static_pointer_cast<DatasetProjectServices>(mrProject.shared_from_this());
    DvStreamSource* pSource = mrProject.GetDataSource();
    const auto pStream = pSource ? pSource->GetIStream(StreamName(id)) : nullptr;
    std::shared_ptr<CompoundDataset> pView;
    if (pStream) {
        pView = std::make_shared<CompoundDataset>(pProject);
        // Reading can fail by a DvStreamError or by the stream's fail state; both end in the same
        // NCError, before anything is cached.
        bool bRead = false;
        try {
            *pStream >> *pView;
            bRead = !pStream->fail();
        } catch (const DvStreamError&) {
            bRead = false;
        }
        if (!bRead)
            throw NCError(ExceptionMessage("Could not load data source."), NCError::Level2);
    } else if (id == ReservedID()) {
        // An existing stream is preferred to this view, so once the reserved uuid has been saved
        // the stored view is the one returned.
        pView = std::make_shared<CompoundDataset>(pProject, std::vector<int>{mrProject.GetDataSetNumber(1)},
                                                  std::set<int>{-1});
    } else {
        throw NCError(ExceptionMessage("Could not find data source."), NCError::Level2);
    }
    mViews[id] = pView;
    return pView;
}

std::shared_ptr<FullCompoundDataset> CompoundDatasetFactory::GetFullDataSet(const boost::uuids::uuid& id) const
{
    if (const auto it = mFulls.find(id); it != mFulls.end())
        if (auto pFull = it->second.lock())
            return pFull;
    // If GetDataSet throws, no entry has been made in mFulls.
    auto pFull = std::make_shared<FullCompoundDataset>(GetDataSet(id));
    mFulls[id] = pFull;
    return pFull;
}
