// The workflow behind the workset functions of the C interface that read a
// workset's terms: the C functions check their arguments and call one of
// these inside the frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"

class KRWorksetClass;
class KRXProject;
class ModelTerm;
class WorksetSpec;

namespace KRWorksetServices
{
// The model term of block iBlock (0: X, 1: Y, else counted past the X
// terms without an upper bound) at 1-based iIndex; KRErrorException 29
// (KR_E_INVALID_INDEX) outside the block or when the workset has no term
// there.
const ModelTerm& TermAt(const WorksetSpec& workset, int iBlock, int iIndex);

// The term a caller's description stands for, owned by the caller: the
// 1-based positions of one to three variables of dataset iDataset (one of
// the workset's), with optional lags and time-distance and speed variables
// (null slots, null handles and empty vectors: none; lags all 0: none).
// Checked in this order: the positions' handle (KRErrorException 15), their
// count, the optional handles (15), the vectors' sizes, the dataset (31),
// the lag variables, the positions (NCError for the counts and positions).
std::unique_ptr<ModelTerm> TermOf(const KRWorksetClass& workset, int iDataset, KR_IntVector hVariables,
                                  KR_FloatVector* pLags, KR_IntVector* pTimeDistance, KR_IntVector* pSpeed);

// The variables of a term, as 1-based positions in the lowest-numbered
// dataset that holds every one of them, with each variable's lag and the
// positions of its time-distance and speed variables (-1: none).
struct TermVariables
{
    int iDataset = 0;
    std::vector<int> variables;
    std::vector<float> lags;
    std::vector<int> timeDistance;
    std::vector<int> speed;
};
// NCError "Inconsistency in workset" when a variable or the dataset is not
// the project's; KRErrorException 29 when no one dataset holds them all.
TermVariables VariablesOf(const KRWorksetClass& handle, const WorksetSpec& workset, const ModelTerm& term);

// Adds the observations at the 1-based positions of dataset iDataset to the
// handle's workset (the dataset first joins its data when it is not one of
// them) and hands out, in a new vector stored in the slot (a live vector
// there is released), the position of each in the workset's sorted
// observation list when it was found or inserted. KRErrorException 29 for a
// dataset that is not the project's (nothing changed), or for a position
// outside the dataset, checked in turn: the data stay widened, the
// observation list as it was, and the slot holds the answers found before.
void AddObservations(const KRWorksetClass& handle, int iDataset, const std::vector<int>& positions,
                     KR_IntVector* pSlot);
// The classes of the workset from the settings of the qualitative variable
// of term (a term of one variable): the setting names become the class
// names, each observation gets the class of its rounded value (missing and
// values no class number holds: 0) and the observations without a class
// leave the workset. NCError when the term's variable is not in the
// workset's data or is not qualitative.
void AutogenerateClasses(WorksetSpec& workset, const ModelTerm& term);

// ---- the workset's data and terms ----
// The numbers of the project's datasets among the caller's, in their order
// (numbers the project has no dataset of are left out).
std::vector<int> KnownDatasets(const KRXProject& project, const std::vector<int>& numbers);
// Adds dataset iDataset to the workset's data, its terms kept:
// KRErrorException 29 when the dataset is one of them already or not the
// project's.
void AddDataset(const KRWorksetClass& handle, int iDataset);
// Adds the term to X (block 0) or Y (any other block) and gives its index
// in that block (as the workset's sink is told of a term it refuses).
int AddTerm(WorksetSpec& workset, std::unique_ptr<ModelTerm> pTerm, int iBlock);
// The index of a term equal to the probe: its Y position for block 1 (-1
// when it is no Y term), else its workset index (0 when absent).
int TermIndex(const WorksetSpec& workset, const ModelTerm& probe, int iBlock);
// The name of the term at a block and index (block 1 counts within Y) in
// the alias series iAlias; KRErrorException 29 for no term there.
std::string TermName(const KRWorksetClass& handle, int iBlock, int iIndex, int iAlias);
// Removes the term at a block and index (block 1: a Y position, else a
// workset index), or every term of the block for index -1; an index that
// names no term removes nothing.
void RemoveTerms(WorksetSpec& workset, int iBlock, int iIndex);
// The term a block and an index address (block 1 counts within Y, any other
// block takes a workset index); null for none.
const ModelTerm* ClassTerm(const WorksetSpec& workset, int iBlock, int iIndex);

// ---- observations ----
// The index itself when it names a workset observation, else
// KRErrorException 29 "Workset observation index out of range.".
int CheckedObservation(const WorksetSpec& workset, int iIndex);
// The name of workset observation iIndex in alias series iAlias (empty for a
// series it lacks); KRErrorException 29 for an index outside the list.
std::string ObservationName(const WorksetSpec& workset, int iIndex, int iAlias);
// Removes workset observation iIndex, or every observation for -1;
// KRErrorException 29 for another index outside the list.
void RemoveObservation(WorksetSpec& workset, int iIndex);
// The workset position of the data row iDatasetIndex; 0 when the workset
// does not hold it.
int ObservationIndex(const WorksetSpec& workset, int iDatasetIndex);

// ---- classes ----
// The class numbers the observations use, ascending, without 0.
std::vector<int> UsedClasses(const WorksetSpec& workset);
// Names class iClass (1 or above, else NCError), the classes before it
// without a name getting their default names; a list that the memory the
// system can still give cannot hold is refused (KRErrorException, code 1).
void SetClassName(WorksetSpec& workset, int iClass, const char* szName);
// Adds class iClass to the classes of the term at a block and index, or
// clears them for class 0; KRErrorException 29 for no term there.
void AddVariableClass(WorksetSpec& workset, int iBlock, int iIndex, int iClass);
} // namespace KRWorksetServices
