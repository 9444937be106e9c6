// The roles that an import specification gives the rows and columns of a
// grid, and the static classifiers over them.
//
// Row roles: Quantitative (a data row), Excluded, PrimaryVarID,
// SecondaryVarID and SpectralID. Column roles: 0 to 26. Roles are stored as
// 16-bit values in streams, so the numbering is part of the file format.
#pragma once

#include <cstdint>

class VariableInfo;

class ImportSpecEnum
{
public:
    enum RowColType : std::int16_t
    {
        Quantitative = 0,
        Excluded = 1,
        Qualitative = 2,
        QualitativeY = 3,
        QuantitativeY = 4,
        PrimaryObsID = 5,
        SecondaryObsID = 6,
        BatchID = 7,
        PhaseID = 8,
        UnitID = 9,
        PhaseIterationID = 10,
        DateTimeY = 11,
        DateTime = 12,
        Time = 13,
        Maturity = 14,
        BatchCondition = 15,
        QualitativeBatchCondition = 16,
        QualitativeBatchConditionY = 17,
        BatchConditionY = 18,
        PhaseCondition = 19,
        QualitativePhaseCondition = 20,
        QualitativePhaseConditionY = 21,
        PhaseConditionY = 22,
        PhaseIterationCondition = 23,
        QualitativePhaseIterationCondition = 24,
        QualitativePhaseIterationConditionY = 25,
        PhaseIterationConditionY = 26,
        PrimaryVarID = 27,
        SecondaryVarID = 28,
        SpectralID = 29,
    };

    // What kind of project the automatic specification proposes roles for;
    // only Spectral is told apart.
    enum ProjectType : std::uint8_t
    {
        Regular = 0,
        Batch = 1,
        Spectral = 2,
    };

    // The role's text ("" above 29; "" for Maturity, which has no text form).
    static const char* ToRowColString(RowColType eType);
    // "x", "y" or "" (also above 26).
    static const char* ToBlockString(RowColType eType);
    // Ordinary variable roles always; the condition roles 15 to 26 only with
    // bIncludeConditions.
    static bool IsVariable(RowColType eType, bool bIncludeConditions);
    static bool IsQuantitative(RowColType eType);
    static bool IsQualitative(RowColType eType);
    // True for the roles 15 to 26.
    static bool IsCondition(RowColType eType);
    // The roles a row may hold (0, 1, 27, 28, 29) and a column (0 to 26).
    static bool IsRowRole(RowColType eType);
    static bool IsColumnRole(RowColType eType);
    // 1 (batch condition) for 15 to 18, 23 (phase condition) for 19 to 22,
    // 24 (phase-iteration condition) for 23 to 26, else 0.
    static int ColTypeToVarType(RowColType eType);
    // The column role that reproduces an existing variable.
    static RowColType ToColType(const VariableInfo* pInfo);
};
