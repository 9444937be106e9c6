// The workflow behind the workset functions of the C interface that read a
// workset's terms: the C functions check their arguments and call one of
// these inside the frame.
#pragma once

#include <memory>
#include <vector>

#include "CInterface/KRTypes.h"

class KRWorksetClass;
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
// handle's workset (the dataset joins its data when it is not one of them)
// and gives the position of each in the workset's sorted observation list.
// KRErrorException 29 for a dataset that is not the project's or a position
// outside it, both found before the workset changes.
std::vector<int> AddObservations(const KRWorksetClass& handle, int iDataset, const std::vector<int>& positions);
// The classes of the workset from the settings of the qualitative variable
// of term (a term of one variable): the setting names become the class
// names, each observation gets the class of its rounded value (missing and
// values no class number holds: 0) and the observations without a class
// leave the workset. NCError when the term's variable is not in the
// workset's data or is not qualitative.
void AutogenerateClasses(WorksetSpec& workset, const ModelTerm& term);
} // namespace KRWorksetServices
