/*
 * Compares prediction and model options and moves their fields to and from a stream as directories
 * of numbered entries. The number ties an entry to its field, so the writer and the reader of a
 * class have to agree on it. Reading takes the base classes first and then the class's own
 * directory. Entries that older files can lack are read as optional and get a fixed fallback,
 * while the rest are required. A new field therefore needs a place in the comparison, in the
 * writer with its entry count, and in the reader.
 */
#include "nc/model/ModelOptions.h"

#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(NCPredictionOptions, 1, 1, "PO");
// A stored version other than 1 fails the read, so the record grows through optional directory
// entries, as with 15 to 21, and not through a new version number.
DV_USTREAMABLE_DEFINE_RECORD(NCModelOptions, 1, 1, "MO");

// ---- prediction options --------------------------------------------------------------------------

bool NCPredictionOptions::operator==(const NCPredictionOptions& rOther) const
{
    // The base comparison covers the workset options, so two objects that differ only there are
    // unequal as well.
    return NCWSOptions::operator==(rOther) && mbBackTransform == rOther.mbBackTransform &&
           mbKeepScaled == rOther.mbKeepScaled && miMaxIterations == rOther.miMaxIterations &&
           mbApplyExclusions == rOther.mbApplyExclusions;
}

bool NCPredictionOptions::UStreamableWrite(std::ostream& os)
{
    // The 4 is the number of entries written, not the highest entry number: the entries are 0, 1,
    // 2 and 4, and 3 stays unused.
    OutputStreamDirectory dir(os, 4);
    WriteToStreamDir(static_cast<std::int8_t>(mbBackTransform), dir, 0);
    WriteToStreamDir(static_cast<std::int8_t>(mbKeepScaled), dir, 1);
    WriteToStreamDir(miMaxIterations, dir, 2);
    WriteToStreamDir(mbApplyExclusions, dir, 4);
    // The directory is closed before the stream state is tested, so the result covers the closing
    // as well as the writes.
    dir.Close();
    return os.good();
}

bool NCPredictionOptions::UStreamableRead(std::istream& is)
{
    // The bases precede this class's directory in the stream, so they have to be consumed first.
    // If they fail, the own fields keep their values.
    if (!UStreamableReadBases(is))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        ReadFromStreamDir(mbBackTransform, dir, 0, true);
        ReadFromStreamDir(mbKeepScaled, dir, 1, true);
        ReadFromStreamDir(miMaxIterations, dir, 2, true);
        ReadFromStreamDir(mbApplyExclusions, dir, 4, true);
        return true;
    });
}

// ---- model options ---------------------------------------------------------------------------------

bool NCModelOptions::operator==(const NCModelOptions& rOther) const
{
    return NCPredictionOptions::operator==(rOther) && mbRawResiduals == rOther.mbRawResiduals &&
           mbSecondResidualFlag == rOther.mbSecondResidualFlag && miCVRounds == rOther.miCVRounds &&
           mfConfidenceLevel == rOther.mfConfidenceLevel && mfSecondConfidenceLevel == rOther.mfSecondConfidenceLevel &&
           mfSignificanceThreshold == rOther.mfSignificanceThreshold && mbNormalizedDModX == rOther.mbNormalizedDModX &&
           mbDModXWeighted == rOther.mbDModXWeighted && mbCrossValidate == rOther.mbCrossValidate &&
           mbSecondStageOrthogonal == rOther.mbSecondStageOrthogonal && miIntSetting == rOther.miIntSetting &&
           meCoefficientType == rOther.meCoefficientType && mbReconstructWavelets == rOther.mbReconstructWavelets &&
           mfT2ScoreCentre == rOther.mfT2ScoreCentre &&
           mbResolveHierarchicalCoefficients == rOther.mbResolveHierarchicalCoefficients &&
           mbSecondLateFlag == rOther.mbSecondLateFlag && mMOCAOptions == rOther.mMOCAOptions;
}

