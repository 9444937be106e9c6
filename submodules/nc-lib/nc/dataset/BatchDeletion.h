// Carries out the batch and phase choices of a batch import on a dataset
// bundle before the dataset exists: rows of deselected batches and phases go,
// renamed phases give their new names to the observations, and the batch
// information is rebuilt without the removed parts. A batch stays when its
// record is flagged used, a phase when its record is; a phase's second name
// is its new name. Each operation can append an account of what it did to a
// log text (nothing is written for a null log; the edits are the same).
//
// Rows must be grouped: every batch one contiguous run, in the order of the
// batch information, and within a batch every phase contiguous.
#pragma once

#include <string>

class DatasetComponents;

class ConditionalDeleteBatchAndPhase
{
public:
    explicit ConditionalDeleteBatchAndPhase(DatasetComponents& components) : mrComponents(components) {}

    // The whole procedure; the bundle must have batch import settings.
    void UpdateDataAccordingToBatchAndPhaseInfo(std::string* pLog);
    // Removes deselected batches, and deselected phases of kept batches.
    bool DeleteSelectedPhasesAndBatches(std::string* pLog);
    // Without batches: removes the rows of deselected phases.
    void DeleteSelectedPhases(std::string* pLog);
    // Gives the observations the new names of their phases.
    void MergeAndRenamePhases(std::string* pLog);
    // Removes count rows of the batch, found from row start on; the row where
    // the removal began, or start when the batch was not found.
    int RemoveBatch(const char* szBatchName, int start, int count);
    // The same for the rows of one phase of one batch.
    int RemovePhase(const char* szBatchName, const char* szPhaseName, int start, int count);
    // Rebuilds the batch information without deselected batches and phases.
    void RemoveDeletedBatchesAndPhasesFromBatchInfoVector();
    // Keeps one used phase record per new name (the first in list order).
    void ExcludeDuplicateMergedPhaseInfos();

private:
    // Removes count rows from row first on (cut at the last row).
    void RemoveRows(int first, int count);
    int SizeRows() const;

    DatasetComponents& mrComponents;
};
