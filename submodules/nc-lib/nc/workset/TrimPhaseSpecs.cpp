/*
 * Works out which observations of each batch a phase's trimming rule excludes, describes the rule
 * in words, and saves and restores rules in configuration sections and streams. miType is a set of
 * bits, so one rule can combine trimming at the start, trimming at the end, limits on a variable
 * and downsampling. SupplyVar tells a caller which variable a rule needs, and GetExcluded then
 * takes that variable's values. TrimPhaseSpecsVector maps phase numbers to lists of rules and owns
 * both the lists and the rules in them. Its copying, loading and reading all build the map through
 * the two Add overloads.
 */
#include "nc/workset/TrimPhaseSpecs.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include <boost/format.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/ConfigurationSection.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(TrimPhasSpecs, 2, 2, "TrimPhasSpecs");
DV_USTREAMABLE_DEFINE_RECORD(TrimPhaseSpecsVector, 2, 2, "TrimPhaseSpecsVector");

// Stores the values unchecked. Load and stream reading keep negative counts out, but here the
// caller must pass counts of 0 or more.
TrimPhasSpecs::TrimPhasSpecs(int iType, int iNumInBeg, int iNumInEnd, Operator eOp, float fLimit1, float fLimit2,
                             unsigned int uVar, int iSamplingRate)
    : muVar(uVar),
      miType(iType),
      meOperator(eOp),
      mfLimit1(fLimit1),
      mfLimit2(fLimit2),
      miNumInBeg(iNumInBeg),
      miNumInEnd(iNumInEnd),
      miSamplingRate(iSamplingRate)
{}

TrimPhasSpecs::~TrimPhasSpecs() = default;

// Orders by variable first, then type, operator, limits and counts. The sampling rate takes no
// part, so two rules that differ only in it are equivalent here, in agreement with operator==
// below.
bool operator<(const TrimPhasSpecs& a, const TrimPhasSpecs& b)
{
    if (a.muVar != b.muVar)
        return a.muVar < b.muVar;
    if (a.miType != b.miType)
        return a.miType < b.miType;
    if (a.meOperator != b.meOperator)
        return a.meOperator < b.meOperator;
    if (a.mfLimit1 != b.mfLimit1)
        return a.mfLimit1 < b.mfLimit1;
    if (a.mfLimit2 != b.mfLimit2)
        return a.mfLimit2 < b.mfLimit2;
    if (a.miNumInBeg != b.miNumInBeg)
        return a.miNumInBeg < b.miNumInBeg;
    return a.miNumInEnd < b.miNumInEnd;
}

// Leaves miSamplingRate out of the comparison. Code that must tell sampling rates apart has to
// compare them itself, as TrimPhaseSpecsVector::operator== does.
bool operator==(const TrimPhasSpecs& a, const TrimPhasSpecs& b)
{
    return a.muVar == b.muVar && a.miType == b.miType && a.meOperator == b.meOperator && a.mfLimit1 == b.mfLimit1 &&
           a.mfLimit2 == b.mfLimit2 && a.miNumInBeg == b.miNumInBeg && a.miNumInEnd == b.miNumInEnd;
}

void TrimPhasSpecs::Save(ConfigurationSection* pSection) const
{
    DV_PRECONDITION(pSection);
    pSection->WriteInt("Var", static_cast<int>(muVar));
    pSection->WriteInt("Type", miType);
    pSection->WriteInt("Operator", meOperator);
    pSection->WriteFloat("Limit1", mfLimit1);
    pSection->WriteFloat("Limit2", mfLimit2);
    pSection->WriteInt("NumInBeg", miNumInBeg);
    pSection->WriteInt("NumInEnd", miNumInEnd);
    pSection->WriteInt("SamplingRate", miSamplingRate);
}

