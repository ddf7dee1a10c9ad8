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

    // Creates the staging file in AFolder, or in the system's temporary folder when AFolder cannot
    // hold it (missing, read-only, empty).
    void Open(const QString &AFolder);
    bool IsOpen() const { return FHandle >= 0; }
    void Append(const char *AData, qsizetype ASize);
    qint64 Size() const { return FWritten + FUsed; }
    // Writes what is buffered and closes the staging file.
    void Finish();
    // Puts the finished script at AFileName, replacing any file there; the staging file stays
    // until this succeeds. Throws std::runtime_error with the system's message.
    void MoveTo(const QString &AFileName);
    // Removes the staging file, if any.
    void Discard();

  private:
    void Flush();
    void WriteOut(const char *AData, qsizetype ASize);

    int FHandle = -1;
    QString FStagingName;
    std::unique_ptr<char[]> FBuffer;
    qsizetype FUsed = 0;
    qint64 FWritten = 0;
};
