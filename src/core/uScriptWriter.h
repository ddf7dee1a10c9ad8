#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

// A failure to write the staging file: the script so far is lost, so the run cannot go on.
class EScriptWriteError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Streams a script to a staging file through one large buffer and moves it into place at the end,
// so a database larger than memory can be backed up and a failed run never leaves half a file
// under the chosen name.
class TScriptWriter
{
  public:
    TScriptWriter() = default;
    ~TScriptWriter();
    TScriptWriter(const TScriptWriter &) = delete;
    TScriptWriter &operator=(const TScriptWriter &) = delete;

    // Creates the staging file (mode 0600) in AFolder and nowhere else, so the last step is a
    // rename on one file system. Throws EScriptWriteError with the system's reason.
    void Open(const QString &AFolder);
    bool IsOpen() const { return FHandle >= 0; }
    void Append(const char *AData, qsizetype ASize);
    qint64 Size() const { return FWritten + FUsed; }
    // Cuts the script back to ASize bytes (at most Size()), to drop a table that did not finish.
    void Truncate(qint64 ASize);
    // Writes what is buffered and closes the staging file.
    void Finish();
    // Puts the finished script at AFileName by a rename, replacing any file there and keeping its
    // mode; a new file stays 0600. The staging file stays until this succeeds. Throws
    // std::runtime_error with the system's message.
    void MoveTo(const QString &AFileName);
    // Removes the staging file, if any.
    void Discard();
    const QString &StagingName() const { return FStagingName; }

  private:
    void Flush();
    void WriteOut(const char *AData, qsizetype ASize);
    // A finished script that must land in another folder is first copied to a staging file there.
    void RestageIn(const QString &AFolder);

    int FHandle = -1;
    QString FStagingName;
    std::unique_ptr<char[]> FBuffer;
    qsizetype FUsed = 0;
    qint64 FWritten = 0;
};

// A removal the process makes when a signal ends it: the staging file of a run in progress.
// Kept in a fixed buffer so that a signal handler may read it.
const char *PendingStagingFile();