// Resets the rule first, so an absent key gives the default and not the value held before the
// call. A section without Type therefore loads as TrimFirst with a count of 0, which excludes
// nothing.
void TrimPhasSpecs::Load(const ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection);
    *this = TrimPhasSpecs();
    int i = 0;
    if (pSection->ReadInt("Var", i))
        muVar = static_cast<unsigned int>(i);
    if (pSection->ReadInt("Type", i))
        miType = i;
    // An operator outside the known ones is kept as stored: it excludes
    // nothing by value.
    if (pSection->ReadInt("Operator", i))
        meOperator = static_cast<Operator>(i);
    pSection->ReadFloat("Limit1", mfLimit1);
    pSection->ReadFloat("Limit2", mfLimit2);
    // Negative counts would make the trimming reach outside the batch: they
    // stay at 0.
    if (pSection->ReadInt("NumInBeg", i) && i >= 0)
        miNumInBeg = i;
    if (pSection->ReadInt("NumInEnd", i) && i >= 0)
        miNumInEnd = i;
    if (pSection->ReadInt("SamplingRate", i))
        miSamplingRate = i;
}

// ruVar is written in every case and is UNIQUEID_UNKNOWN whenever the result is false. The result
// is true only if the rule trims by variable and a variable is set.
bool TrimPhasSpecs::SupplyVar(unsigned int& ruVar) const
{
    if (miType & TrimByVar) {
        ruVar = muVar;
        return muVar != UNIQUEID_UNKNOWN;
    }
    ruVar = UNIQUEID_UNKNOWN;
    return false;
}

namespace
{
// The English text is the lookup key within the "Trim phases" context, so rewording a literal
// passed here also requires the translation catalogues to change.
std::string Tr(const char* szText)
{
    return dv3::pgettext("Trim phases", szText);
}

// Fills a "%1%"-style text; a translation with a broken format falls back
// to the untranslated text's arguments appended.
template <class... A>
std::string Fill(const std::string& fmt, const A&... args)
{
    try {
        boost::format f(fmt);
        // Surplus arguments are tolerated, so a translation may leave out a placeholder such as
        // the unit. Other format errors still throw and are caught below.
        f.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        ((f % args), ...);
        return f.str();
    } catch (const boost::io::format_error&) {
        // The text is returned as it stands, placeholders included, so a malformed translation
        // does not throw a format error out of GetExpression.
        return fmt;
    }
}

} // namespace

// Builds up to two sentences: one for the positional rules (first, last, downsampling) and one for
// the variable limits, separated by a line break. First 2 and last 3 give "2 first observations
// excluded and 3 last observations excluded from each batch/phase." With no type bit set the
// result is empty.
std::string TrimPhasSpecs::GetExpression(const char* szVarName, const std::string& strUnit) const
{
    std::string s;
    if (miType & TrimFirst) {
        s = Fill(Tr("%1% first observations excluded"), miNumInBeg);
        if (miType & TrimLast)
            s += Fill(Tr(" and %1% last observations excluded"), miNumInEnd);
    } else if (miType & TrimLast) {
        s = Fill(Tr("%1% last observations excluded"), miNumInEnd);
    }
    // A rate of 1 keeps every observation, so it is not mentioned; GetExcluded ignores it by the
    // same test.
    if ((miType & Downsample) && miSamplingRate > 1)
        s += DvStdString::FillOrdinal(s.empty() ? Tr("Downsized to use every {1,ordinal} observation")
                                                : Tr(" and downsized to use every {1,ordinal} observation"),
                                      miSamplingRate);
    if (!s.empty()) {
        s += Tr(" from each batch/phase.");
        if (miType & TrimByVar)
            s += '\n';
    }
    if (miType & TrimByVar) {
        // Without a name the variable's number stands in for it.
        s += szVarName ? Fill(Tr("Observations with '%1%' "), std::string(szVarName))
                       : Fill(Tr("Observations with var '%1%' "), muVar);
        // The unit carries its own trailing space because the texts have none between %2% and
        // "are". A limit of 5 with unit "C" reads "< 5 C are excluded.", and without a unit "< 5
        // are excluded."
        const std::string u = strUnit.empty() ? std::string() : strUnit + " ";
        // The limits are written as floats by the formatter's stream: six significant digits and the decimal
        // point of the process-wide locale.
        switch (meOperator) {
        case Less:
            s += Fill(Tr("< %1% %2%are excluded."), mfLimit1, u);
            break;
        case Greater:
            s += Fill(Tr("> %1% %2%are excluded."), mfLimit1, u);
            break;
        case LessOrEqual:
            s += Fill(Tr("<= %1% %2%are excluded."), mfLimit1, u);
            break;
        case GreaterOrEqual:
            s += Fill(Tr(">= %1% %2%are excluded."), mfLimit1, u);
            break;
        case OutsideRange:
            s += Fill(Tr("outside the range %1% - %2% %3%are excluded."), mfLimit1, mfLimit2, u);
            break;
        }
    }
    return s;
}

