/*
 * Chains an OSC model and a wavelet compression model so that they act as one filter. The flag
 * mbOSCFirst decides which runs first, and First and Second turn it into references for the
 * transform and the ID setters. Both parts are present or the filter is unusable: they come from
 * the constructor or from ReadParts, and work that needs them checks this first. The stored layout
 * does not depend on the flag.
 */
#include "nc/spectral/OSCWaveletFilter.h"

#include "dvstream/StreamRecord.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Precondition.h"

OSCWaveletFilter::OSCWaveletFilter(const SpectralProjectPtr& pProject, bool bOSCFirst)
    : SpectralModel(pProject, {}, true), mbOSCFirst(bOSCFirst)
{}

OSCWaveletFilter::OSCWaveletFilter(const SpectralProjectPtr& pProject, bool bOSCFirst, std::shared_ptr<OSCModel> pOSC,
                                   std::shared_ptr<WCSModel> pWCS)
    : SpectralModel(pProject, {}, true), mpOSCModel(std::move(pOSC)), mpWCSModel(std::move(pWCS)), mbOSCFirst(bOSCFirst)
{
    // The members are tested, not the parameters, because the parameters are empty after the move.
    DV_PRECONDITION(mpOSCModel != nullptr && mpWCSModel != nullptr);
}

OSCWaveletFilter::~OSCWaveletFilter() = default;

SpectralModel& OSCWaveletFilter::First() const
{
    DV_PRECONDITION(mpOSCModel != nullptr && mpWCSModel != nullptr);
    // The two parts have different types, so both are cast to the common base to give the
    // conditional one type. The reference is not const, although the method is, because the
    // setters below change the parts through it.
    return mbOSCFirst ? static_cast<SpectralModel&>(*mpOSCModel) : static_cast<SpectralModel&>(*mpWCSModel);
}

SpectralModel& OSCWaveletFilter::Second() const
{
    DV_PRECONDITION(mpOSCModel != nullptr && mpWCSModel != nullptr);
    return mbOSCFirst ? static_cast<SpectralModel&>(*mpWCSModel) : static_cast<SpectralModel&>(*mpOSCModel);
}

std::shared_ptr<const NCIntVector> OSCWaveletFilter::GetCompressedIndex() const
{
    return mpWCSModel ? mpWCSModel->GetCompressedIndex() : nullptr;
}

NCDataMatrix<float> OSCWaveletFilter::Transform(const NCDataMatrix<float>* pX,
                                                const ObservationInfoVector& observations, bool bForPredictions,
                                                NCProgress* pProgress) const
{
    // The second part works on the output of the first, whose column count may differ from that of
    // pX. The local matrix has to live until the second call returns.
    const NCDataMatrix<float> first = First().Transform(pX, observations, bForPredictions, pProgress);
    return Second().Transform(&first, observations, bForPredictions, pProgress);
}

// Both parts receive the IDs of the whole filter. SetOriginalIDs later asks the first part for its
// transformed IDs, so the order of calls to these two setters can matter.
void OSCWaveletFilter::SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases)
{
    SpectralModel::SetTransformedIDs(ids, aliases);
    First().SetTransformedIDs(ids, aliases);
    Second().SetTransformedIDs(ids, aliases);
}

void OSCWaveletFilter::SetOriginalIDs(const IDVector& ids)
{
    SpectralModel::SetOriginalIDs(ids);
    First().SetOriginalIDs(ids);
    // The input columns of the second part are the output columns of the first. The first part
    // must therefore have its original IDs before its transformed ones are fetched.
    const IDVector* pBetween = First().GetTransformedIDs();
    DV_PRECONDITION(pBetween != nullptr);
    Second().SetOriginalIDs(*pBetween);
}

void OSCWaveletFilter::SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases)
{
    DV_PRECONDITION(mpOSCModel != nullptr && mpWCSModel != nullptr);
    mpWCSModel->SetObservationInfos(infos, aliases);
    mpOSCModel->SetObservationInfos(infos, aliases);
    SpectralModel::SetObservationInfos(infos, aliases);
}

bool OSCWaveletFilter::WriteParts(std::ostream& os)
{
    DV_PRECONDITION(mpOSCModel != nullptr && mpWCSModel != nullptr);
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        mpWCSModel->UStreamableReset();
        mpOSCModel->UStreamableReset();
        // Entry 0 is the wavelet part and entry 1 the OSC part whichever runs first. The order of
        // running is not stored, so the reading class has to supply it.
        dir.GetOutput(0) << static_cast<const UStreamBase&>(*mpWCSModel);
        dir.GetOutput(1) << static_cast<const UStreamBase&>(*mpOSCModel);
    });
}

// Version 1 belongs to the old project format: "The dkp should have been
// converted"; any other version but 2 answers false.
bool OSCWaveletFilter::ReadParts(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    // The parts are built in locals, so a read that fails at either entry leaves the present parts
    // as they were.
    std::shared_ptr<WCSModel> pWCS;
    std::shared_ptr<OSCModel> pOSC;
    const SpectralProjectPtr pProject = GetProject();
    const bool bOk = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Each entry is opened just before it is read: opening one moves the
        // stream the directory shares.
        std::istream* pWavelet = dir.GetInput(0);
        if (!pWavelet)
            return false;
        pWCS = WCSModel::Create(pProject, *pWavelet);
        // Create returns a model even when reading went wrong, so the stream state is what tells
        // success from failure.
        if (pWavelet->fail())
            return false;
        std::istream* pCorrection = dir.GetInput(1);
        if (!pCorrection)
            return false;
        pOSC = OSCModel::Create(pProject, *pCorrection);
        return !pCorrection->fail();
    });
    if (!bOk)
        return false;
    mpWCSModel = std::move(pWCS);
    mpOSCModel = std::move(pOSC);
    return true;
}
