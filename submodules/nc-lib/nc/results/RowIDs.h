// RowIDs: the rows of a result table, each a named result vector.
//
// 1. A row keeps what it stands for (an observation or variable by unique
//    identifier, a column term, or its own text) and a name pattern with one
//    argument; names of identifier and term rows are made on every request
//    from the project's current metadata, never stored.
// 2. Copies share the row entries, the qualitative flags and the setting
//    names: a change of an entry (name, pattern, float format) through one
//    copy is seen by all. Append never changes what other tables see: it
//    detaches the list, the flags and the setting names first.
// 3. The project is referenced, not owned; it must outlive the table.
//
// Names from data are only ever the argument of a pattern, never the
// pattern. A float format is accepted only as one bounded float conversion
// (NCError otherwise). Broken caller contracts are PreconditionViolation.
// Not thread-safe: one thread at a time for a table and all its copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"

class ColumnTerm;
class ColumnTerms;
class DateTimeVariableInfo;
class TableProjectServices;
class VariableInfo;

class RowIDs
{
public:
    enum Type : std::uint32_t
    {
        ObsDS = 0,
        VarDS = 1,
        String = 2,
        Term = 3,
        TermStr = 4,
        TimeMaturity = 5,
    };

    using QualNames = std::map<int, std::vector<std::string>>;

    // One row.
    class IDUnion
    {
    public:
        IDUnion(Type eType, std::string strFormat, unsigned int uID, bool bDecodeTime);
        ~IDUnion();
        IDUnion(const IDUnion&) = delete;
        IDUnion& operator=(const IDUnion&) = delete;

        // Replaces the float format by a copy; an empty text restores the
        // default "%g". NCError when the text is not one bounded float
        // conversion (the entry is then unchanged).
        void SetFloatFormat(const char* szFormat);

        Type meType;
        std::string mstrFormat;
        std::unique_ptr<std::string> mpszFloatFormat;
        unsigned int muID = 0;
        std::unique_ptr<ColumnTerm> mpColumnTerm;
        std::unique_ptr<std::string> mpszName;
        bool mbDecodeTime = false;
    };

    // Observations, variables or time/maturity variables by identifier.
    RowIDs(const NCIntegralVector<unsigned int, 0u>& rIDs, Type eType, const TableProjectServices& project,
           const std::vector<int>& rUsedAliases, const char* szFormat, const std::vector<bool>* pDecodeTimeVec);
    // One row per term, all with the same pattern.
    RowIDs(const ColumnTerms& rTerms, const TableProjectServices& project, const std::vector<int>& rUsedAliases,
           const char* szFormat, const std::vector<bool>* pDecodeTimeVec);
    // One term shown through one pattern per row.
    RowIDs(const ColumnTerm& rTerm, const NCStringVector& formats, const TableProjectServices& project,
           const std::vector<int>& rUsedAliases, bool bDecodeTime);
    RowIDs(const ColumnTerm& rTerm, const char* szFormat, const TableProjectServices& project,
           const std::vector<int>& rUsedAliases, bool bDecodeTime);
    // Rows named by their own texts.
    RowIDs(const NCStringVector& names, const TableProjectServices& project, const QualNames* pQualNames,
           const std::vector<bool>* pDecodeTimeVec, const DateTimeVariableInfo* pDateTimeInfo);
    RowIDs(const char* szName, const TableProjectServices& project);
    // Row ix of another table (the entry shared), with that row's
    // qualitative flag and setting names as its row 1.
    RowIDs(const RowIDs& other, int ix);
    RowIDs(const RowIDs& other) = default;
    RowIDs& operator=(const RowIDs& other) = default;
    ~RowIDs();

    int Size() const { return static_cast<int>(mpIDs->size()); }
    int SizeAliases() const;
    Type GetType() const noexcept { return meType; }
    const std::vector<int>& GetUsedAliases() const noexcept { return mUsedAliases; }
    const TableProjectServices& GetProject() const noexcept { return *mpProject; }

    // Display name of row ix (empty above the row count); a non-null format
    // replaces the row's own pattern.
    std::string GetName(int ix, int iAlias, const char* szFormat = nullptr) const;
    std::shared_ptr<std::vector<std::string>> GetNames(int iAlias) const;
    std::string GetOriginalName(int ix, int iAlias) const;
    std::string GetIDName(int iAlias, bool bWithDescription) const;

    const ColumnTerm* GetColumnTerm(int ix) const;
    const VariableInfo* GetVariableInfo(int ix) const;
    bool IsQualitative(int ix) const;
    bool IsDecodeTime(int ix) const;
    std::string Decode(int ix, float fValue) const;

    IDUnion& GetEntry(int ix) const;
    const char* GetFloatFormat(int ix) const;
    const char* GetFormatString(int ix) const;
    void SetFormatString(int ix, const char* szFormat);
    void SetName(int ix, const char* szName);
    void RemoveSubstringFromNames(const std::string& strSubstring);
    void Append(const RowIDs& other);
    void Reserve(int n);

private:
    RowIDs(Type eType, const TableProjectServices& project);
    void AddEntry(std::shared_ptr<IDUnion> pEntry) { mpIDs->push_back(std::move(pEntry)); }
    void MakeQualitativeFlags(const NCIntegralVector<unsigned int, 0u>& rIDs);
    std::string NameOf(const IDUnion& entry, int ix, int iAlias, const std::string* pFormat) const;
    const VariableInfo* SingleMotherInfo(const IDUnion& entry) const;

    std::shared_ptr<std::vector<std::shared_ptr<IDUnion>>> mpIDs;
    Type meType;
    const TableProjectServices* mpProject;
    std::shared_ptr<BoolVector> mpQualitative;
    std::shared_ptr<QualNames> mpQualNames;
    std::vector<int> mUsedAliases;
    const DateTimeVariableInfo* mpDateTimeInfo = nullptr;
};