// Positions count from 1. pBatchStarts must be ascending and lie within the observations, since
// each batch ends just before the next start and the last one ends at iNumObs. pExcluded must be
// sorted on entry because it is searched by bisection; on return it also holds the new exclusions,
// sorted again. The return value lists only positions that were not excluded before.
NCIntVector TrimPhasSpecs::GetExcluded(int iNumObs, NCIntVector* pExcluded, const NCIntVector* pBatchStarts,
                                       const NCDataVector<float>* pVarVec, bool bRelativeToBatchStart)
{
    DV_PRECONDITION(pExcluded && pBatchStarts);
    // The length of the variable's values overrides the count passed in.
    if (pVarVec)
        iNumObs = pVarVec->Size();
    std::vector<int> out;
    auto add = [&](int i) {
        if (i < 1 || i > iNumObs)
            return;
        if (!std::binary_search(pExcluded->begin(), pExcluded->end(), i))
            out.push_back(i);
    };
    // A rule that trims by variable but gets no values skips its limits; its other parts still
    // apply.
    const bool bByVar = (miType & TrimByVar) && pVarVec;
    // Reversed range limits are put in order in the object itself, so the change outlasts the call
    // and a later GetExpression shows them swapped too.
    if ((miType & TrimByVar) && meOperator == OutsideRange && mfLimit1 > mfLimit2)
        std::swap(mfLimit1, mfLimit2);
    const int nb = pBatchStarts->Size();
    for (int b = 1; b <= nb; ++b) {
        const int s = (*pBatchStarts)[b];
        const int e = b < nb ? (*pBatchStarts)[b + 1] - 1 : iNumObs;
        int a = s;
        if (miType & TrimFirst) {
            // For a batch at 11 to 20 with miNumInBeg 3, last is 13 and the remaining stretch
            // starts at a = 14. With a count of 15, last stops at 20 and a becomes 21, so the
            // batch is used up and nothing runs into the next one.
            const int last = std::min(e, s + miNumInBeg - 1);
            for (int i = s; i <= last; ++i)
                add(i);
            a = std::max(last, s - 1) + 1;
        }
        // z is the last position before the tail. For a batch ending at 20 with miNumInEnd 4, z is
        // 16. It does not go below a - 1, so when the front trimming has left only 19 and 20, z is
        // 18 and the tail loop takes just those two.
        const int z = (miType & TrimLast) ? std::max(e - miNumInEnd, a - 1) : e;
        const bool bDown = (miType & Downsample) && miSamplingRate > 1;
        if (bByVar) {
            double o = 0;
            // The reference is the first non-missing value of the batch, searched from s and not
            // from a, so an observation trimmed at the front can still supply it. If none is found
            // it stays 0 and the limits act as absolute ones.
            if (bRelativeToBatchStart)
                for (int i = s; i <= z; ++i)
                    if ((*pVarVec)[i] != kMis) {
                        o = (*pVarVec)[i];
                        break;
                    }
            for (int i = a; i <= z; ++i) {
                // Downsampling counts from the first position left after front trimming. With a =
                // 4, z = 10 and a rate of 3, observations 4, 7 and 10 are kept. The dropped ones
                // are added at once and are not tested against the limits.
                if (bDown && (i - a) % miSamplingRate != 0) {
                    add(i);
                    continue;
                }
                const float v = (*pVarVec)[i];
                // A missing value is not excluded by a limit, whatever the operator.
                if (v == kMis)
                    continue;
                // With a reference of 20 and a limit of 5, Greater excludes values above 25.
                const double l1 = o + mfLimit1, l2 = o + mfLimit2;
                bool bOut = false;
                switch (meOperator) {
                case Less:
                    bOut = v < l1;
                    break;
                case Greater:
                    bOut = v > l1;
                    break;
                case LessOrEqual:
                    bOut = v <= l1;
                    break;
                case GreaterOrEqual:
                    bOut = v >= l1;
                    break;
                case OutsideRange:
                    bOut = v < l1 || v > l2;
                    break;
                }
                if (bOut)
                    add(i);
            }
        } else if (bDown) {
            // Starts at a + 1 because position a has remainder 0 and is kept anyway.
            for (int i = a + 1; i <= z; ++i)
                if ((i - a) % miSamplingRate != 0)
                    add(i);
        }
        // The upper bound matters when z was raised to a - 1: z + miNumInEnd may then lie beyond
        // the end of the batch.
        if (miType & TrimLast)
            for (int i = z + 1; i <= std::min(e, z + miNumInEnd); ++i)
                add(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // The add helper has filtered out positions already in pExcluded, so joining the two lists
    // creates no new duplicates.
    std::vector<int> all(pExcluded->begin(), pExcluded->end());
    all.insert(all.end(), out.begin(), out.end());
    std::sort(all.begin(), all.end());
    NCIntVector ex(static_cast<int>(all.size()), 0);
    for (size_t k = 0; k < all.size(); ++k)
        ex(static_cast<int>(k + 1)) = all[k];
    *pExcluded = ex;
    NCIntVector res(static_cast<int>(out.size()), 0);
    for (size_t k = 0; k < out.size(); ++k)
        res(static_cast<int>(k + 1)) = out[k];
    return res;
}

// The item numbers are the contract with UStreamableRead below: a field must keep its number in
// both methods. The operator is written as a 32-bit integer and read back through one.
bool TrimPhasSpecs::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 8);
    WriteToStreamDir(muVar, dir, 0);
    WriteToStreamDir(mfLimit1, dir, 1);
    WriteToStreamDir(mfLimit2, dir, 2);
    WriteToStreamDir(miNumInBeg, dir, 3);
    WriteToStreamDir(miNumInEnd, dir, 4);
    WriteToStreamDir(miType, dir, 5);
    WriteToStreamDir(static_cast<std::int32_t>(meOperator), dir, 6);
    WriteToStreamDir(miSamplingRate, dir, 7);
    dir.Close();
    return os.good();
}

