#pragma once

#include "uScriptCompression.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <sys/types.h>

// A failure to write the staging file: the script so far is lost, so the run cannot go on.
class EScriptWriteError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The script took its name but its folder could not be flushed to disk: the file is there, yet a
// power loss now may still lose it.
class EScriptSyncError : public EScriptWriteError
{
  public:
    using EScriptWriteError::EScriptWriteError;
};

// The file AFileName really stands for: the end of its chain of symbolic links (a relative link
// read from the link's own folder), in the real path of its folder. The file need not exist, its
// folder must. Throws std::runtime_error with the reason when it cannot be found.
QString TargetFileOf(const QString &AFileName);

// Streams a script to a staging file through one large buffer and moves it into place at the end,
// so a database larger than memory can be backed up and a failed run never leaves half a file
// under the chosen name. The script may be stored compressed (gzip or zstd); sizes and cut points
// are always counted in bytes of the text.
class TScriptWriter
{
  public:
    TScriptWriter() = default;
    ~TScriptWriter();
    TScriptWriter(const TScriptWriter &) = delete;
    TScriptWriter &operator=(const TScriptWriter &) = delete;

    // Creates the staging file (mode 0600, never through a link) in AFolder and nowhere else, so the
    // last step is a rename on one file system. Staging files of this program left there by a run
    // that was killed more than a day ago are removed first. Throws EScriptWriteError with the
    // system's reason.
    void Open(const QString &AFolder, TScriptCompression ACompression = TScriptCompression::None);
    bool IsOpen() const { return FHandle >= 0; }
    void Append(const char *AData, qsizetype ASize);
    qint64 Size() const { return FWritten + FUsed; }
    // Makes the present end of the script a point Truncate can cut back to (a compressed script can
    // be cut only where a frame ends) and returns Size().
    qint64 Mark();
    // Cuts the script back to ASize bytes (at most Size()), to drop a table that did not finish. A
    // compressed script can go back only to the last Mark() or to what is still buffered.
    void Truncate(qint64 ASize);
    // Writes what is buffered, flushes the staging file to disk and closes it.
    void Finish();
    // Puts the finished script in place of the file AFileName stands for (TargetFileOf), by a
    // rename, so a symbolic link stays and leads to the new script. A replaced file keeps its
    // permission bits (without set-user-id, set-group-id and sticky); a new one stays 0600.
    void ReplaceTarget(const QString &AFileName);
    // Puts the finished script at AFileName itself by a rename, as a new private file (0600): a
    // symbolic link there is replaced, not followed.
    void MoveTo(const QString &AFileName);
    // Both keep the staging file until the rename succeeds and then flush the folder to disk
    // (EScriptSyncError when that fails); other failures throw std::runtime_error with the
    // system's message.
    // Removes the staging file, if any.
    void Discard();
    const QString &StagingName() const { return FStagingName; }

  private:
    void Flush();
    // Text to the file, through the compressor when there is one.
    void Store(const char *AData, qsizetype ASize);
    // Bytes to the file as they are.
    void WriteOut(const char *AData, qsizetype ASize);
    // A finished script that must land in another folder is first copied to a staging file there.
    void RestageIn(const QString &AFolder);
    // The rename to AFileName from a staging file in its folder, given AMode first.
    void RenameInto(const QString &AFileName, mode_t AMode);

    int FHandle = -1;
    QString FStagingName;
    std::unique_ptr<char[]> FBuffer;
    qsizetype FUsed = 0;
    // Bytes of text that left the buffer, and bytes in the file; the same without compression.
    qint64 FWritten = 0;
    qint64 FFileSize = 0;
    // Where the bytes not yet handed to the disk start.
    qint64 FWritebackFrom = 0;
    std::unique_ptr<TCompressor> FCompressor;
    // The last point a compressed script can be cut back to, in text and in file bytes.
    qint64 FMarkText = 0;
    qint64 FMarkFile = 0;
};

// A removal the process makes when a signal ends it: the staging file of a run in progress.
// Kept in a fixed buffer so that a signal handler may read it.
const char *PendingStagingFile();
