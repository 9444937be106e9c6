// A numbered sequence of persistent objects in one read-write stream, so that
// object i can be read back without reading the objects before it in full.
//
// Layout (integers 4 bytes little-endian, positions from the stream's start):
//   0:  L, index of the last stored object (signed; -1 when shortened to none)
//   4:  record 0: the position just after object 0 (u32), then object 0
//   ... record i+1 starts where record i's leading position points.
//
// Objects are appended strictly in order from 0; saving index 0 starts a new
// sequence. A stored position that does not lead forward within the stream
// makes the call fail (false) instead of being followed.
#pragma once

#include <iosfwd>

class UStreamBase;

class SequentialSerializer
{
public:
    // Stores the object as number iIndex; false when iIndex is not one more
    // than the last stored index (the stream is then unchanged) or when the
    // stream fails.
    static bool Save(const UStreamBase* pObject, int iIndex, std::iostream& rStream);
    // Reads object number iIndex; false when there is no such object or the
    // stream cannot be read.
    static bool Read(UStreamBase* pObject, int iIndex, std::istream& rStream);
    // Shortens the sequence to n objects; a larger n changes nothing.
    static void SetNumObjectsInFile(int n, std::iostream& rStream);

    SequentialSerializer() = delete;
};
