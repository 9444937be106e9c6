#include "nc/mat/MOCA.h"

#include <istream>
#include <ostream>

#include <boost/locale/encoding_errors.hpp>

#include "utl/Exception.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "utl/scope_exit.h"

bool MOCAOptions::operator==(const MOCAOptions& rOther) const
{
    return mbFastSearch == rOther.mbFastSearch && mbSortComponents == rOther.mbSortComponents &&
           mdCorrelationLimit == rOther.mdCorrelationLimit && mdWeightLimit == rOther.mdWeightLimit;
}

MOCA::BlockData::BlockData() : UStreamLightObject(kCurrentVersion, kMagic)
{
    // A fresh record counts as one of the current version.
    LightStoredVersion() = kCurrentVersion;
}

namespace
{
// The stored fields with their directory items, in item order; shared by
// the writer and the reader so that both follow one layout.
template <class Record, class F>
void ForEachStoredField(Record& r, F&& f)
{
    f(r.mTu, 0);
    f(r.mWu, 1);
    f(r.mPu, 2);
    f(r.mR2Xu, 3);
    f(r.mR2VXu, 4);
    f(r.mTj, 5);
    f(r.mWj, 6);
    f(r.mPj, 7);
    f(r.mR2Xj, 8);
    f(r.mR2VXj, 9);
    f(r.mvecExplainedJ, 10);
    f(r.mdTotalSS, 11);
    f(r.mstrName, 12);
}
} // namespace

bool MOCA::BlockData::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, kNumItems);
    ForEachStoredField(*this, [&dir](const auto& rField, std::uint16_t nID) { WriteToStreamDir(rField, dir, nID); });
    dir.Close();
    return os.good();
}

bool MOCA::BlockData::ReLoad(std::istream& is)
{
    if (GetLightStoredVersion() != kCurrentVersion)
        return false;
    InputStreamDirectory dir;
    scope_exit closeDir([&dir] { dir.Close(); });

    // Read into a copy so that a damaged record leaves this one untouched.
    BlockData tmp(*this);
    try {
        // A directory of a newer layout raises Exception.
        if (!dir.Open(is))
            return false;
        // An absent item leaves its field alone; a damaged one raises DvStreamError.
        ForEachStoredField(tmp, [&dir](auto& rField, std::uint16_t nID) {
            if (std::istream* pItem = dir.GetInput(nID))
                ReadFromStream(rField, *pItem, true);
        });
    } catch (const Exception&) {
        // DvStreamError of a damaged item, or a directory of another layout.
        return false;
    } catch (const boost::locale::conv::conversion_error&) {
        // A name in the legacy encoding that has no text form.
        return false;
    }
    closeDir.release();
    dir.Close();
    if (!is.good())
        return false;
    *this = std::move(tmp);
    return true;
}
