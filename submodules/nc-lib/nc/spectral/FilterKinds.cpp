/*
 * Holds the fixed table that ties each filter kind's numberings together and answers the
 * translations by scanning it from the top. The first matching row wins, so row order is part of
 * the behaviour as well as of the registry's numbering. The templates above the table give each
 * default prototype a factory without parameters, and the table stores only their addresses. A
 * prototype is therefore made when a caller runs the pointer, not when the table is built.
 */
#include "nc/spectral/FilterKinds.h"

#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PeakNormalizationModel.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"

namespace
{
using M = SpectralModel;
using Prototype = std::shared_ptr<const SpectralModel>;

// The registry's prototypes are unbound; the peak normalisation and baseline
// kinds are made for the first dataset and the positions 1 and 1 (peaks) or
// 0 and 0 (baselines), the AsLS kinds with lambda 10000 and p 0.01.
template <class Filter>
Prototype Unbound()
{
    // The project pointer is empty here, which is what leaves the prototype unbound.
    return Filter::Create(SpectralProjectPtr());
}
template <PeakNormalizationModel::NormalizationModelType eKind>
Prototype Peak()
{
    return PeakNormalizationModel::Create(SpectralProjectPtr(), eKind, std::vector<int>{1}, 1, 1);
}
template <AsLSModel::SpectralModelType eKind>
Prototype AsLS()
{
    return AsLSModel::Create(SpectralProjectPtr(), eKind, 10000, 0.01f);
}
template <BaselineCorrectionModel::SpectralModelType eKind>
Prototype Baseline()
{
    return BaselineCorrectionModel::Create(SpectralProjectPtr(), eKind, std::vector<int>{1}, 0, 0);
}
} // namespace

// The list is built on the first call, which C++ guarantees happens once even when threads race
// for it. Later calls return the same list.
const std::vector<FilterKinds::Kind>& FilterKinds::Table()
{
    // Never destroyed: calls made while the process exits use it.
    static const std::vector<Kind>& kinds = *new std::vector<Kind>{
        // The registry's 17 defaults, in registry order.
        {M::eDerivative, 2, 4, &Unbound<DerivateModel>},
        {M::eMSC, 1, 0, &Unbound<MSCModel>},
        {M::eSNV, 0, 2, &Unbound<SNVModel>},
        {M::eRowCenter, 4, 7, &Unbound<RowCenterTransform>},
        {M::eSavitzkyGolay, 3, 5, &Unbound<SavitzkyGolayTransform>},
        {M::eEWMA, 5, 6, &Unbound<EWMATransform>},
        {M::eWCS, 7, 3, &Unbound<WCSModel>},
        {M::eWDS, 8, -1, &Unbound<WDSModel>},
        {M::eOSC, 6, 1, &Unbound<OSCModel>},
        {M::eMovingAverage, 11, -1, &Unbound<MovingAverageModel>},
        {M::ePeakHeightNormalization, 14, -1, &Peak<PeakNormalizationModel::PeakHeight>},
        {M::ePeakAreaNormalization, 15, -1, &Peak<PeakNormalizationModel::PeakArea>},
        {M::ePeakAreaNormalization, 15, -1, &Peak<PeakNormalizationModel::PeakAbsArea>},
        {M::eAsLSCorrection, 17, -1, &AsLS<AsLSModel::AsLSCorrection>},
        {M::eAsLSSmoothing, 16, -1, &AsLS<AsLSModel::AsLSSmoothing>},
        {M::eOffsetCorrection, 12, -1, &Baseline<BaselineCorrectionModel::LowestOffset>},
        {M::eLinearCorrection, 13, -1, &Baseline<BaselineCorrectionModel::LinearCorrection>},
        // Kinds without a default prototype.
        {M::eWCTS, 9, -1, nullptr},
        {M::eWDTS, 10, -1, nullptr},
        {M::ePlugin, 18, 11, nullptr},
        {M::eWOSC, -1, -1, nullptr},
        {M::eOSCW, -1, -1, nullptr},
        {M::eChained, -1, -1, nullptr},
        {M::eAsLSOther, -1, -1, nullptr},
    };
    return kinds;
}

// Rows with definition -1 are passed over, so eWOSC answers false and leaves rDefinition
// untouched. ePeakAreaNormalization has two rows, but both carry 15, so it does not matter which
// one is found.
bool FilterKinds::DefinitionOf(SpectralModel::EFilterType eType, int& rDefinition)
{
    for (const Kind& kind : Table())
        if (kind.meModelType == eType && kind.miDefinition >= 0) {
            rDefinition = kind.miDefinition;
            return true;
        }
    return false;
}

// The test for a negative number is needed because -1 marks an absent code in the table. Without
// it, asking for -1 would succeed with eWOSC, the first row that holds it.
bool FilterKinds::ModelTypeOfDefinition(int iDefinition, SpectralModel::EFilterType& rType)
{
    for (const Kind& kind : Table())
        if (iDefinition >= 0 && kind.miDefinition == iDefinition) {
            rType = kind.meModelType;
            return true;
        }
    return false;
}

// Member 5 gives eSavitzkyGolay and 11 gives ePlugin, while 8 is in no row and falls through to
// eChained. A negative member is refused, as it would otherwise match eWDS.
SpectralModel::EFilterType FilterKinds::ModelTypeOfMember(int iMember)
{
    for (const Kind& kind : Table())
        if (iMember >= 0 && kind.miMember == iMember)
            return kind.meModelType;
    return SpectralModel::eChained;
}
