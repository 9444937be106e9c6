// Helpers of the exported functions: the one-time initialisation, the
// conversions of the interface's enumerations and the checks of component
// numbers and selection lists. Checks throw KRErrorException with a code and
// a message; conversions are pure.
#pragma once

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "nc/util/MissingValue.h"

class ColumnTerms;
class KRBEModel;
class KRBLModel;
class KRIntVector;
class KRModel;
class NCBatchModel;
template <typename IntType, IntType MisVal>
class NCIntegralVector;

// The one-time initialisation: process locale, the calling thread's log sink
// and the plug-in report. Runs its steps once per process, under its own
// lock; a second caller waits and returns. Always true.
bool Init();

// The locale Init gives the process: "en_US.utf8" when the system has it,
// else "C.UTF-8" (and bFellBack is set). The name is a parameter for tests.
std::string ChooseProcessLocale(const char* szPreferred, bool& rbFellBack);

// The value a C host passed for an enumeration parameter. A C caller may
// pass any int; loading such a value through the C++ enumeration type is
// undefined when it lies outside the type's range, so the bits are read as
// an int instead. Take the parameter by reference to avoid the typed load.
template <class E>
int CallerEnumValue(const E& e)
{
    static_assert(sizeof(E) == sizeof(int), "C enumerations are int-sized");
    int iValue = 0;
    std::memcpy(&iValue, &e, sizeof iValue);
    return iValue;
}

// 0 is false, any other value true.
inline bool GetBoolValue(const KR_BoolEnum& e)
{
    return CallerEnumValue(e) != 0;
}

// Component checks against a count A of components of one kind, with
// component 0 allowed or not (codes 25, 26).
void CheckComponentCount(int iCount, bool bZeroAllowed, int iComponent);
// The last-component-only check of O2PLS vectors (codes 25, 27, 28).
void CheckO2PLSComponentCount(int iCount, bool bZeroAllowed, int iComponent);

using IntegerList = std::list<int>;

// The component list of a selection (slot, null handle or empty vector: all,
// the null list) against iCount components (codes 43, 25, 26).
std::shared_ptr<IntegerList> GetComponentList(KR_IntVector* pSlot, int iCount, bool bZeroAllowed);
// The selection of vectors that exist only for the last component: the
// default is that component alone (codes 43, 27, 28).
std::shared_ptr<IntegerList> GetOPLSComponentList(KR_IntVector* pSlot, int iCount, bool bZeroAllowed);
// The values of an integer vector, each in 1..iMaximum (code 8, "Invalid
// value."); a null vector gives the null list, an empty one an empty list.
std::shared_ptr<IntegerList> GetIntegerList(const KRIntVector* pVector, int iMaximum);
// Replaces the values of the integer vector in the slot. A slot that holds
// no live integer vector gets a new one by the slot rule.
void SetKRIntVector(KR_IntVector* pSlot, const NCIntegralVector<int, NCMissing::kMisInt>* pValues);
// The score-correlation form: each selected component is predictive (limit
// iPredictive) unless the kind vector's element at its position is false
// (limit iOrthogonal); with no selection, 1..iPredictive, all predictive.
void GetComponentList(KR_IntVector* pSlot, KR_BoolVector* pKindSlot, int iPredictive, int iOrthogonal,
                      IntegerList& rList, std::vector<bool>& rPredictive);
// What a selection that names a term again gives: the term once, at its
// first selection, or the term again at each selection.
enum class TermRepeats
{
    Once,
    Kept
};
// The model's terms at the selected 1-based positions, in the order of the
// selection, a repeated position as eRepeats says; null without a
// selection (slot, null handle or empty vector: all terms). Code 8 "The
// request is for column term {1}, but the model has only {2} column terms"
// for a position outside them.
std::unique_ptr<ColumnTerms> GetColumnTerms(KR_IntVector* pSlot, const ColumnTerms* pTerms,
                                            TermRepeats eRepeats = TermRepeats::Once);
// Code 8 "The request is for column term {1}, but the model has only {2}
// column terms" unless 1 <= iIndex <= iCount.
void CheckColumnTermIndex(int iIndex, int iCount);

// ---- batch evolution and batch-level models ----

// The batch evolution model handle (38 for a null, stale or other handle,
// naming the argument hModel).
KRBEModel& CheckBatchEvolutionModel(KR_Model hModel);
// The batch-level model handle (39 for a null, stale or other handle,
// naming the argument hModel).
KRBLModel& CheckBatchLevelModel(KR_Model hModel);
// The model's core model as a batch evolution model; NCError "Unable to get
// batch model." (code 1) when it is none.
const NCBatchModel& BatchModelOf(const KRModel& model);
// The caller's batch selection (1-based positions among the model's
// batches, in the caller's order, duplicates kept): the null list for all
// batches when the slot, its handle or the vector is empty; 14 "Unable to
// get batch model." when the model is no batch evolution model; 8 "Invalid
// values in Batch index vector." for a position outside 1..batches.
std::shared_ptr<IntegerList> GetBatchIndexes(const KRModel& model, KR_IntVector* pSlot);
