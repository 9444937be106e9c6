/*
 * Turns the caller's settings struct into one XML text: the fields go one by one into a single
 * section, which is flushed to a string at the end. Vector handles are resolved on the way, so a
 * bad one throws midway and no text is returned.
 */
#include "handles/KRFileReaderSettings.h"

#include "CInterface/KRImportTypes.h"
#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "utl/XmlSection.h"

namespace
{
// The vector behind a settings field: none for a null field or a null
// handle; a value that is no live integer vector is refused.
const std::vector<int>* VectorOf(const KR_IntVector* pField)
{
    // The field points to a handle, so both levels are tested before the lookup.
    if (!pField || !*pField)
        return nullptr;
    const KRIntVector* p = KRHandleBase::Find<KRIntVector>(*pField);
    if (!p)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("A vector of the file reader settings is not valid."));
    // Points into the live object, not a copy: use it before the handle is deleted.
    return &p->mValues;
}

void WriteVector(ConfigurationSection& section, const char* szKey, const KR_IntVector* pField)
{
    // A live but empty vector still reaches WriteIntVector; only a missing one skips the key.
    if (const std::vector<int>* p = VectorOf(pField))
        section.WriteIntVector(szKey, *p);
}
} // namespace

std::string MakeFileReaderSettings(const KR_FileReader_Settings& s)
{
    TinyXML2Section document;
    const auto pSettings = document.CreateSubSection("Settings");
    ConfigurationSection& section = *pSettings;
    WriteVector(section, "Sheets", s.pSheets);
    WriteVector(section, "DataBlocks", s.pDataBlocks);
    WriteVector(section, "IncludeXStartPt", s.pIncludeXStartPt);
    WriteVector(section, "IncludeXEndPt", s.pIncludeXEndPt);
    if (s.szDelimiter)
        section.WriteKey("Delimiter", s.szDelimiter);
    // Written even when null, as an empty value, unlike Delimiter and UserDefinedOptions, which
    // are then left out.
    section.WriteKey("Encoding", s.szEncoding ? s.szEncoding : "");
    if (s.szUserDefinedOptions)
        section.WriteKey("UserDefinedOptions", s.szUserDefinedOptions);
    // A flag of 2 or -1 counts as false.
    section.WriteBool("Vertical", s.bVertical == 1);
    section.WriteBool("IgnoreConsecutiveDelimiters", s.bIgnoreConsecutiveDelimiters == 1);
    section.WriteBool("IncludeXAsAnObservation", s.bIncludeXAsAnObservation == 1);
    section.WriteBool("IncludeAllObservations", s.bIncludeAllObservations == 1);
    section.WriteKey("NumberOfIncludedIntervals", std::to_string(s.iNumberOfIncludedIntervals).c_str());
    section.WriteKey("UseAverage", std::to_string(s.iUseAverage).c_str());
    std::string strText;
    document.Flush(strText, false);
    return strText;
}
