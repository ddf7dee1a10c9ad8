/*
 * Streams script bytes into a hidden, owner-only staging file and later renames it onto the
 * requested name. Append gathers small pieces in one buffer and hands large ones straight to
 * Store, which writes them as they are or passes them through the compressor; WriteOut is the only
 * place that calls write and advances FFileSize. Size() counts the script's own bytes, written
 * plus buffered, and Truncate cuts back to such a count, for compressed output only to the one
 * Mark recorded. Open comes first and Finish before MoveTo, while the staging name is mirrored
 * into a fixed array that a signal handler can read.
 */
#include "uScriptWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Small enough that what was just formatted is still in the CPU cache when the kernel copies it
// into the page cache (that copy is the larger part of a backup's own CPU time), large enough
// that the calls themselves cost nothing.
constexpr qsizetype BufferSize = qsizetype(256) * 1024;
// Blocks of this size and more (whole INSERT statements) go to the file without a copy in between.
constexpr qsizetype DirectWriteSize = qsizetype(32) * 1024;

// Holds the staging path as a NUL-terminated string; a zero first byte means there is nothing to
// remove. It is a plain array so that reading it needs no allocation.
char GPendingStaging[4096];

// The first byte goes last, so a signal never sees half a name.
void SetPendingStaging(const QByteArray &AName)
{
    // Clearing the first byte makes the old name read as empty while the rest is overwritten; the
    // fences keep the compiler from moving the copy past either store.
    GPendingStaging[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // An empty name, or one whose terminator would not fit the array, leaves the slot empty.
    if (AName.isEmpty() || AName.size() >= qsizetype(sizeof GPendingStaging))
        return;
    // Copies bytes 1 through size, the last being the terminating NUL that QByteArray keeps after
    // its data.
    std::memcpy(GPendingStaging + 1, AName.constData() + 1, static_cast<size_t>(AName.size()));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    GPendingStaging[0] = AName.at(0);
}

QString SystemError(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

int CreateStagingFile(const QString &AFolder, QString &AName)
{
    // mkstemp makes the file 0600: a backup holds the whole database.
    QByteArray pattern = QFile::encodeName(QDir(AFolder).filePath(QStringLiteral(".vaultrix-XXXXXX.sql.part")));
    // The suffix length 9 holds ".sql.part" fixed, so only the six X's are replaced; O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int handle = mkostemps(pattern.data(), 9, O_CLOEXEC);
    if (handle >= 0) {
        AName = QFile::decodeName(pattern);
        SetPendingStaging(pattern);
    }
    return handle;
}

QString FolderPart(const QString &AFileName)
{
    return QFileInfo(AFileName).absolutePath();
}
} // namespace

const char *PendingStagingFile()
{
    return GPendingStaging;
}

TScriptWriter::~TScriptWriter()
{
    Discard();
}

void TScriptWriter::Open(const QString &AFolder, TScriptCompression ACompression)
{
    Discard();
    FUsed = 0;
    FWritten = 0;
    FFileSize = 0;
    FMarkText = 0;
    FMarkFile = 0;
    FCompressor.reset();
    if (ACompression != TScriptCompression::None)
        FCompressor = std::make_unique<TCompressor>(ACompression);
    // An empty folder means the current directory, so a bare file name is staged beside itself.
    FHandle = CreateStagingFile(AFolder.isEmpty() ? QStringLiteral(".") : AFolder, FStagingName);
    if (FHandle < 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
    // The buffer is kept across runs, so only the first Open allocates it.
    if (!FBuffer)
        FBuffer.reset(new char[BufferSize]);
}

void TScriptWriter::Append(const char *AData, qsizetype ASize)
{
    // Example: a 40 KiB INSERT first flushes what is buffered, which keeps the order, then goes to
    // Store uncopied; a 1 KiB piece with 255.5 KiB buffered also flushes first.
    if (ASize >= DirectWriteSize) {
        Flush();
        Store(AData, ASize);
        return;
    }
    if (FUsed + ASize > BufferSize)
        Flush();
    std::memcpy(FBuffer.get() + FUsed, AData, static_cast<size_t>(ASize));
    FUsed += ASize;
}

void TScriptWriter::Flush()
{
    const qint64 before = FWritten;
    try {
        Store(FBuffer.get(), FUsed);
    } catch (const EScriptWriteError &) {
        // Keep what did not reach the file in front of the buffer, so Size() stays the script's length.
        const qsizetype done = static_cast<qsizetype>(FWritten - before);
        // Example: 100 KiB buffered and 60 KiB written before the error gives done = 60 KiB, and
        // the other 40 KiB move to the front. With a compressor FWritten has not moved, so done is
        // 0 and the whole buffer stays.
        std::memmove(FBuffer.get(), FBuffer.get() + done, static_cast<size_t>(FUsed - done));
        FUsed -= done;
        throw;
    }
    FUsed = 0;
}

void TScriptWriter::Store(const char *AData, qsizetype ASize)
{
    if (!FCompressor) {
        WriteOut(AData, ASize);
        // Uncompressed, script and file offsets are the same, so FWritten follows FFileSize.
        FWritten = FFileSize;
        return;
    }
    FCompressor->Compress(AData, ASize, [this](const char *AOut, qsizetype AOutSize) { WriteOut(AOut, AOutSize); });
    // Compressed, FWritten counts input bytes, not what reached the file, and advances only once
    // the whole block has passed the compressor.
    FWritten += ASize;
}

void TScriptWriter::WriteOut(const char *AData, qsizetype ASize)
{
    while (ASize > 0) {
        const ssize_t written = ::write(FHandle, AData, static_cast<size_t>(ASize));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Uncompressed, this records the bytes that did land, so Flush can tell how far it
            // got.
            if (!FCompressor)
                FWritten = FFileSize;
            throw EScriptWriteError(SystemError(errno).toStdString());
        }
        AData += written;
        ASize -= written;
        FFileSize += written;
    }
}

qint64 TScriptWriter::Mark()
{
    // Ending a frame gives a point where the compressed file can be cut; FMarkText and FMarkFile
    // pair the script offset with the file offset there. Uncompressed, any size is a valid cut, so
    // nothing is recorded.
    if (FCompressor) {
        Flush();
        FCompressor->EndFrame([this](const char *AOut, qsizetype AOutSize) { WriteOut(AOut, AOutSize); });
        FMarkText = FWritten;
        FMarkFile = FFileSize;
    }
    return Size();
}

void TScriptWriter::Truncate(qint64 ASize)
{
    if (ASize >= Size())
        return;
    // The cut falls inside the buffer, so shrinking FUsed is enough. Example: FWritten 1000, FUsed
    // 200, Truncate(1100) leaves FUsed 100.
    if (ASize >= FWritten) {
        FUsed = static_cast<qsizetype>(ASize - FWritten);
        return;
    }
    FUsed = 0;
    qint64 fileSize = ASize;
    // Compressed data cannot be cut at an arbitrary script offset, so only the last mark is
    // accepted and the compressor restarts there.
    if (FCompressor) {
        if (ASize != FMarkText)
            throw EScriptWriteError("A compressed script can only be cut back to where its last frame ended.");
        fileSize = FMarkFile;
        FCompressor->Reset();
    }
    // The seek moves the write position back as well; without it the next write would leave a run
    // of zeros past the new end.
    if (::ftruncate(FHandle, fileSize) != 0 || ::lseek(FHandle, fileSize, SEEK_SET) < 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
    FWritten = ASize;
    FFileSize = fileSize;
}

void TScriptWriter::Finish()
{
    if (FHandle < 0)
        return;
    Flush();
    if (FCompressor)
        FCompressor->EndFrame([this](const char *AOut, qsizetype AOutSize) { WriteOut(AOut, AOutSize); });
    // FHandle is cleared before close, so Discard does not close a failed handle again.
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
}

void TScriptWriter::RestageIn(const QString &AFolder)
{
    QFile source(FStagingName);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(source.errorString().toStdString());
    QString name;
    // The copy is made in the target folder so that the later rename stays on one file system.
    const int handle = CreateStagingFile(AFolder, name);
    if (handle < 0) {
        const int error = errno;
        SetPendingStaging(QFile::encodeName(FStagingName));
        throw std::runtime_error(SystemError(error).toStdString());
    }
    const QString old = FStagingName;
    FStagingName = name;
    FHandle = handle;
    FUsed = 0;
    try {
        // The finished file's bytes as they are: compressed already, if it is.
        for (qint64 read = 0; (read = source.read(FBuffer.get(), BufferSize)) != 0;) {
            if (read < 0)
                throw std::runtime_error(source.errorString().toStdString());
            WriteOut(FBuffer.get(), static_cast<qsizetype>(read));
        }
        // Closing here leaves FHandle at -1 as Finish does, so MoveTo finds a closed file.
        const int copied = FHandle;
        FHandle = -1;
        if (::close(copied) != 0)
            throw EScriptWriteError(SystemError(errno).toStdString());
    } catch (const std::exception &) {
        // The finished script stays where it was, for another attempt.
        Discard();
        // Discard removed only the partial copy; pointing FStagingName and the pending removal
        // back at the old file lets a later MoveTo or Discard find it.
        FStagingName = old;
        SetPendingStaging(QFile::encodeName(old));
        throw;
    }
    source.close();
    // The old staging file is removed only after the copy has closed without error.
    QFile::remove(old);
}

void TScriptWriter::MoveTo(const QString &AFileName)
{
    if (FolderPart(AFileName) != FolderPart(FStagingName))
        RestageIn(FolderPart(AFileName));
    const QByteArray from = QFile::encodeName(FStagingName);
    const QByteArray to = QFile::encodeName(AFileName);
    struct stat existing;
    // Anything other than a regular file under the target name is refused rather than replaced;
    // for a regular file its permission bits go onto the staging file, which otherwise keeps 0600.
    if (::stat(to.constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            throw std::runtime_error("The name belongs to something that is not a regular file.");
        ::chmod(from.constData(), existing.st_mode & 07777);
    }
    // rename replaces an existing target in one step, so a reader sees either the old file or the
    // whole new one.
    if (::rename(from.constData(), to.constData()) != 0)
        throw std::runtime_error(SystemError(errno).toStdString());
    FStagingName.clear();
    // After the rename the file belongs to its new name, so a signal handler has nothing left to
    // remove.
    SetPendingStaging(QByteArray());
}

void TScriptWriter::Discard()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FStagingName.isEmpty()) {
        QFile::remove(FStagingName);
        FStagingName.clear();
    }
    SetPendingStaging(QByteArray());
}
