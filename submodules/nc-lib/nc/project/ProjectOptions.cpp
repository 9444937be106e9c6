/*
 * Compares the project options and moves them to and from a stream as a directory of numbered
 * items. Writer and reader are tied together by those numbers, so an item must keep its number and
 * type on both sides. Items 0 to 6 are required when reading and the later ones may be missing,
 * which keeps streams with fewer items readable. Equality covers the streamed values and the model
 * options of the base class.
 */
#include "nc/project/ProjectOptions.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"

DV_USTREAMABLE_DEFINE_RECORD(NCProjectOptions, 1, 1, "PO");

NCProjectOptions::~NCProjectOptions() = default;

bool NCProjectOptions::operator==(const NCProjectOptions& o) const
{
    return NCModelOptions::operator==(o) && mi0 == o.mi0 && mi1 == o.mi1 && mi2 == o.mi2 && mi3 == o.mi3 &&
           mi4 == o.mi4 && mi5 == o.mi5 && mbCacheState == o.mbCacheState && mi7 == o.mi7 && mi8 == o.mi8 &&
           mu10 == o.mu10 && mu11 == o.mu11 && mu12 == o.mu12 && mbBatchCVGroups == o.mbBatchCVGroups;
}

bool NCProjectOptions::UStreamableWrite(std::ostream& os)
{
    // Thirteen items follow: nine numbered 0 to 8 and four numbered 10 to 13. Number 9 is not
    // written.
    OutputStreamDirectory dir(os, 13);
    WriteToStreamDir(mi0, dir, 0);
    WriteToStreamDir(mi1, dir, 1);
    WriteToStreamDir(mi2, dir, 2);
    WriteToStreamDir(mi3, dir, 3);
    WriteToStreamDir(mi4, dir, 4);
    WriteToStreamDir(mi5, dir, 5);
    WriteToStreamDir(mbCacheState, dir, 6);
    WriteToStreamDir(mi7, dir, 7);
    WriteToStreamDir(mi8, dir, 8);
    WriteToStreamDir(mu10, dir, 10);
    WriteToStreamDir(mu11, dir, 11);
    WriteToStreamDir(mu12, dir, 12);
    WriteToStreamDir(mbBatchCVGroups, dir, 13);
    dir.Close();
    return os.good();
}

bool NCProjectOptions::UStreamableRead(std::istream& is, unsigned short)
{
    InputStreamDirectory dir(is);
    try {
        ReadFromStreamDir(mi0, dir, 0, true);
        ReadFromStreamDir(mi1, dir, 1, true);
        ReadFromStreamDir(mi2, dir, 2, true);
        ReadFromStreamDir(mi3, dir, 3, true);
        ReadFromStreamDir(mi4, dir, 4, true);
        ReadFromStreamDir(mi5, dir, 5, true);
        ReadFromStreamDir(mbCacheState, dir, 6, true);
        ReadFromStreamDir(mi7, dir, 7, false);
        ReadFromStreamDir(mi8, dir, 8, false);
        // The values an older stream without these items stands for.
        mu10 = 1;
        mu11 = 1;
        mu12 = 0;
        mbBatchCVGroups = false;
        ReadFromStreamDir(mu10, dir, 10, false);
        ReadFromStreamDir(mu11, dir, 11, false);
        ReadFromStreamDir(mu12, dir, 12, false);
        ReadFromStreamDir(mbBatchCVGroups, dir, 13, false);
    } catch (const DvStreamError&) {
        // Items read before the failure stay in the object, so after false the caller holds a
        // partly changed set of options.
        return false;
    }
    dir.Close();
    return is.good();
}
