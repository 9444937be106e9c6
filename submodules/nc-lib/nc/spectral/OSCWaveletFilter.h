// What the two combined filters share: an OSC part and a wavelet
// compression part, applied one after the other in the order of the
// concrete class (OSCWModel: OSC first; WOSCModel: wavelet first). Both are
// stored with the wavelet part in entry 0 and the OSC part in entry 1 of a
// two-entry directory, whatever the order of application. A read makes
// both parts anew and keeps them only when both were read.
#pragma once

#include <memory>

#include "nc/spectral/SpectralModel.h"

class OSCModel;
class WCSModel;

class OSCWaveletFilter : public SpectralModel
{
public:
    std::shared_ptr<const NCIntVector> GetCompressedIndex() const override;
    std::shared_ptr<const WCSModel> GetWCSModel() const override { return mpWCSModel; }
    std::shared_ptr<const OSCModel> GetOSCModel() const override { return mpOSCModel; }
    bool TransformsToNewVariables() const override { return true; }
    int GetMinNumYVariables() const override { return 1; }
    std::string GetXamlHelpText() const override { return {}; }
    // The first part's result handed to the second part; a failure of the
    // first part passes on and the second part does not run.
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                  bool bForPredictions, NCProgress* pProgress) const override;
    void SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases) override;
    // The second part reads what the first part produces.
    void SetOriginalIDs(const IDVector& ids) override;
    void SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases) override;

protected:
    OSCWaveletFilter(const SpectralProjectPtr& pProject, bool bOSCFirst);
    // Both parts given (null for a filter to be read).
    OSCWaveletFilter(const SpectralProjectPtr& pProject, bool bOSCFirst, std::shared_ptr<OSCModel> pOSC,
                     std::shared_ptr<WCSModel> pWCS);
    ~OSCWaveletFilter() override;

    SpectralModel& First() const;
    SpectralModel& Second() const;
    bool WriteParts(std::ostream& os);
    bool ReadParts(std::istream& is, unsigned short nVersion);

    std::shared_ptr<OSCModel> mpOSCModel;
    std::shared_ptr<WCSModel> mpWCSModel;

private:
    bool mbOSCFirst;
};