bool NCModelOptions::UStreamableWrite(std::ostream& os)
{
    // Twenty entries follow, numbered 0 to 21 without 8 and 10. Number 10 must stay free, because
    // the reader takes it for the old form of the coefficient type.
    OutputStreamDirectory dir(os, 20);
    WriteToStreamDir(static_cast<std::int8_t>(mbRawResiduals), dir, 0);
    WriteToStreamDir(static_cast<std::int8_t>(mbSecondResidualFlag), dir, 1);
    WriteToStreamDir(miCVRounds, dir, 2);
    WriteToStreamDir(mfConfidenceLevel, dir, 3);
    WriteToStreamDir(mfSecondConfidenceLevel, dir, 4);
    WriteToStreamDir(static_cast<std::int8_t>(mbNormalizedDModX), dir, 5);
    WriteToStreamDir(static_cast<std::int8_t>(mbDModXWeighted), dir, 6);
    WriteToStreamDir(static_cast<std::int8_t>(mbCrossValidate), dir, 7);
    WriteToStreamDir(miIntSetting, dir, 9);
    WriteToStreamDir(static_cast<std::int8_t>(mbReconstructWavelets), dir, 11);
    WriteToStreamDir(mfSignificanceThreshold, dir, 12);
    WriteToStreamDir(mfT2ScoreCentre, dir, 13);
    // Sixteen bits hold the enumerators 0 to 3, and the reader takes entry 14 back with the same
    // width.
    WriteToStreamDir(static_cast<std::uint16_t>(meCoefficientType), dir, 14);
    WriteToStreamDir(mbResolveHierarchicalCoefficients, dir, 15);
    WriteToStreamDir(mbSecondLateFlag, dir, 16);
    WriteToStreamDir(static_cast<std::int8_t>(mbSecondStageOrthogonal), dir, 17);
    WriteToStreamDir(mMOCAOptions.mbFastSearch, dir, 18);
    WriteToStreamDir(mMOCAOptions.mbSortComponents, dir, 19);
    WriteToStreamDir(mMOCAOptions.mdCorrelationLimit, dir, 20);
    WriteToStreamDir(mMOCAOptions.mdWeightLimit, dir, 21);
    dir.Close();
    return os.good();
}

bool NCModelOptions::UStreamableRead(std::istream& is)
{
    // The short circuit keeps the directory from being read at a wrong stream position when the
    // bases fail.
    return UStreamableReadBases(is) && ReadDirectory(is);
}

bool NCModelOptions::ReadDirectory(std::istream& is)
{
    // The qualification is needed: the member of the same name hides the StreamRecord function.
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        ReadFromStreamDir(mbRawResiduals, dir, 0, true);
        ReadFromStreamDir(mbSecondResidualFlag, dir, 1, true);
        ReadFromStreamDir(miCVRounds, dir, 2, true);
        ReadFromStreamDir(mfConfidenceLevel, dir, 3, true);
        ReadFromStreamDir(mfSecondConfidenceLevel, dir, 4, true);
        ReadFromStreamDir(mbNormalizedDModX, dir, 5, true);
        ReadFromStreamDir(mbDModXWeighted, dir, 6, true);
        ReadFromStreamDir(mbCrossValidate, dir, 7, true);
        ReadFromStreamDir(miIntSetting, dir, 9, true);
        ReadFromStreamDir(mbReconstructWavelets, dir, 11, true);
        ReadFromStreamDir(mfSignificanceThreshold, dir, 12, true);
        // Fallbacks are assigned explicitly because the object may already hold other values,
        // which an absent entry would otherwise leave in place.
        if (!ReadFromStreamDir(mfT2ScoreCentre, dir, 13, false))
            mfT2ScoreCentre = kMis;
        // Older files keep the coefficient type as a 32-bit value in entry 10.
        // The value is kept as stored; a type outside the enumeration is
        // refused where it is reported.
        std::uint16_t nCoefficients = 0;
        // Entry 14 wins when present. A stored 2 becomes ScaledCentered, while an older file with
        // 3 in entry 10 gives MLR.
        if (ReadFromStreamDir(nCoefficients, dir, 14, false)) {
            meCoefficientType = static_cast<TypeOfCoefficientsE>(nCoefficients);
        } else {
            std::int32_t iCoefficients = 0;
            // Required at this point, so a record with neither entry 14 nor entry 10 fails the
            // read.
            ReadFromStreamDir(iCoefficients, dir, 10, true);
            meCoefficientType = static_cast<TypeOfCoefficientsE>(iCoefficients);
        }
        if (!ReadFromStreamDir(mbResolveHierarchicalCoefficients, dir, 15, false))
            mbResolveHierarchicalCoefficients = false;
        // The fallback is the opposite of a new object's false, so options read without entry 16
        // do not compare equal to fresh ones.
        if (!ReadFromStreamDir(mbSecondLateFlag, dir, 16, false))
            mbSecondLateFlag = true;
        if (!ReadFromStreamDir(mbSecondStageOrthogonal, dir, 17, false))
            mbSecondStageOrthogonal = false;
        // Absent MOCA entries take the values of the release that added them,
        // whose first switch differs from a new object's.
        if (!ReadFromStreamDir(mMOCAOptions.mbFastSearch, dir, 18, false))
            mMOCAOptions.mbFastSearch = false;
        // Each MOCA entry falls back on its own: a file with only entry 18 keeps that value and
        // gets true, 0.5 and -0.03 for the other three.
        if (!ReadFromStreamDir(mMOCAOptions.mbSortComponents, dir, 19, false))
            mMOCAOptions.mbSortComponents = true;
        if (!ReadFromStreamDir(mMOCAOptions.mdCorrelationLimit, dir, 20, false))
            mMOCAOptions.mdCorrelationLimit = 0.5;
        if (!ReadFromStreamDir(mMOCAOptions.mdWeightLimit, dir, 21, false))
            mMOCAOptions.mdWeightLimit = -0.03;
        return true;
    });
}
