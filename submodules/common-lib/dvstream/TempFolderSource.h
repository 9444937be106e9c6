// Stream source over a temporary folder: a stream read for the first time is
// extracted from the compound file into a file of its own in the folder,
// written streams go to the folder, deletions are noted; the compound file is
// changed only by a write-back. A folder left by a process that ended without
// closing holds the unsaved work and can be taken up again (Recover).
#pragma once

#include "dvstream/StreamSource.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class CompoundFileStreamSource : public CompundFileBase
{
public:
    enum OpenMode
    {
        Create = 0,  // the folder must not exist; it is created
        Recover = 1, // the folder must exist; it is used as it is
    };
    enum CloseMode
    {
        WriteBack = 0,
        Discard = 1,
    };
    enum Error
    {
        NoError = 0,
        TempDirExists = 1,
        CouldNotCreateTempDir = 2,
        CouldNotOpenCompoundFile = 3,
        CompoundFileCorrupt = 4,
        TempDirDoesNotExist = 5,
        CouldNotDeleteTempDir = 6,
        FileSystemError = 7,
    };

    // Name of the marker left in a folder that could not be deleted.
    static constexpr const char* kMarkerName = "CouldNotDelete";

    CompoundFileStreamSource(const std::string& strCompoundFileName, const std::string& strDirectoryName);
    ~CompoundFileStreamSource() override;

    // The folder for a project: "_KF_" and the MD5 digest of the path as given,
    // inside the base folder.
    static std::string GetTempFolderName(const std::string& strBaseFolder, const std::string& strProjectPath);
    static std::string ToString(Error eError);
    static bool PreviousDeleteOfTempDirUnsuccessfull(const std::string& strFolder);

    void SetCompoundFileName(const std::string& strPath) { mszCompoundFileName = strPath; }
    void SetDirectoryName(const std::string& strFolder) { mszDirectoryName = strFolder; }

    Error Open(OpenMode eMode, bool bReadOnly);

    bool StreamExists(const std::string& strName) const override;
    std::unique_ptr<std::istream> GetIStream(const std::string& strName) override;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override;
    std::unique_ptr<std::iostream> GetIOStream(const std::string& strName) override;
    std::unique_ptr<std::ostream> GetTempOStream(const std::string& strName) override;
    std::unique_ptr<std::iostream> GetTempIOStream(const std::string& strName) override;
    std::uint64_t GetStreamSize(const std::string& strName) const;
    std::shared_ptr<std::set<std::string>> GetFileNames() const override;
    void BuildCurrentFileSet() const;
    bool ExtractFile(const std::string& strName) const;
    bool ExtractAllFiles() const;

    std::string GetStreamFileName() const override { return mszCompoundFileName; }
    std::string GetCompoundFileName() const override { return mszCompoundFileName; }
    virtual std::string GetOriginalPath() const { return GetCompoundFileName(); }
    std::string GetDirectoryName() const { return mszDirectoryName; }
    bool IsReadOnly() const override { return mbReadOnly; }
    std::unique_ptr<DvStreamSource> GetStreamSource(const std::string&) const override { return nullptr; }

    // Write-back, save-as, compaction and closing.
    void DeleteSource(const std::string& strName) override;
    static Error CopyToBlockFile(CompoundFile& rFile, std::istream& rInput, const std::string& strName);
    Error CopyToBlockFile(bool bAll);
    Error SaveAs(const std::string& strPath);
    std::uint64_t GetUnUsedFileSpace() const;
    // Rebuilds the compound file without unused space; throws Exception.
    void CompactCompoundFile();
    bool DeleteDirectory();
    bool CleanUp() override { return DeleteDirectory(); }
    Error Close(CloseMode eMode, bool bAll);
    void CloseFile() override { Close(WriteBack, false); }

    // The errno of the last stream write into the folder that failed (a full
    // disk: ENOSPC), 0 for none; the stream kept its previous content.
    int GetWriteFailure() const { return *mpWriteFailure; }
    void ClearWriteFailure() { *mpWriteFailure = 0; }
    // The same for the folder streams of any source written by the calling
    // thread since the last ForgetThreadWriteFailure.
    static int GetThreadWriteFailure();
    static void ForgetThreadWriteFailure();

    // The folder holds changes not yet in the compound file.
    bool mbModified = false;

private:
    // The folder file of a stream, or empty when the name cannot name a file
    // of the folder (a path separator, "." or "..", or too long a path).
    std::string FolderPath(const std::string& strName) const;
    bool FolderFileExists(const std::string& strName) const;

    std::string mszCompoundFileName;
    std::string mszDirectoryName;
    bool mbReadOnly = false;
    std::set<std::string> mpDeletedStreams;
    std::set<std::string> mpUnchangedStreams;
    mutable std::shared_ptr<std::set<std::string>> mpCurrentFileSet;
    std::set<std::string> mpTempStreams;
    std::shared_ptr<int> mpWriteFailure = std::make_shared<int>(0);
    OpenMode meOpenMode = static_cast<OpenMode>(3);
};
