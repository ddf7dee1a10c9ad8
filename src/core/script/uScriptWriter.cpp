#include "uScriptWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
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
// Written bytes are handed to the disk in steps of this size.
constexpr qint64 WritebackStep = qint64(8) * 1024 * 1024;

char GPendingStaging[4096];

// The first byte goes last, so a signal never sees half a name.
void SetPendingStaging(const QByteArray &AName)
{
    GPendingStaging[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (AName.isEmpty() || AName.size() >= qsizetype(sizeof GPendingStaging))
        return;
    std::memcpy(GPendingStaging + 1, AName.constData() + 1, static_cast<size_t>(AName.size()));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    GPendingStaging[0] = AName.at(0);
}

QString SystemError(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

// A staging file is named .vaultrix-XXXXXX.sql.part, the six characters made by mkstemp.
constexpr char StagingPrefix[] = ".vaultrix-";
constexpr char StagingSuffix[] = ".sql.part";
constexpr size_t StagingPrefixLength = sizeof StagingPrefix - 1;
constexpr size_t StagingSuffixLength = sizeof StagingSuffix - 1;
constexpr size_t StagingUniqueLength = 6;
// A staging file this old belongs to no run any more: a live run writes to its file all the time.
constexpr time_t StaleStagingSeconds = time_t(24) * 60 * 60;
// As many links as the kernel follows in one path.
constexpr int MaxLinks = 40;

int CreateStagingFile(const QString &AFolder, QString &AName)
{
    QByteArray pattern = QFile::encodeName(QDir(AFolder).filePath(
        QString::fromLatin1(StagingPrefix) + QStringLiteral("XXXXXX") + QString::fromLatin1(StagingSuffix)));
    // mkstemp creates the file new (O_EXCL), so never through a link.
    const int handle = mkostemps(pattern.data(), int(StagingSuffixLength), O_CLOEXEC | O_NOFOLLOW);
    if (handle >= 0) {
        // 0600 whatever the umask: a backup holds the whole database.
        ::fchmod(handle, S_IRUSR | S_IWUSR);
        AName = QFile::decodeName(pattern);
        SetPendingStaging(pattern);
    }
    return handle;
}

bool IsStagingName(const char *AName)
{
    if (std::strlen(AName) != StagingPrefixLength + StagingUniqueLength + StagingSuffixLength ||
        std::strncmp(AName, StagingPrefix, StagingPrefixLength) != 0 ||
        std::strcmp(AName + StagingPrefixLength + StagingUniqueLength, StagingSuffix) != 0)
        return false;
    const char *unique = AName + StagingPrefixLength;
    return std::all_of(unique, unique + StagingUniqueLength, [](char AChar) {
        return (AChar >= '0' && AChar <= '9') || (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z');
    });
}

// A run killed by SIGKILL or a power loss leaves its hidden staging file behind. Only this user's
// regular files of that exact name and older than any live run's go; unlinkat never follows a link.
// Nothing here may fail the backup.
void RemoveStaleStaging(const QString &AFolder)
{
    const int folder = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR *entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    const time_t staleBefore = std::time(nullptr) - StaleStagingSeconds;
    const uid_t user = ::geteuid();
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status;
        if (IsStagingName(entry->d_name) && ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == user && status.st_mtime < staleBefore)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Closes a file once its bytes are on disk: a rename must never give a good name to a file that a
// power loss could still leave empty or short.
void CloseSynced(int AHandle)
{
    const int synced = ::fsync(AHandle) == 0 ? 0 : errno;
    const int closed = ::close(AHandle) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0)
        throw EScriptWriteError(SystemError(synced != 0 ? synced : closed).toStdString());
}

QString FolderPart(const QString &AFileName)
{
    return QFileInfo(AFileName).absolutePath();
}

// The path before its last delimiter; the root keeps its delimiter.
QByteArray FolderBytes(const QByteArray &APath)
{
    const qsizetype delimiter = APath.lastIndexOf('/');
    if (delimiter < 0)
        return QByteArrayLiteral(".");
    return delimiter == 0 ? QByteArrayLiteral("/") : APath.left(delimiter);
}

// The same folder by its identity, not its spelling: a path through a linked folder names it too.
bool InSameFolder(const QString &AFileName, const QString &AOther)
{
    struct stat one;
    struct stat other;
    return ::stat(QFile::encodeName(FolderPart(AFileName)).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(FolderPart(AOther)).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

// A rename is on disk only once its folder is.
void SyncFolderOf(const QString &AFileName)
{
    const int folder = ::open(QFile::encodeName(FolderPart(AFileName)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = folder < 0 ? errno : 0;
    if (folder >= 0) {
        // EINVAL: a file system that has nothing to flush for a folder.
        if (::fsync(folder) != 0 && errno != EINVAL)
            error = errno;
        ::close(folder);
    }
    if (error != 0)
        throw EScriptSyncError(QStringLiteral("The file [%1] is in place, but its folder could not be flushed to "
                                              "disk (%2), so a power loss now may still lose it. Check the disk "
                                              "and run the backup again.")
                                   .arg(AFileName, SystemError(error))
                                   .toStdString());
}

std::string UnreachableTarget(const QString &AFileName, const QByteArray &AReached, int AError)
{
    const QString reached = QFile::decodeName(AReached);
    if (reached == AFileName)
        return QStringLiteral("[%1] cannot be used: %2").arg(AFileName, SystemError(AError)).toStdString();
    return QStringLiteral("[%1] is a symbolic link to [%2], which cannot be used: %3")
        .arg(AFileName, reached, SystemError(AError))
        .toStdString();
}
} // namespace

QString TargetFileOf(const QString &AFileName)
{
    QByteArray name = QFile::encodeName(AFileName);
    for (int links = 0;; ++links) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        if (length < 0) {
            // EINVAL: no link, the end of the chain; ENOENT: nothing there yet, or no such folder.
            if (errno == EINVAL || errno == ENOENT)
                break;
            throw std::runtime_error(UnreachableTarget(AFileName, name, errno));
        }
        if (links == MaxLinks)
            throw std::runtime_error(UnreachableTarget(AFileName, name, ELOOP));
        if (size_t(length) == sizeof target)
            throw std::runtime_error(UnreachableTarget(AFileName, name, ENAMETOOLONG));
        // A relative link is read from the folder the link is in, as the kernel reads it; the path is
        // not tidied, since ".." after a linked folder leads elsewhere than the text says.
        const QByteArray next(target, qsizetype(length));
        name = next.startsWith('/') ? next : FolderBytes(name) + '/' + next;
    }
    const QByteArray file = name.mid(name.lastIndexOf('/') + 1);
    if (file.isEmpty() || file == "." || file == "..")
        throw std::runtime_error(UnreachableTarget(AFileName, name, EISDIR));
    char *folder = ::realpath(FolderBytes(name).constData(), nullptr);
    if (!folder)
        throw std::runtime_error(UnreachableTarget(AFileName, name, errno));
    QByteArray result(folder);
    std::free(folder);
    if (!result.endsWith('/'))
        result += '/';
    return QFile::decodeName(result + file);
}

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
    FWritebackFrom = 0;
    FMarkText = 0;
    FMarkFile = 0;
    FCompressor.reset();
    if (ACompression != TScriptCompression::None)
        FCompressor = std::make_unique<TCompressor>(ACompression);
    const QString folder = AFolder.isEmpty() ? QStringLiteral(".") : AFolder;
    RemoveStaleStaging(folder);
    FHandle = CreateStagingFile(folder, FStagingName);
    if (FHandle < 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
    if (!FBuffer)
        FBuffer.reset(new char[BufferSize]);
}

void TScriptWriter::Append(const char *AData, qsizetype ASize)
{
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
        FWritten = FFileSize;
        return;
    }
    FCompressor->Compress(AData, ASize, [this](const char *AOut, qsizetype AOutSize) { WriteOut(AOut, AOutSize); });
    FWritten += ASize;
}

void TScriptWriter::WriteOut(const char *AData, qsizetype ASize)
{
    while (ASize > 0) {
        const ssize_t written = ::write(FHandle, AData, static_cast<size_t>(ASize));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (!FCompressor)
                FWritten = FFileSize;
            throw EScriptWriteError(SystemError(errno).toStdString());
        }
        AData += written;
        ASize -= written;
        FFileSize += written;
    }
    // The disk starts writing while the backup goes on, so the fsync at the end waits for little;
    // only a hint: the fsync reports any failure.
    if (FFileSize - FWritebackFrom >= WritebackStep) {
        ::sync_file_range(FHandle, FWritebackFrom, FFileSize - FWritebackFrom, SYNC_FILE_RANGE_WRITE);
        FWritebackFrom = FFileSize;
    }
}

qint64 TScriptWriter::Mark()
{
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
    if (ASize >= FWritten) {
        FUsed = static_cast<qsizetype>(ASize - FWritten);
        return;
    }
    FUsed = 0;
    qint64 fileSize = ASize;
    if (FCompressor) {
        if (ASize != FMarkText)
            throw EScriptWriteError("A compressed script can only be cut back to where its last frame ended.");
        fileSize = FMarkFile;
        FCompressor->Reset();
    }
    if (::ftruncate(FHandle, fileSize) != 0 || ::lseek(FHandle, fileSize, SEEK_SET) < 0)
        throw EScriptWriteError(SystemError(errno).toStdString());
    FWritten = ASize;
    FFileSize = fileSize;
    FWritebackFrom = qMin(FWritebackFrom, fileSize);
}

void TScriptWriter::Finish()
{
    if (FHandle < 0)
        return;
    Flush();
    if (FCompressor)
        FCompressor->EndFrame([this](const char *AOut, qsizetype AOutSize) { WriteOut(AOut, AOutSize); });
    const int handle = FHandle;
    FHandle = -1;
    CloseSynced(handle);
}

void TScriptWriter::RestageIn(const QString &AFolder)
{
    QFile source(FStagingName);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(source.errorString().toStdString());
    QString name;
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
    FFileSize = 0;
    FWritebackFrom = 0;
    try {
        // The finished file's bytes as they are: compressed already, if it is.
        for (qint64 read = 0; (read = source.read(FBuffer.get(), BufferSize)) != 0;) {
            if (read < 0)
                throw std::runtime_error(source.errorString().toStdString());
            WriteOut(FBuffer.get(), static_cast<qsizetype>(read));
        }
        const int copied = FHandle;
        FHandle = -1;
        CloseSynced(copied);
    } catch (const std::exception &) {
        // The finished script stays where it was, for another attempt.
        Discard();
        FStagingName = old;
        SetPendingStaging(QFile::encodeName(old));
        throw;
    }
    source.close();
    QFile::remove(old);
}

void TScriptWriter::ReplaceTarget(const QString &AFileName)
{
    const QString target = TargetFileOf(AFileName);
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing;
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            throw std::runtime_error("The name belongs to something that is not a regular file.");
        // Without set-user-id, set-group-id and sticky: root replacing a 4777 file must not leave a
        // set-user-id file of root's.
        mode = existing.st_mode & 0777;
    }
    RenameInto(target, mode);
}

void TScriptWriter::MoveTo(const QString &AFileName)
{
    struct stat existing;
    if (::lstat(QFile::encodeName(AFileName).constData(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode))
        throw std::runtime_error("The name belongs to something that is not a regular file.");
    RenameInto(AFileName, S_IRUSR | S_IWUSR);
}

void TScriptWriter::RenameInto(const QString &AFileName, mode_t AMode)
{
    if (!InSameFolder(AFileName, FStagingName))
        RestageIn(FolderPart(AFileName));
    const QByteArray from = QFile::encodeName(FStagingName);
    const QByteArray to = QFile::encodeName(AFileName);
    // Through a descriptor: chmod would follow a link, and fchmodat's way around that needs /proc.
    const int staging = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool moded = staging >= 0 && ::fchmod(staging, AMode) == 0;
    const int error = errno;
    if (staging >= 0)
        ::close(staging);
    if (!moded)
        throw std::runtime_error(SystemError(error).toStdString());
    if (::rename(from.constData(), to.constData()) != 0)
        throw std::runtime_error(SystemError(errno).toStdString());
    FStagingName.clear();
    SetPendingStaging(QByteArray());
    SyncFolderOf(AFileName);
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
