// Turning a bundle of dataset components into a new dataset of a project:
// the identifier series of the new infos are aligned with the project's,
// the new variables and observations are matched with the project's by
// primary identifier (letter case ignored) or added, classes and batches are
// set up, and the dataset is made. Only the project's dataset creation calls
// NCCreateDataset; the other functions are its steps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/IntegralVector.h"

class BatchImportSettings;
class NCDataSet;
class NCObservations;
class NCProject;
class VarObs;

// Bits of DatasetComponents::mnFlags read here.
namespace ComponentFlags
{
// The variable infos are the project's own variables (by unique identifier).
inline constexpr std::uint16_t kVariablesKnown = 0x1;
// Every observation is new to the project.
inline constexpr std::uint16_t kObservationsNew = 0x2;
} // namespace ComponentFlags

// Every info gets an empty identifier at the position (later series shift);
// an empty label is inserted at the same position.
void InsertSecondaryID(DatasetComponents::VariableInfoList& infos, std::vector<std::string>& labels, int iPosition);
void InsertSecondaryID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels, int iPosition);
// Every info moves its identifier from one position to another, and so does
// the label. NCInternalError (place "VarObsInfo::MoveItem", detail "false")
// for positions outside the labels or equal.
void MoveSecondaryID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels, int iFrom,
                     int iTo);
// Puts the batch, phase (or class), unit and phase-iteration series of the
// new observations at positions 2, 3, 4 and 5, renumbering every held
// position (the settings' positions and the used-position list) on each
// insertion or move; writes the final positions back into the settings.
void FixBatchPhaseID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels,
                     const NCObservations& observations, BatchImportSettings* pSettings, std::vector<int>& used,
                     bool bBatch);
// Matches the secondary series of the new infos with the container's by
// label (letter case ignored), reordering, inserting or appending series;
// the used positions become the container's series numbers.
void MatchSecondaryIDs(DatasetComponents::VariableInfoList& infos, std::vector<std::string>& labels,
                       const VarObs& container, std::vector<int>& used);
void MatchSecondaryIDs(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels,
                       const VarObs& container, std::vector<int>& used);

// Merges the new variable infos into the project's variables: ids gets one
// unique identifier per column, newIds those of the variables added. A
// variable whose type differs from the variable of its name (in the project,
// or added for an earlier column) tells the user and throws the integer 1;
// the variables of earlier columns stay merged, for the caller to put back.
void AddVariableIDs(DatasetComponents* pComponents, NCIntegralVector<unsigned int, 0u>& ids, NCProject& project,
                    std::vector<unsigned int>* pNewIds);
// Merges the new observation infos into the project's observations and adds
// one batch-level observation per new batch; the dataset's rows.
ObservationInfoVector AddObservationInfos(DatasetComponents* pComponents, NCProject& project);

// The new dataset of the project with that number (see the file comment).
std::shared_ptr<NCDataSet> NCCreateDataset(DatasetComponents* pComponents, std::vector<std::string>& classNames,
                                           std::map<std::uint32_t, std::string>& idNames, int iNumber,
                                           NCProject& project);