bool TrimPhasSpecs::UStreamableRead(std::istream& is, unsigned short)
{
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        std::int32_t iOp = 0;
        ReadFromStreamDir(muVar, dir, 0, true);
        ReadFromStreamDir(mfLimit1, dir, 1, true);
        ReadFromStreamDir(mfLimit2, dir, 2, true);
        ReadFromStreamDir(miNumInBeg, dir, 3, true);
        ReadFromStreamDir(miNumInEnd, dir, 4, true);
        ReadFromStreamDir(miType, dir, 5, true);
        ReadFromStreamDir(iOp, dir, 6, true);
        miSamplingRate = 1;
        // Item 7 is optional. A record without it gets a rate of 1, which means no downsampling,
        // whereas a missing required item ends in the handler below.
        if (dir.GetInput(7))
            ReadFromStreamDir(miSamplingRate, dir, 7, true);
        // Checked once all items are in, so the members already hold the stored counts when this
        // throws; the object should then be discarded.
        if (miNumInBeg < 0 || miNumInEnd < 0)
            throw NCError(ExceptionMessage("A stored phase trimming excludes {1} first and {2} last observations.") %
                          miNumInBeg % miNumInEnd);
        meOperator = static_cast<Operator>(iOp);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

// ---- the set of a workset ----------------------------------------------------------------

TrimPhaseSpecsVector::TrimPhaseSpecsVector() = default;

// Makes deep copies, as each set deletes its own rules. Add creates a phase's entry along with its
// first rule, so a phase with a null or empty list gets no entry in the copy.
TrimPhaseSpecsVector::TrimPhaseSpecsVector(const TrimPhaseSpecsVector& other) : UStreamBase(other)
{
    for (const auto& [phase, list] : other.mPhaseMap)
        if (list)
            for (const TrimPhasSpecs* p : *list)
                Add(p, phase);
}

// Copies into a temporary and swaps, so if copying throws, this set is unchanged. The old rules
// are deleted along with the temporary.
TrimPhaseSpecsVector& TrimPhaseSpecsVector::operator=(const TrimPhaseSpecsVector& other)
{
    if (this != &other) {
        TrimPhaseSpecsVector tmp(other);
        swap(tmp);
    }
    return *this;
}

TrimPhaseSpecsVector::~TrimPhaseSpecsVector()
{
    Clear();
}

void TrimPhaseSpecsVector::swap(TrimPhaseSpecsVector& other) noexcept
{
    mPhaseMap.swap(other.mPhaseMap);
}

// Deletes the rules and then the list itself, so both must come from new. A null list is accepted.
void TrimPhaseSpecsVector::DeleteVector(SpecList* pList)
{
    if (!pList)
        return;
    for (TrimPhasSpecs* p : *pList)
        delete p;
    delete pList;
}

void TrimPhaseSpecsVector::Clear()
{
    for (auto& e : mPhaseMap)
        DeleteVector(e.second);
    mPhaseMap.clear();
}

// Appends a copy, so the caller keeps pSpec. The phase's list is created on first use, or when its
// entry holds null.
void TrimPhaseSpecsVector::Add(const TrimPhasSpecs* pSpec, int iPhase)
{
    DV_PRECONDITION(pSpec);
    SpecList*& list = mPhaseMap[iPhase];
    if (!list)
        list = new SpecList;
    list->push_back(new TrimPhasSpecs(*pSpec));
}

// Takes ownership of the list and its rules, so the caller must not delete them afterwards.
// Passing the list that the phase already holds is allowed and does not delete it.
void TrimPhaseSpecsVector::Add(SpecList* pList, int iPhase)
{
    DV_PRECONDITION(pList);
    auto it = mPhaseMap.find(iPhase);
    if (it != mPhaseMap.end()) {
        if (it->second != pList)
            DeleteVector(it->second);
        it->second = pList;
    } else {
        mPhaseMap.emplace(iPhase, pList);
    }
}

void TrimPhaseSpecsVector::Remove(int iPhase)
{
    const auto it = mPhaseMap.find(iPhase);
    if (it == mPhaseMap.end())
        return;
    DeleteVector(it->second);
    mPhaseMap.erase(it);
}

// Sections are numbered consecutively from 1 and the phase number is stored inside: phases 2 and 5
// become sections 1 and 2 with Phase 2 and Phase 5. Rule numbers start again at 1 within each
// phase.
void TrimPhaseSpecsVector::Save(ConfigurationSection* pSection) const
{
    DV_PRECONDITION(pSection);
    int i = 0;
    for (const auto& [phase, list] : mPhaseMap) {
        auto sub = pSection->CreateSubSection("TrimPhaseSpecs", ++i);
        if (!sub)
            return;
        sub->WriteInt("Phase", phase);
        int k = 0;
        if (list)
            for (const TrimPhasSpecs* p : *list) {
                auto spec = sub->CreateSubSection("TrimSpecs", ++k);
                if (spec)
                    p->Save(spec.get());
            }
    }
}

void TrimPhaseSpecsVector::Load(ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection);
    Clear();
    const int n = pSection->NumSubSections("TrimPhaseSpecs");
    int phase = 1;
    for (int i = 1; i <= n; ++i) {
        auto sub = pSection->CopyAndChangeSubSection("TrimPhaseSpecs", i);
        if (!sub)
            continue;
        int p = 0;
        // A section without a Phase key continues with the phase of the section before it, or
        // phase 1 at the start. Sections that end up with the same phase add their rules to one
        // list.
        if (sub->ReadInt("Phase", p))
            phase = p;
        const int m = sub->NumSubSections("TrimSpecs");
        for (int k = 1; k <= m; ++k) {
            auto spec = sub->CopyAndChangeSubSection("TrimSpecs", k);
            if (!spec)
                continue;
            TrimPhasSpecs t;
            t.Load(spec.get());
            Add(&t, phase);
        }
    }
}

