#include "uScriptWriter.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Small enough that what was just formatted is still in the CPU cache when the kernel copies it
// into the page cache (that copy is the larger part of a backup's own CPU time), large enough
// that the calls themselves cost nothing.
constexpr qsizetype BufferSize = 256 * 1024;
// Blocks of this size and more (whole INSERT statements) go to the file without a copy in between.
constexpr qsizetype DirectWriteSize = 32 * 1024;

QString SystemError(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

int CreateStagingFile(const QString &AFolder, QString &AName)
{
    QByteArray pattern = QFile::encodeName(QDir(AFolder).filePath(QStringLiteral(".vaultrix-XXXXXX.sql.part")));
    const int handle = mkostemps(pattern.data(), 9, O_CLOEXEC);
    if (handle >= 0) {
        AName = QFile::decodeName(pattern);
        // mkstemp makes the file private; the script gets the permissions of any new file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(handle, 0666 & ~mask);
    }
    return handle;
}
} // namespace

TScriptWriter::~TScriptWriter()
{
    Discard();
}

void TScriptWriter::Open(const QString &AFolder)
{
    Discard();
    FUsed = 0;
    FWritten = 0;
    if (!AFolder.isEmpty())
        FHandle = CreateStagingFile(AFolder, FStagingName);
    if (FHandle < 0)
        FHandle = CreateStagingFile(QDir::tempPath(), FStagingName);
    if (FHandle < 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
    if (!FBuffer)
        FBuffer.reset(new char[BufferSize]);
}

void TScriptWriter::Append(const char *AData, qsizetype ASize)
{
    if (ASize >= DirectWriteSize) {
        Flush();
        WriteOut(AData, ASize);
        return;
    }
    if (FUsed + ASize > BufferSize)
        Flush();
    std::memcpy(FBuffer.get() + FUsed, AData, static_cast<size_t>(ASize));
    FUsed += ASize;
}

void TScriptWriter::Flush()
{
    WriteOut(FBuffer.get(), FUsed);
    FUsed = 0;
}

void TScriptWriter::WriteOut(const char *AData, qsizetype ASize)
{
    while (ASize > 0) {
        const ssize_t written = ::write(FHandle, AData, static_cast<size_t>(ASize));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EScriptWriteError(SystemError(errno).toStdString());
        }
        AData += written;
        ASize -= written;
        FWritten += written;
    }
}

void TScriptWriter::Finish()
{
    Flush();
    const int handle = FHandle;
    FHandle = -1;
    if (handle >= 0 && ::close(handle) != 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
}

void TScriptWriter::MoveTo(const QString &AFileName)
{
    const QByteArray from = QFile::encodeName(FStagingName);
    const QByteArray to = QFile::encodeName(AFileName);
    if (::rename(from.constData(), to.constData()) == 0) {
        FStagingName.clear();
        return;
    }
    // Staged on another file system (the temporary folder): copy the bytes over instead.
    const int renameError = errno;
    if (renameError != EXDEV)
        throw std::runtime_error(SystemError(renameError).toStdString());
    QFile source(FStagingName);
    QFile target(AFileName);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(source.errorString().toStdString());
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(target.errorString().toStdString());
    std::unique_ptr<char[]> block(new char[BufferSize]);
    for (;;) {
        const qint64 read = source.read(block.get(), BufferSize);
        if (read < 0)
            throw std::runtime_error(source.errorString().toStdString());
        if (read == 0)
            break;
        if (target.write(block.get(), read) != read)
            throw std::runtime_error(target.errorString().toStdString());
    }
    if (!target.flush())
        throw std::runtime_error(target.errorString().toStdString());
    target.close();
    Discard();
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
}
