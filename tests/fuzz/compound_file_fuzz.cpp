// libFuzzer entry point: opens a compound file from arbitrary bytes, lists and
// reads every entry, writes one and closes the file.
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > (std::size_t(1) << 20))
        return 0;
    auto stream = std::make_shared<std::stringstream>(std::string(reinterpret_cast<const char*>(pData), nSize),
                                                      std::ios::in | std::ios::out | std::ios::binary);
    CompoundFile cf;
    if (cf.Open(stream, false) != DvStreamE::Success)
        return 0;
    if (cf.IsEncrypted())
        cf.SetPassword("fuzz");

    // The names are copied before any entry is opened, so the later write and delete do not
    // disturb the listing.
    std::vector<std::string> names;
    std::uint32_t pos = 0;
    for (const char* n = cf.GetFirstDirName(pos); n; n = cf.GetNextDirName(pos))
        names.push_back(n);
    char buffer[4096];
    for (const auto& name : names) {
        auto s = cf.GetIOStream(name, "rb");
        if (!s)
            continue;
        // A short last block ends the loop: an entry of 5000 bytes gives 4096, then 904 with
        // eofbit and failbit set.
        while (s->read(buffer, sizeof buffer)) {
        }
        // Without clear() the failbit would make seekg do nothing. Position 1003 may lie past the
        // end of a short entry.
        s->clear();
        s->seekg(1003);
    }
    if (auto w = cf.GetIOStream("fuzz entry", "wb"))
        w->write(buffer, 1500);
    if (!names.empty())
        cf.DeleteCFFile(names.front());
    // Flushed while still open, so the new entry and the deletion are part of what is serialised.
    cf.FlushToString();
    cf.Close();
    return 0;
}
