/*
 * Writes and reads a project's batch import settings as numbered entries of a stream directory,
 * and copies and compares them. Writing and reading must agree on the entry numbers and on the
 * width of each value: 16 bits for the project type, 32 for the series. Entries 0, 5, 6 and 7 are
 * required on reading, while 8, 13 and 14 may be absent and then leave the default in place.
 */
#include "nc/project/BatchSettingsRecord.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"

DV_USTREAMABLE_DEFINE_RECORD(BatchSettingsRecord, 2, 4, "WSINFO");

namespace
{
using PhasePointers = std::vector<std::shared_ptr<ClassInfo>>;
}

BatchSettingsRecord::BatchSettingsRecord(const BatchSettingsRecord& other)
    : UStreamBase(other), mSettings(other.mSettings)
{}

// Copies the settings alone; the stream base of the target is not assigned.
BatchSettingsRecord& BatchSettingsRecord::operator=(const BatchSettingsRecord& other)
{
    if (this != &other)
        mSettings = other.mSettings;
    return *this;
}

BatchSettingsRecord::~BatchSettingsRecord() = default;

// The default phases are compared by content, not by pointer. A record without a list differs from
// one with an empty list.
bool BatchSettingsRecord::operator==(const BatchSettingsRecord& o) const
{
    const BatchImportSettings& a = mSettings;
    const BatchImportSettings& b = o.mSettings;
    return a.meProjectType == b.meProjectType && a.miBatchSeries == b.miBatchSeries &&
           a.miPhaseSeries == b.miPhaseSeries && a.miUnitSeries == b.miUnitSeries &&
           a.miPhaseIterationSeries == b.miPhaseIterationSeries && a.mSourceVariables == b.mSourceVariables &&
           (a.mpDefaultPhases == nullptr) == (b.mpDefaultPhases == nullptr) &&
           (!a.mpDefaultPhases || *a.mpDefaultPhases == *b.mpDefaultPhases);
}

bool BatchSettingsRecord::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 7);
    WriteToStreamDir(static_cast<std::uint16_t>(mSettings.meProjectType), dir, 0);
    WriteToStreamDir(static_cast<std::int32_t>(mSettings.miBatchSeries), dir, 5);
    WriteToStreamDir(static_cast<std::int32_t>(mSettings.miPhaseSeries), dir, 6);
    WriteToStreamDir(mSettings.mSourceVariables, dir, 7);
    // Entry 8 is left out when there is no list, so that reading restores a null pointer and not
    // an empty list.
    if (mSettings.mpDefaultPhases)
        WriteToStreamDir(static_cast<const PhasePointers&>(*mSettings.mpDefaultPhases), dir, 8);
    WriteToStreamDir(static_cast<std::int32_t>(mSettings.miUnitSeries), dir, 13);
    WriteToStreamDir(static_cast<std::int32_t>(mSettings.miPhaseIterationSeries), dir, 14);
    dir.Close();
    return os.good();
}

// The record is reset first, so nothing of its former content survives. After a false return it
// can hold the entries read before the failure.
bool BatchSettingsRecord::UStreamableRead(std::istream& is, unsigned short)
{
    *this = BatchSettingsRecord();
    InputStreamDirectory dir(is);
    try {
        std::uint16_t uType = 0;
        ReadFromStreamDir(uType, dir, 0, true);
        mSettings.meProjectType = static_cast<BatchImportSettings::EProjectType>(uType);
        std::int32_t i = -1;
        ReadFromStreamDir(i, dir, 5, true);
        mSettings.miBatchSeries = i;
        ReadFromStreamDir(i, dir, 6, true);
        mSettings.miPhaseSeries = i;
        ReadFromStreamDir(mSettings.mSourceVariables, dir, 7, true);
        auto pPhases = std::make_unique<ClassInfoVector>();
        if (ReadFromStreamDir(static_cast<PhasePointers&>(*pPhases), dir, 8, false))
            mSettings.mpDefaultPhases = std::move(pPhases);
        // i still holds the phase series from entry 6; the reset keeps it from carrying over into
        // the unit series.
        i = -1;
        if (ReadFromStreamDir(i, dir, 13, false))
            mSettings.miUnitSeries = i;
        i = -1;
        if (ReadFromStreamDir(i, dir, 14, false))
            mSettings.miPhaseIterationSeries = i;
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return is.good();
}
