// A stored "NCDS" record built entry by entry, as older builds or damaged
// files hold it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/TrimdVarStruct.h"
#include "nc/dataset/dataset.h"

// The three trimming entries: originals, record index by variable, records.
struct StoredTrimming
{
    // The keys of these maps are variable identifiers, as they are in index below.
    std::vector<std::map<unsigned int, float>> originals;
    std::map<unsigned int, std::int32_t> index;
    std::vector<std::shared_ptr<TrimdVarStruct>> records;
};

inline std::string StoredDatasetRecord(const ObservationInfoVector& rows,
                                       const NCIntegralVector<unsigned int, 0u>& varIDs,
                                       const NCDataMatrix<float>& values, const std::optional<StoredTrimming>& trimming)
{
    std::stringstream ss;
    // The markers go from the derived class to the base, ahead of the directory that holds the
    // entries.
    NCDataSet::MyStreamableData.Write(ss);
    UStreamBase::MyStreamableData.Write(ss);
    // The numbers passed to GetOutput are the layout of the record. Entries 2, 3 and 14 to 20 are
    // left unwritten here.
    OutputStreamDirectory dir(ss, 21);
    WriteToStream(false, dir.GetOutput(0));
    WriteToStream(std::string("log"), dir.GetOutput(1));
    WriteToStream(std::string("old"), dir.GetOutput(4));
    dir.GetOutput(5) << rows.ToUniqueIDVector();
    dir.GetOutput(6) << varIDs;
    dir.GetOutput(7) << values;
    // Without trimming, entries 8 to 10 stay unwritten together, which differs from three entries
    // that hold empty containers.
    if (trimming) {
        WriteToStream(trimming->originals, dir.GetOutput(8));
        WriteToStream(trimming->index, dir.GetOutput(9));
        WriteToStream(trimming->records, dir.GetOutput(10));
    }
    WriteToStream(true, dir.GetOutput(11));
    WriteToStream(true, dir.GetOutput(12));
    WriteToStream(false, dir.GetOutput(13));
    // The directory must be closed before the bytes are taken, so that the string holds a finished
    // record.
    dir.Close();
    return ss.str();
}
