// The methods of the calibration transfer frame.
//
// PDS ("PDS_TRANSFER"): one PLS model per variable position over a window of
// neighbouring variables, child window to parent window; the centre column
// of each prediction is kept, the first and last windows also fill the ends.
// Slope and bias ("SLOPEBIAS_TRANSFER"): one straight line through all values
// against their column number on each side; the child line is moved onto the
// parent's. Center and scale ("CENTERING_TRANSFER"): per column, child mean
// onto parent mean and optionally child spread onto parent spread. Script
// ("PLUGIN_TRANSFER"): the host's functions under the script lock.
//
// Each method refuses a transform it cannot do faithfully (never trained, or
// options changed since) with NCError, and its reader refuses stored counts
// the bytes left cannot hold or that disagree with each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/util/MissingValue.h"

class PDSCalibrationTransfer : public CalibrationTransferImpl, public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    PDSCalibrationTransfer() = default;
    PDSCalibrationTransfer(const PDSCalibrationTransfer&) = default;
    PDSCalibrationTransfer& operator=(const PDSCalibrationTransfer&) = default;

    std::string GetFullName() const override { return "Piecewise direct standardization"; }
    std::string GetDescription() const override;
    bool GetRequiresTheSameObservations() const override { return true; }
    int GetRequiredObservations() const override { return 2; }
    void Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const override;
    void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs, const Selection& childObs,
               const Selection& parentVars, const Selection& childVars) override;
    Options GetOptions() const override;
    void SetOptions(const Options& options) override;
    CalibrationTransfer::OptionInfo GetOptionInfo(const std::string& strName) const override;
    CalibrationTransfer::EType GetType() const override { return CalibrationTransfer::ePDS; }
    std::unique_ptr<CalibrationTransferImpl> Clone() const override;
    UStreamBase& AsStream() override { return *this; }

    // The transformed child values (one column per pair) before merging.
    NCDataMatrix<float> TransformMatrix(NCDataMatrix<float> X) const;

    NCDataVector<float> mParentMeans;
    NCDataVector<float> mChildMeans;
    std::vector<NCDataMatrix<float>> mWeights;
    std::vector<NCDataMatrix<float>> mLoadings;
    std::vector<NCDataMatrix<float>> mYWeights;
    std::int32_t miWindowSize = 3;
    std::int32_t miComponents = 2;
};

class SlopeBiasCalibrationTransfer : public CalibrationTransferImpl, public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    SlopeBiasCalibrationTransfer() = default;
    SlopeBiasCalibrationTransfer(const SlopeBiasCalibrationTransfer&) = default;
    SlopeBiasCalibrationTransfer& operator=(const SlopeBiasCalibrationTransfer&) = default;

    std::string GetFullName() const override { return "Slope and bias"; }
    std::string GetDescription() const override;
    bool GetRequiresTheSameObservations() const override { return false; }
    void Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const override;
    void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs, const Selection& childObs,
               const Selection& parentVars, const Selection& childVars) override;
    Options GetOptions() const override;
    void SetOptions(const Options& options) override;
    CalibrationTransfer::OptionInfo GetOptionInfo(const std::string& strName) const override;
    CalibrationTransfer::EType GetType() const override { return CalibrationTransfer::eSlopeBias; }
    std::unique_ptr<CalibrationTransferImpl> Clone() const override;
    UStreamBase& AsStream() override { return *this; }

    NCDataMatrix<float> TransformMatrix(NCDataMatrix<float> X) const;
    // The least-squares line through (column number, value) of every present
    // value; false with fewer than two points or all in one column.
    static bool FitLine(const NCDataMatrix<float>& X, double& rdSlope, double& rdIntercept);

    double mdSlope = NCMissing::kMisDouble;
    double mdBias = NCMissing::kMisDouble;
    double mdRangeRatio = NCMissing::kMisDouble;
    bool mbAdjustRange = false;
    NCDataVector<float> mChildMeans;
};

class CenteringCalibrationTransfer : public CalibrationTransferImpl, public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    CenteringCalibrationTransfer() = default;
    CenteringCalibrationTransfer(const CenteringCalibrationTransfer&) = default;
    CenteringCalibrationTransfer& operator=(const CenteringCalibrationTransfer&) = default;

    std::string GetFullName() const override { return "Center and scale"; }
    std::string GetDescription() const override;
    bool GetRequiresTheSameObservations() const override { return false; }
    void Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const override;
    void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs, const Selection& childObs,
               const Selection& parentVars, const Selection& childVars) override;
    Options GetOptions() const override;
    void SetOptions(const Options& options) override;
    CalibrationTransfer::OptionInfo GetOptionInfo(const std::string& strName) const override;
    CalibrationTransfer::EType GetType() const override { return CalibrationTransfer::eCenter; }
    std::unique_ptr<CalibrationTransferImpl> Clone() const override;
    UStreamBase& AsStream() override { return *this; }

    NCDataMatrix<float> TransformMatrix(NCDataMatrix<float> X) const;

    NCDataVector<float> mChildOffsets;
    NCDataVector<float> mParentOffsets;
    NCDataVector<float> mScales;
    bool mbCenter = true;
    bool mbScale = false;
};

class PluginCalibrationTransfer : public CalibrationTransferImpl, public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using Pickled = CalibrationTransfer::Pickled;

    explicit PluginCalibrationTransfer(const CalibrationTransfer::PluginMethod& method);

    std::string GetFullName() const override { return mMethod.GetFullName(); }
    std::string GetDescription() const override { return mMethod.mDescription; }
    bool GetRequiresTheSameObservations() const override { return mMethod.mbRequiresTheSameObservations; }
    void Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const override;
    void Setup(const Container& pParent, const Container& pChild, const Selection& parentObs, const Selection& childObs,
               const Selection& parentVars, const Selection& childVars) override;
    Options GetOptions() const override { return mMethod.mOptions; }
    void SetOptions(const Options& options) override { mMethod.mOptions = options; }
    CalibrationTransfer::OptionInfo GetOptionInfo(const std::string& strName) const override;
    CalibrationTransfer::EType GetType() const override { return CalibrationTransfer::ePlugin; }
    std::string GetPythonCode() const override { return mMethod.mPythonCode; }
    std::unique_ptr<CalibrationTransferImpl> Clone() const override;
    UStreamBase& AsStream() override { return *this; }

    const CalibrationTransfer::PluginMethod& GetMethod() const { return mMethod; }
    const Pickled* GetPickledObject() const { return mpPickledObject.get(); }

private:
    CalibrationTransfer::PluginMethod mMethod;
    std::unique_ptr<Pickled> mpPickledObject;
    mutable CalibrationTransfer::ScriptTransform mCachedTransform;
};
