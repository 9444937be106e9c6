/*
 * Two small tables of texts and values drive both directions between codes and display names: a
 * kind from the low byte, then a workset suffix from the rest. The other functions check codes or
 * translate the older numbering, and none of them keeps state.
 */
#include "nc/workset/ModelType.h"

#include <cstring>

#include "utl/Precondition.h"

namespace
{
struct Row
{
    const char* szText;
    std::int32_t iValue;
};

// The order matters because both searches stop at the first match. "OPLS(pre12)" must precede
// "OPLS", which is a prefix of it, and the first "OPLS" row makes that text parse as 8, not 16.
const Row kModelNames[] = {{"PCA", 1}, {"PLS", 2}, {"OPLS(pre12)", 4}, {"OPLS", 8}, {"OPLS", 16}, {"MOCA", 32}};
const Row kSuffixes[] = {{"-X", 0x100}, {"-Y", 0x200}, {"-X&Y", 0x300}, {"-Class", 0x400}, {"-DA", 0x500}};

bool StartsWith(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
} // namespace

std::string ModelTypeE::GetModelTypeName(CombinedType eType)
{
    std::string name;
    const int kind = Kind(eType);
    for (const Row& r : kModelNames)
        if (r.iValue & kind) {
            name = r.szText;
            break;
        }
    if (eType > 255)
        for (const Row& r : kSuffixes)
            if (r.iValue == WorksetType(eType)) {
                name += r.szText;
                break;
            }
    return name;
}

ModelTypeE::CombinedType ModelTypeE::GetModelType(const char* szName)
{
    if (!szName)
        return NoModelType;
    const Row* pKind = nullptr;
    for (const Row& r : kModelNames)
        if (StartsWith(szName, r.szText)) {
            pKind = &r;
            break;
        }
    if (!pKind)
        return NoModelType;
    const char* rest = szName + std::strlen(pKind->szText);
    const Row* pSuffix = nullptr;
    // The longest match wins because "-X" is also a prefix of "-X&Y". "PCA-X&Y" therefore gives 1
    // + 0x300 = 769. Text that matches no suffix is ignored.
    for (const Row& r : kSuffixes)
        if (StartsWith(rest, r.szText) && (!pSuffix || std::strlen(r.szText) > std::strlen(pSuffix->szText)))
            pSuffix = &r;
    return static_cast<CombinedType>(pKind->iValue + (pSuffix ? pSuffix->iValue : 0));
}

// PCA counts only together with a workset type, whereas PLS and the OPLS kinds also stand alone.
bool ModelTypeE::IsCodeInUse(int iValue)
{
    switch (iValue) {
    case NoModelType:
    case PLS:
    case OPLSPre12:
    case OPLS:
    case O2PLS:
    case MOCA:
    case PCA_X:
    case PCA_Y:
    case PCA_XY:
    case PCA_Class:
    case PLS_Class:
    case OPLSPre12_Class:
    case OPLS_Class:
    case O2PLS_Class:
    case PLS_DA:
    case OPLS_DA:
    case O2PLS_DA:
        return true;
    default:
        return false;
    }
}

ModelTypeE::CombinedType ModelTypeE::ToModelType(int iValue)
{
    DV_PRECONDITION(IsCodeInUse(iValue));
    return static_cast<CombinedType>(iValue);
}

bool ModelTypeE::IsValid(CombinedType eType)
{
    int bits = 0;
    for (const int b : {1, 2, 4, 8, 16})
        bits += (eType & b) ? 1 : 0;
    if (bits > 1)
        return false;
    return !(WorksetType(eType) == DA && Kind(eType) == PCA);
}

ModelTypeE::CombinedType ModelTypeE::OldModelType2NewModelType(OldModelType eOld)
{
    // Indexed by the old value, so the entries must keep the order of OldModelType. The old OPLS
    // values 8 and 9 become the pre12 kind, and 7 has no counterpart.
    static const CombinedType table[] = {PCA_X, PCA_Y,  PCA_XY,      PCA_Class, PLS_Class,
                                         PLS,   PLS_DA, NoModelType, OPLSPre12, OPLSPre12_Class};
    if (eOld < 0 || eOld > 9)
        return NoModelType;
    return table[eOld];
}