// Both maps are sorted by phase number, so walking them side by side pairs equal phases. The order
// of rules within a phase matters, and a null list equals an empty one.
bool TrimPhaseSpecsVector::operator==(const TrimPhaseSpecsVector& o) const
{
    if (mPhaseMap.size() != o.mPhaseMap.size())
        return false;
    for (auto a = mPhaseMap.begin(), b = o.mPhaseMap.begin(); a != mPhaseMap.end(); ++a, ++b) {
        if (a->first != b->first)
            return false;
        const size_t na = a->second ? a->second->size() : 0, nb = b->second ? b->second->size() : 0;
        if (na != nb)
            return false;
        for (size_t k = 0; k < na; ++k)
            if (*(*a->second)[k] != *(*b->second)[k] ||
                (*a->second)[k]->miSamplingRate != (*b->second)[k]->miSamplingRate)
                return false;
    }
    return true;
}

bool TrimPhaseSpecsVector::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    std::ostream& o = dir.GetOutput(0);
    const auto n = static_cast<std::uint32_t>(mPhaseMap.size());
    WriteToStream(n, o);
    for (const auto& [phase, list] : mPhaseMap) {
        WriteToStream(phase, o);
        // Null lists are written as well, because the count above includes their entries; the
        // reader passes over them.
        WriteToStream(list, o); // presence, count, then per phase rule a presence byte and the object
    }
    dir.Close();
    return os.good();
}

// Empties the set before reading. A false return can leave the phases read up to that point in the
// map.
bool TrimPhaseSpecsVector::UStreamableRead(std::istream& is, unsigned short)
{
    Clear();
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::istream* pItem = dir.GetInput(0);
    if (!pItem)
        return false;
    std::uint32_t n = 0;
    // each phase takes at least its number and a presence byte
    if (!GenericStreamFuncs::detail::ReadCount(n, *pItem, 5))
        return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::int32_t phase = 0;
        // The rules stay in unique_ptrs while they are read, so a failed read frees them. They are
        // released into the raw list only after the whole phase has been read.
        std::vector<std::unique_ptr<TrimPhasSpecs>> specs;
        bool bPresent = false;
        if (!ReadFromStream(phase, *pItem, false) || !GenericStreamFuncs::detail::ReadPresence(bPresent, *pItem))
            return false;
        if (!bPresent)
            continue;
        if (!ReadFromStream(specs, *pItem, false))
            return false;
        auto* list = new SpecList;
        for (auto& s : specs)
            if (s)
                list->push_back(s.release());
        // This overload replaces, so if a phase number occurs twice in the stream, the later list
        // wins.
        Add(list, phase);
    }
    dir.Close();
    return is.good();
}
