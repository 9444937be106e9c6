// The project notifications: what happens to projects, their datasets and
// their models, announced to every connected slot.
//
// Rules every operation keeps:
//  1. Slots run on the raising thread in the order they were connected.
//  2. One recursive mutex serialises every connect, raise and block of these
//     signals and is held while the slots run: a slot may connect or raise on
//     its own thread; a slot that waits for another thread that raises here
//     waits for ever.
//  3. While the prediction-set signal is disabled its emissions are dropped,
//     not queued.
//  4. A slot's exception reaches the raiser (the remaining slots do not run).
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

#include "nc/mat/IntegralVector.h"

class NCProject;
class NCDataSet;
class ModelInfo;
class SpectralModel;

namespace NCSignals
{
using ProjectSavedSlot = boost::function<void(const NCProject&)>;
using ProjectSlot = boost::function<void(NCProject&)>;
using ProjectNumberSlot = boost::function<void(NCProject&, int)>;
using ProjectDatasetSlot = boost::function<void(NCProject&, const NCDataSet&)>;
using ActiveModelSlot = boost::function<void(NCProject&, int, bool)>;
using WorksetChangedSlot = boost::function<void(NCProject&, const ModelInfo&)>;
using PredsetChangedSlot = boost::function<void(NCProject&, bool, int)>;
using PurgedSlot = boost::function<void(NCProject&, const NCIntegralVector<unsigned int, 0u>&)>;
using PreprocessingCreatedSlot = boost::function<void(NCProject&, const NCDataSet&, const SpectralModel&)>;

boost::signals2::connection ConnectProjectSaved(const ProjectSavedSlot& slot);
boost::signals2::connection ConnectActiveProjectChanged(const ProjectSlot& slot);
boost::signals2::connection ConnectProjectDestroying(const ProjectSlot& slot);
boost::signals2::connection ConnectProjectInitialised(const ProjectSlot& slot);
boost::signals2::connection ConnectProjectOptionsChanged(const ProjectSlot& slot);
boost::signals2::connection ConnectProjectCreated(const ProjectSlot& slot);
boost::signals2::connection ConnectDatasetDestroying(const ProjectNumberSlot& slot);
boost::signals2::connection ConnectDatasetDeleted(const ProjectNumberSlot& slot);
boost::signals2::connection ConnectDatasetCreated(const ProjectDatasetSlot& slot);
boost::signals2::connection ConnectDatasetTransposed(const ProjectDatasetSlot& slot);
boost::signals2::connection ConnectModelDestroying(const ProjectNumberSlot& slot);
boost::signals2::connection ConnectModelDeleted(const ProjectNumberSlot& slot);
boost::signals2::connection ConnectActiveModelChanged(const ActiveModelSlot& slot);
boost::signals2::connection ConnectWorksetChanged(const WorksetChangedSlot& slot);
boost::signals2::connection ConnectPredsetChanged(const PredsetChangedSlot& slot);
boost::signals2::connection ConnectVariablesPurged(const PurgedSlot& slot);
boost::signals2::connection ConnectObservationsPurged(const PurgedSlot& slot);
boost::signals2::connection ConnectPreprocessingCreated(const PreprocessingCreatedSlot& slot);

void RaiseProjectSaved(const NCProject& project);
void RaiseActiveProjectChanged(NCProject& project);
void RaiseProjectDestroying(NCProject& project);
void RaiseProjectInitialised(NCProject& project);
void RaiseProjectOptionsChanged(NCProject& project);
void RaiseProjectCreated(NCProject& project);
void RaiseDatasetDestroying(NCProject& project, int iDataset);
void RaiseDatasetDeleted(NCProject& project, int iDataset);
void RaiseDatasetCreated(NCProject& project, const NCDataSet& dataset);
void RaiseDatasetTransposed(NCProject& project, const NCDataSet& dataset);
void RaiseModelDestroying(NCProject& project, int iModel);
void RaiseModelDeleted(NCProject& project, int iModel);
void RaiseActiveModelChanged(NCProject& project, int iModel, bool bGroup);
void RaiseWorksetChanged(NCProject& project, const ModelInfo& info);
void RaisePredsetChanged(NCProject& project, bool bFlag, int iPredset);
void RaiseVariablesPurged(NCProject& project, const NCIntegralVector<unsigned int, 0u>& ids);
void RaiseObservationsPurged(NCProject& project, const NCIntegralVector<unsigned int, 0u>& ids);
void RaisePreprocessingCreated(NCProject& project, const NCDataSet& dataset, const SpectralModel& model);

// While disabled, RaisePredsetChanged calls no slot.
void DisablePredsetChanged();
void EnablePredsetChanged();
} // namespace NCSignals
