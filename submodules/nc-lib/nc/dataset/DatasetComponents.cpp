/*
 * Builds, copies and completes the bundle of parts from which a dataset is made. The constructor
 * from a container takes over series labels, the spectral series and, in batch projects, the batch
 * series numbers, but no values or infos. Allocate can then add empty parts where a producer needs
 * them, without touching those already set. A null part means "absent", and copying keeps that
 * state.
 */
#include "nc/dataset/DatasetComponents.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "utl/Precondition.h"

namespace
{
// Null gives null; otherwise the new object is copy-constructed from the old one.
template <class T>
std::unique_ptr<T> CopyOf(const std::unique_ptr<T>& p)
{
    return p ? std::make_unique<T>(*p) : nullptr;
}

// CopyOf does not work for these lists, because a vector of unique pointers cannot be copied. Each
// info is cloned instead.
template <class Info>
std::unique_ptr<std::vector<std::unique_ptr<Info>>>
CloneInfos(const std::unique_ptr<std::vector<std::unique_ptr<Info>>>& p)
{
    if (!p)
        return nullptr;
    auto out = std::make_unique<std::vector<std::unique_ptr<Info>>>();
    out->reserve(p->size());
    // A null entry stays as a null entry, so the infos after it keep their positions.
    for (const auto& pInfo : *p)
        out->emplace_back(pInfo ? pInfo->Clone() : nullptr);
    return out;
}

// The labels of the shown series, one per alias.
std::unique_ptr<std::vector<std::string>> Labels(const AliasAccess& access)
{
    auto labels = std::make_unique<std::vector<std::string>>();
    // Aliases count from 1 and labels from 0, so the label of alias 1 is at index 0.
    for (int a = 1; a <= access.SizeAliases(); ++a)
        labels->push_back(access.GetRawAliasName(a));
    return labels;
}
} // namespace

DatasetComponents::DatasetComponents(const NCDataContainerBase& container, bool bAllAliases, const std::string& strName)
    : mstrName(strName)
{
    // The pointer is held until the end of the constructor, since the references below point into
    // the project.
    const auto pProject = container.GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "the container's project is alive");
    const DatasetProjectServices& project = *pProject;
    const NCObservations& observations = project.GetObservations();
    const NCVariables& variables = project.GetVariables();

    // The choice between all series and the shown ones affects labels and spectral series only.
    // The batch settings below take their numbers straight from the project's observations in both
    // cases.
    const AliasAccess obsAccess =
        bAllAliases ? AliasAccess(observations) : AliasAccess(observations, container.GetUsedObsAliases());
    mpObservationLabels = Labels(obsAccess);
    const AliasAccess varAccess =
        bAllAliases ? AliasAccess(variables) : AliasAccess(variables, container.GetUsedVarAliases());
    mpVariableLabels = Labels(varAccess);
    // Comes from the same access as the variable labels, so it follows the same choice of series.
    miSpectralSeries = varAccess.GetSpectralID();

    // Outside a batch project the settings stay null; Allocate would later create them with
    // default values.
    if (project.IsBatch()) {
        mpBatchImportSettings = std::make_unique<BatchImportSettings>();
        // A number above 0 means that the project has such a series. Otherwise the setting keeps
        // its default, and the project type is set to batch only when there is a batch series.
        if (observations.GetRawBatchID() > 0) {
            mpBatchImportSettings->meProjectType = BatchImportSettings::eBatchProject;
            mpBatchImportSettings->miBatchSeries = observations.GetRawBatchID();
        }
        if (observations.GetRawPhaseID() > 0)
            mpBatchImportSettings->miPhaseSeries = observations.GetRawPhaseID();
        if (observations.GetRawUnitID() > 0)
            mpBatchImportSettings->miUnitSeries = observations.GetRawUnitID();
        if (observations.GetRawPhaseIterationID() > 0)
            mpBatchImportSettings->miPhaseIterationSeries = observations.GetRawPhaseIterationID();
    }
}

// The parts are copied one by one, so a new member must be added here as well, or a copy will lack
// it.
DatasetComponents::DatasetComponents(const DatasetComponents& other)
    : mpDataMatrix(CopyOf(other.mpDataMatrix)),
      mpVariableInfos(CloneInfos(other.mpVariableInfos)),
      mpObservationInfos(CloneInfos(other.mpObservationInfos)),
      mpVariableLabels(CopyOf(other.mpVariableLabels)),
      mpObservationLabels(CopyOf(other.mpObservationLabels)),
      mstrName(other.mstrName),
      mstrSpectralIDName(other.mstrSpectralIDName),
      mstrImportLog(other.mstrImportLog),
      mpBatchImportSettings(CopyOf(other.mpBatchImportSettings)),
      mpBatchInfoVector(CopyOf(other.mpBatchInfoVector)),
      mnFlags(other.mnFlags),
      miSpectralSeries(other.miSpectralSeries)
{
    // A change inside a phase record reaches both bundles, while adding or removing a phase
    // affects just one. A null list stays null.
    if (other.mpPhaseInfoVector) {
        mpPhaseInfoVector = std::make_unique<ClassInfoVector>();
        mpPhaseInfoVector->assign(other.mpPhaseInfoVector->begin(), other.mpPhaseInfoVector->end());
    }
}

DatasetComponents::~DatasetComponents() = default;

void DatasetComponents::Allocate()
{
    // Each part is tested on its own, so Allocate can follow the container constructor or be
    // called twice without losing labels or settings.
    if (!mpDataMatrix)
        mpDataMatrix = std::make_unique<NCDataMatrix<float>>();
    if (!mpVariableInfos)
        mpVariableInfos = std::make_unique<VariableInfoList>();
    if (!mpObservationInfos)
        mpObservationInfos = std::make_unique<ObservationInfoList>();
    if (!mpVariableLabels)
        mpVariableLabels = std::make_unique<LabelList>();
    if (!mpObservationLabels)
        mpObservationLabels = std::make_unique<LabelList>();
    if (!mpBatchImportSettings)
        mpBatchImportSettings = std::make_unique<BatchImportSettings>();
}
