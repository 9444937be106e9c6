// File stream whose open takes a share mode and, when opened for writing,
// creates a missing file with permissions 0600, and a share-mode open of a descriptor with advisory locks.
#pragma once

#include <fstream>
#include <string>

namespace ShFStreamShareMode
{
enum : int
{
    sh_write = 1,
    sh_read = 2,
    sh_none = 4,
};
}

class ShFStream : public std::fstream
{
public:
    ShFStream() = default;
    ~ShFStream() override;

    // Opens the file; for writing a missing file is created empty (0600)
    // first, for reading only a missing file fails. The share mode (1, 2, 3 or 4) takes no lock on this platform.
    // Failure sets the fail state.
    void open(const std::string& strPath, std::ios_base::openmode mode, int nShareMode);
};

// Windows-style share-mode open: opens the path and places a whole-file
// advisory lock without waiting (exclusive for the share flags 0x10 and 0x30,
// shared otherwise, none for 0x40; an exclusive lock may be placed on a
// descriptor opened for reading only). The lock is held by this open of the
// file (a flock lock of the open file description), so a second open
// conflicts with it in this process and in a forked child too. A
// descriptor, or -1 (errno
// EAGAIN when another open holds a conflicting lock, else the open's own).
int sopen(const char* szPath, int nFlags, int nShareFlag, int nPermissions);
