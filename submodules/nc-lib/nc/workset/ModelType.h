// The vocabulary of model types: one integer code combining a kind bit (low
// byte) with the type of workset the model is fitted on (second byte).
//
// Code passes model types as codes only. The names exist for display: they
// do not round-trip (O2PLS-Class prints as "OPLS-Class", which parses as
// OPLS-Class, 1032), so no code may turn a name back into a type it then
// relies on.
#pragma once

#include <cstdint>
#include <string>

struct ModelTypeE
{
    enum CombinedType : std::int32_t
    {
        NoModelType = 0,
        PCA = 1,
        PLS = 2,
        OPLSPre12 = 4,
        OPLS = 8,
        O2PLS = 16,
        MOCA = 32,

        X = 0x100,
        Y = 0x200,
        XY = 0x300,
        Class = 0x400,
        DA = 0x500,

        PCA_X = PCA | X,
        PCA_Y = PCA | Y,
        PCA_XY = PCA | XY,
        PCA_Class = PCA | Class,
        PLS_Class = PLS | Class,
        OPLSPre12_Class = OPLSPre12 | Class,
        OPLS_Class = OPLS | Class,
        O2PLS_Class = O2PLS | Class,
        PLS_DA = PLS | DA,
        OPLS_DA = OPLS | DA,
        O2PLS_DA = O2PLS | DA,
    };

    enum OldModelType : std::int32_t
    {
        OldPCA_X = 0,
        OldPCA_Y = 1,
        OldPCA_XY = 2,
        OldPCA_Class = 3,
        OldPLS_Class = 4,
        OldPLS = 5,
        OldPLS_DA = 6,
        OldUnused = 7,
        OldOPLS = 8,
        OldOPLS_Class = 9,
    };

    static constexpr std::int32_t KindMask = 0xff;
    static constexpr std::int32_t WorksetTypeMask = ~0xff;

    static int Kind(int iCode) { return iCode & KindMask; }
    static int WorksetType(int iCode) { return iCode & WorksetTypeMask; }

    // Display name: kind name, then the workset suffix.
    static std::string GetModelTypeName(CombinedType eType);
    // Parses a display name; 0 when it begins with no kind name.
    static CombinedType GetModelType(const char* szName);
    // Whether the value is one of the codes in use.
    static bool IsCodeInUse(int iValue);
    // The code itself; a value that is not a code in use is an internal error.
    static CombinedType ToModelType(int iValue);
    static bool IsValid(CombinedType eType);
    static CombinedType OldModelType2NewModelType(OldModelType eOld);
};
