// The stored form of prediction data: "NCPREDICTIONDS" version 1, a
// directory of ten numbered entries.
#include <map>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/StreamDirectory.h"
#include "nc/model/ModelProject.h"
#include "nc/predict/PredictionDataSource.h"
#include "utl/scope_exit.h"

// Saves a prediction data source as numbered directory entries and restores it by the same
// numbers. Writing runs the pending setup first; reading marks setup as needed again, and replaces
// the members only once the entries are read and the row identifiers looked up in the project.
bool PredictionDataSource::UStreamableWrite(std::ostream& os)
{
    SetupIfNeeded();
    // Rows are stored as unique IDs only, so reading them back needs the project that holds the
    // observations.
    const NCIntegralVector<unsigned int, 0u> rowIDs = mObservationInfos.ToUniqueIDVector();
    OutputStreamDirectory dir(os, 10);
    WriteToStreamDir(mUsedDatasets, dir, 0);
    WriteToStreamDir(mVarIDs, dir, 1);
    WriteToStreamDir(rowIDs, dir, 2);
    WriteToStreamDir(mUUID, dir, 3);
    WriteToStreamDir(miDataType, dir, 4);
    // Kept empty for the files of earlier releases, which carry the map.
    WriteToStreamDir(std::map<unsigned int, float>(), dir, 5);
    WriteToStreamDir(msName, dir, 6);
    WriteToStreamDir(miNumber, dir, 7);
    WriteToStreamDir(miWhatIfStartRow, dir, 8);
    WriteToStreamDir(mPhaseIterations, dir, 9);
    // Closed before the stream state is tested, so a failure while closing also counts in the
    // result.
    dir.Close();
    return os.good();
}

bool PredictionDataSource::UStreamableRead(std::istream& is, unsigned short)
{
    // Everything is read into locals first: a damaged record changes nothing.
    std::vector<int> usedDatasets;
    NCIntegralVector<unsigned int, 0u> varIDs;
    NCIntegralVector<unsigned int, 0u> rowIDs;
    boost::uuids::uuid id{};
    int iDataType = 0;
    std::string strName;
    // Starts from the current member, so a record without entry 7 leaves the number as it was.
    int iNumber = miNumber;
    int iWhatIfStartRow = miWhatIfStartRow;
    std::set<int> phaseIterations;
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on an exception too, and before the stream check that follows the
        // try block.
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(usedDatasets, dir, 0, true);
        ReadFromStreamDir(varIDs, dir, 1, true);
        ReadFromStreamDir(rowIDs, dir, 2, true);
        ReadFromStreamDir(id, dir, 3, true);
        ReadFromStreamDir(iDataType, dir, 4, true);
        // An entry that is present but unreadable restores the fallback and resets the stream
        // state, which would otherwise fail the final check.
        if (dir.GetInput(7) && !ReadFromStreamDir(iNumber, dir, 7, false)) {
            iNumber = miNumber;
            is.clear();
        }
        if (dir.GetInput(8) && !ReadFromStreamDir(iWhatIfStartRow, dir, 8, false)) {
            iWhatIfStartRow = miWhatIfStartRow;
            is.clear();
        }
        if (dir.GetInput(6) && !ReadFromStreamDir(strName, dir, 6, false)) {
            strName.clear();
            is.clear();
        }
        // Unlike the entries above, a missing one also takes the fallback here: {-1}, the selector
        // for all rows.
        if (!dir.GetInput(9) || !ReadFromStreamDir(phaseIterations, dir, 9, false)) {
            phaseIterations = {-1};
            is.clear();
        }
    } catch (const DvStreamError&) {
        return false;
    }
    if (!is.good())
        return false;
    // An identifier the project does not know is an error of the file.
    ObservationInfoVector rows = LockProject()->GetObservations().GetInfoVector(rowIDs);

    Clear();
    mObservationInfos = std::move(rows);
    mUsedDatasets = std::move(usedDatasets);
    mVarIDs = varIDs;
    mUUID = id;
    miDataType = iDataType;
    miNumber = iNumber;
    miWhatIfStartRow = iWhatIfStartRow;
    msName = std::move(strName);
    mPhaseIterations = std::move(phaseIterations);
    mbNeedsSetup = true;
    return true;
}
