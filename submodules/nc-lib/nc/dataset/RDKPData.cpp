/*
 * Keeps batch information and observation identifiers per dataset number and moves them to and
 * from one project stream. Add fills the two maps, and Save writes the light header and then the
 * directory through UnLoad. NCDataSet::GetMutableBatchInfoVector goes the other way: it prefers
 * the changeable dataset and otherwise reads the stream into a temporary store with ReLoad. Header
 * and directory must be read in the order they were written, and entry 0 holds batches while entry
 * 1 holds identifiers.
 */
#include "nc/dataset/RDKPData.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/dataset.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

namespace
{
// Reads one entry into an empty map; a missing or unreadable entry leaves it
// empty. An unreadable entry leaves the stream failed, so the entries after
// it read as missing and the store's stream is no longer good.
template <class Map>
void ReadEntry(Map& map, InputStreamDirectory& dir, std::uint16_t nID)
{
    bool bOk = false;
    try {
        bOk = ReadFromStreamDir(map, dir, nID, false);
    } catch (const DvStreamError&) {
        bOk = false;
    }
    if (!bOk)
        map.clear();
}
} // namespace

RDKPData::~RDKPData() = default;

// When no batch information is found, a batch entry already kept for the number stays as it was,
// while the identifiers are replaced in every case.
void RDKPData::Add(const std::shared_ptr<const NCDataSet>& dataset)
{
    DV_PRECONDITION(dataset != nullptr);
    const int n = dataset->GetNumber();
    if (auto pBatches = NCDataSet::GetMutableBatchInfoVector(*mpProject, n))
        mmapBatchInfo[n] = std::move(pBatches);
    mmapObservationIDs[n] = dataset->GetObservationInfoVector().ToUniqueIDVector();
}

std::shared_ptr<BatchInfoVector> RDKPData::GetBatchInfoVector(int iNumber) const
{
    const auto it = mmapBatchInfo.find(iNumber);
    return it == mmapBatchInfo.end() ? nullptr : it->second;
}

const NCIntegralVector<unsigned int, 0u>* RDKPData::GetObservationIDs(int iNumber) const
{
    const auto it = mmapObservationIDs.find(iNumber);
    return it == mmapObservationIDs.end() ? nullptr : &it->second;
}

bool RDKPData::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 2);
    WriteToStream(mmapBatchInfo, dir.GetOutput(0));
    WriteToStream(mmapObservationIDs, dir.GetOutput(1));
    dir.Close();
    return os.good();
}

bool RDKPData::ReLoad(std::istream& is)
{
    // The maps must be empty because ReadEntry clears a map on failure and would otherwise discard
    // entries added earlier.
    if (mnClassVersion != 1 || !mmapBatchInfo.empty() || !mmapObservationIDs.empty())
        return false;
    InputStreamDirectory dir(is);
    // The guard closes the directory on an exception as well as on return.
    scope_exit close([&dir] { dir.Close(); });
    ReadEntry(mmapBatchInfo, dir, 0);
    ReadEntry(mmapObservationIDs, dir, 1);
    // A number may be stored with a null pointer, so each one is tested before use.
    for (auto& [number, pBatches] : mmapBatchInfo)
        if (pBatches)
            pBatches->UpdateBCIDsVectorFormat(*mpProject, nullptr);
    return true;
}

bool RDKPData::Save() const
{
    DvStreamSource* pSource = mpProject->GetDataSource();
    if (!pSource)
        return false;
    const auto pStream = pSource->GetOStream(DatasetProjectServices::GetStreamName(30, 0));
    // The header has to precede the directory, since the reader checks it before calling ReLoad.
    if (!pStream || !UStreamLight::WriteMagicStringAndVersionNumber(*pStream, mnClassVersion, mszMagic))
        return false;
    if (!UnLoad(*pStream))
        return false;
    pStream->flush();
    return pStream->good();
}

std::shared_ptr<BatchInfoVector> NCDataSet::GetMutableBatchInfoVector(DatasetProjectServices& project, int iNumber)
{
    if (const auto pDataSet = project.GetChangeableDataSet(iNumber))
        return pDataSet->mpBatchInfoVector;
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        return nullptr;
    const auto pStream = pSource->GetIStream(DatasetProjectServices::GetStreamName(30, 0));
    if (!pStream)
        return nullptr;
    RDKPData store(project);
    if (!UStreamLight::CheckMagicStringAndVersionNumber(*pStream, store.ReadVersion(), RDKPData::kMagic))
        return nullptr;
    // ReLoad returns true even after an unreadable entry, so the stream state is what reveals that
    // failure here.
    if (!store.ReLoad(*pStream) || !pStream->good())
        return nullptr;
    // The shared pointer keeps the batch information alive after the local store is destroyed.
    return store.GetBatchInfoVector(iNumber);
}
