// The limit rules of the nine data vector kinds that carry alarm limits.
#include "nc/online/LimitsDataVector.h"

#include <limits>
#include <sstream>

#include "nc/model/ModelProject.h"
#include "nc/online/DataVectorKinds.h"
#include "nc/workset/ColumnTerm.h"

namespace AlarmsAndLimits
{
namespace
{
// A static inside a function is created on first use, so the map exists whenever a rule object's
// constructor registers itself, whatever the order of static initialisation. The map holds plain
// pointers and does not own the rules.
std::map<std::string, const LimitsDataVector*>& Rules()
{
    // Never destroyed: calls made while the process exits use it.
    static std::map<std::string, const LimitsDataVector*>& sAvailableDataVectors =
        *new std::map<std::string, const LimitsDataVector*>();
    return sAvailableDataVectors;
}

// lowest() is the most negative float; min() would be the smallest positive normal one.
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kHighest = std::numeric_limits<float>::max();
// Serves as a lower bound just above zero for the kinds whose range leaves out zero and negative
// values.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// The accepted levels, the empty-levels rule and the value range of a kind.
class LevelRules : public LimitsDataVector
{
public:
    // The base constructor registers this before the members below are set, so the rules may be
    // used only once construction is complete. GetVectorName runs during static initialisation
    // here and must not depend on another source unit's statics.
    LevelRules(VectorType eType, std::set<LimitLevel> levels, float fMin, float fMax, bool bAllowEmpty = false)
        : LimitsDataVector(GetVectorName(eType)),
          mLevels(std::move(levels)),
          mfMin(fMin),
          mfMax(fMax),
          mbAllowEmpty(bAllowEmpty)
    {}
    const std::set<LimitLevel>& GetValidLimitLevels() const override { return mLevels; }
    bool IsAllowEmptyLevels() const override { return mbAllowEmpty; }
    void GetMinMax(float& rMin, float& rMax) const override
    {
        rMin = mfMin;
        rMax = mfMax;
    }

private:
    std::set<LimitLevel> mLevels;
    float mfMin;
    float mfMax;
    bool mbAllowEmpty;
};

// The numbers 1 to n as the global locale writes integers (options are for
// display: a grouping locale groups the digits of 1000 and above).
std::vector<std::string> Numbers(int n)
{
    // Zero or a negative n gives an empty list. Each number gets a fresh stream, which takes the
    // global locale in force at that moment.
    std::vector<std::string> options;
    for (int i = 1; i <= n; ++i) {
        std::ostringstream os;
        os << i;
        options.push_back(os.str());
    }
    return options;
}

class VarIDLimitsDataVector final : public LevelRules
{
public:
    // The only rules here that pass true for empty levels.
    VarIDLimitsDataVector() : LevelRules(XVar, {LoLo, Target, HiHi}, kLowest, kHighest, true) {}
    // A fixed prompt, whatever the model holds. The index from GetOptionsIx is therefore a
    // position among the raw variables, not in this list.
    std::vector<std::string> GetOptions(const AvailableDataVectors&) const override { return {"Select variables..."}; }
    int GetOptionsIx(const AvailableDataVectors& available, const DataVector& v) const override
    {
        const auto* p = dynamic_cast<const XVarDataVector*>(&v);
        if (!p)
            return -1;
        const ColumnTerm& term = p->GetTerm();
        // The order is tested before the first mother is read; a term without mothers searches for
        // 0. With raw variables {7, 12, 30} and mother 12 the result is 1.
        const unsigned int uID = term.GetMotherVariables() && term.GetTermOrder() > 0 ? term.GetMother(1) : 0u;
        const std::vector<unsigned int>& raw = available.GetRawVariables();
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == uID)
                return static_cast<int>(i);
        return -1;
    }
};

class DModXLimitsDataVector final : public LevelRules
{
public:
    DModXLimitsDataVector() : LevelRules(DModX, {Hi, HiHi}, kEpsilon, kHighest) {}
    // Unlike the score kinds, which always use standard-deviation limits, this depends on the
    // model.
    bool UseStdevLimits(const AvailableDataVectors& available) const override { return available.IsBEM(); }
};

class DModXPlusLimitsDataVector final : public LevelRules
{
public:
    DModXPlusLimitsDataVector() : LevelRules(DModXPlus, {Hi, HiHi}, kEpsilon, kHighest) {}
};

class PModXLimitsDataVector final : public LevelRules
{
public:
    // Accepts only the low levels and tops out at 1, the reverse of the DModX rules with their
    // high levels and open top.
    PModXLimitsDataVector() : LevelRules(PModX, {LoLo, Lo}, kEpsilon, 1.0f) {}
};

class PModXPlusLimitsDataVector final : public LevelRules
{
public:
    PModXPlusLimitsDataVector() : LevelRules(PModXPlus, {LoLo, Lo}, kEpsilon, 1.0f) {}
};

// The score kinds: one option per component, standard-deviation limits.
template <class Vector>
class ComponentRules final : public LevelRules
{
public:
    // The count is passed as a pointer to a virtual member, so one template serves both score
    // kinds and the call still reaches the model's own override.
    ComponentRules(VectorType eType, int (AvailableDataVectors::*count)() const)
        : LevelRules(eType, {LoLo, Lo, Hi, HiHi}, kLowest, kHighest), mCount(count)
    {}
    std::vector<std::string> GetOptions(const AvailableDataVectors& available) const override
    {
        return Numbers((available.*mCount)());
    }
    bool UseStdevLimits(const AvailableDataVectors&) const override { return true; }
    int GetOptionsIx(const AvailableDataVectors&, const DataVector& v) const override
    {
        const auto* p = dynamic_cast<const Vector*>(&v);
        // Components count from 1 and options from 0, so component 3 is option 2. The result is
        // not compared with the number of options.
        return p ? p->GetComponent() - 1 : -1;
    }

private:
    int (AvailableDataVectors::*mCount)() const;
};

class T2RangeLimitsDataVector final : public LevelRules
{
public:
    T2RangeLimitsDataVector() : LevelRules(T2Range, {Hi, HiHi}, kEpsilon, kHighest) {}
    std::vector<std::string> GetOptions(const AvailableDataVectors& available) const override
    {
        std::vector<std::string> options;
        if (available.IsO2PLS())
            return options;
        // With three components the list is 1-3, 1-2, 1-1, 2-3, 2-2, 3-3: A(A+1)/2 entries, here
        // 6. Answering false keeps the walk going to the end.
        ForEachOption(available, [&](int i, int j) {
            options.push_back(std::to_string(i) + "-" + std::to_string(j));
            return false;
        });
        return options;
    }
    int GetOptionsIx(const AvailableDataVectors& available, const DataVector& v) const override
    {
        const auto* p = dynamic_cast<const T2RangeDataVector*>(&v);
        if (!p)
            return -1;
        // Such a model is treated as having one choice, so the vector's own range plays no part.
        if (available.IsO2PLS())
            return 0;
        int k = 0;
        int iFound = -1;
        // k counts the visited pairs and so equals the option index: with three components, 2-2 is
        // found at 4. A range outside the model's pairs leaves -1.
        ForEachOption(available, [&](int i, int j) {
            if (i == p->GetFrom() && j == p->GetTo())
                iFound = k;
            ++k;
            return iFound >= 0;
        });
        return iFound;
    }
    void GetComponents(const AvailableDataVectors& available, int iOption, int& rFirst, int& rLast) const override
    {
        if (available.IsO2PLS()) {
            // One option: every predictive and orthogonal component.
            rFirst = 1;
            // With 2 predictive and 3 orthogonal components the range is 1 to 5.
            rLast = available.GetNumPredictiveComponents() + available.GetNumXOrthogonalComponents();
            return;
        }
        // The full range stands unless the walk finds the option, so a negative or too large index
        // yields 1 to A.
        rFirst = 1;
        rLast = available.GetNumComponents();
        int k = 0;
        ForEachOption(available, [&](int i, int j) {
            // k advances on each visit, match or not. With three components, option 3 is reached
            // on the fourth visit and gives 2 to 3.
            if (k++ != iOption)
                return false;
            rFirst = i;
            rLast = j;
            return true;
        });
    }

private:
    // i from 1 to A, j from A down to i; stops when visit answers true.
    template <class Visit>
    static void ForEachOption(const AvailableDataVectors& available, Visit visit)
    {
        // GetOptions, GetOptionsIx and GetComponents all rely on this one order; changing it
        // changes what an option index means. Without components nothing is visited.
        const int a = available.GetNumComponents();
        for (int i = 1; i <= a; ++i)
            for (int j = a; j >= i; --j)
                if (visit(i, j))
                    return;
    }
};

class YPredLimitsDataVector final : public LevelRules
{
public:
    YPredLimitsDataVector() : LevelRules(YPred, {LoLo, Lo, Hi, HiHi}, kLowest, kHighest) {}
    std::vector<std::string> GetOptions(const AvailableDataVectors& available) const override
    {
        std::vector<std::string> options;
        const ColumnTerms* pY = available.GetYTerms();
        // The shared pointer keeps the project alive while its variables are used for the names
        // below.
        const auto pProject = pY ? available.GetProject() : nullptr;
        if (!pProject)
            return options;
        // ColumnTerms counts from 1, so term 1 becomes option 0.
        for (int i = 1; i <= pY->Size(); ++i)
            options.push_back((*pY)[i].GetPrimaryName(&pProject->GetVariables()));
        return options;
    }
    int GetOptionsIx(const AvailableDataVectors& available, const DataVector& v) const override
    {
        const ColumnTerms* pY = available.GetYTerms();
        const auto* p = dynamic_cast<const YPredDataVector*>(&v);
        // Two kinds of failure: -1 when there are no Y terms or v is another kind of vector, -2
        // when the model has Y terms but this one is not among them.
        if (!pY || pY->Size() == 0 || !p)
            return -1;
        const int iPosition = pY->Find(p->GetTerm());
        return iPosition >= 1 ? iPosition - 1 : -2;
    }
};

// Constructing these objects is what registers the rules; nothing refers to them by name. They
// share a source unit with GetVector, so a program that links GetVector gets them too.
const VarIDLimitsDataVector sVarIDLimitsDataVector;
const DModXLimitsDataVector sDModXLimitsDataVector;
const DModXPlusLimitsDataVector sDModXPlusLimitsDataVector;
const PModXLimitsDataVector sPModXLimitsDataVector;
const PModXPlusLimitsDataVector sPModXPlusLimitsDataVector;
// The vector type and the counting function must belong together: the first recognises the vector,
// the second sets how many options it has.
const ComponentRules<ScoreDataVector> stLimitsDataVector(Score, &AvailableDataVectors::GetNumPredictiveComponents);
const ComponentRules<OrthogonalScoreDataVector> stoLimitsDataVector(OrthogonalScore,
                                                                    &AvailableDataVectors::GetNumXOrthogonalComponents);
const T2RangeLimitsDataVector sT2RangeLimitsDataVector;
const YPredLimitsDataVector sYPredLimitsDataVector;
} // namespace

LimitsDataVector::LimitsDataVector(const std::string& strName)
{
    // Only the address is stored, so the object must stay alive as long as lookups may return it.
    Rules()[strName] = this;
}

const LimitsDataVector* LimitsDataVector::GetVector(const std::string& strName)
{
    const auto& rules = Rules();
    // find, unlike operator[], leaves the map unchanged for an unknown name.
    const auto it = rules.find(strName);
    return it == rules.end() ? nullptr : it->second;
}

void RegisterOnlineDataVectors()
{
    // The returned factories are discarded; the reference itself matters, since it makes a linker
    // take the source unit defining each GetClassFactory out of an archive.
    ScoreDataVector::GetClassFactory();
    DModXDataVector::GetClassFactory();
    DModXPlusDataVector::GetClassFactory();
    PModXDataVector::GetClassFactory();
    PModXPlusDataVector::GetClassFactory();
    MaturityDataVector::GetClassFactory();
    ObsNumDataVector::GetClassFactory();
    XVarDataVector::GetClassFactory();
    YPredDataVector::GetClassFactory();
    YVarDataVector::GetClassFactory();
}
} // namespace AlarmsAndLimits
