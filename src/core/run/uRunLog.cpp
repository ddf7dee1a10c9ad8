#include "uRunLog.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString LogPrefix = QStringLiteral("vaultrix-");
const QString LogSuffix = QStringLiteral(".log");

// Each note on the log is told once in a process: the next runs would say the same.
QMutex GToldLock;
QSet<QString> GTold;

QString TellOnce(const QString &ANote)
{
    QMutexLocker locker(&GToldLock);
    if (GTold.contains(ANote))
        return QString();
    GTold.insert(ANote);
    return ANote;
}

QString OutcomeText(TRunOutcome AOutcome)
{
    switch (AOutcome) {
    case TRunOutcome::Succeeded: return QStringLiteral("succeeded");
    case TRunOutcome::Failed: return QStringLiteral("failed");
    case TRunOutcome::Canceled: return QStringLiteral("cancelled");
    }
    return QString();
}

QString SystemError(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

bool OwnedHere(uid_t AOwner)
{
    return AOwner == ::geteuid() || AOwner == 0;
}

// Why the folder opened as AFolderFd must not take the log, empty when it may. Only this user (or
// root) may be able to add, remove or rename files in it: another user's folder, or one that others
// may write in without the sticky bit, would let them swap the log for a link or read it. The
// group counts as this user's when it is the user's own group (user private groups).
QString FolderFault(const QByteArray &APath, int AFolderFd)
{
    struct stat named;
    struct stat opened;
    if (::lstat(APath.constData(), &named) != 0 || ::fstat(AFolderFd, &opened) != 0)
        return QStringLiteral("it cannot be read: ") + SystemError(errno);
    if (S_ISLNK(named.st_mode) && !OwnedHere(named.st_uid))
        return QStringLiteral("it is a symbolic link that belongs to another user");
    if (!S_ISLNK(named.st_mode) && (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino))
        return QStringLiteral("it changed while it was opened");
    if (!OwnedHere(opened.st_uid))
        return QStringLiteral("it belongs to another user");
    const bool othersWrite =
        (opened.st_mode & S_IWOTH) != 0 || ((opened.st_mode & S_IWGRP) != 0 && opened.st_gid != ::getegid());
    if (othersWrite && (opened.st_mode & S_ISVTX) == 0)
        return QStringLiteral("other users may write in it and it is not sticky");
    return QString();
}

// Why the open log file AFd must not be appended to, empty when it may: a file planted by another
// user, or one with a second name elsewhere, would take the log somewhere else.
QString FileFault(int AFd)
{
    struct stat file;
    if (::fstat(AFd, &file) != 0)
        return QStringLiteral("its log file cannot be read: ") + SystemError(errno);
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("its log file is not a regular file");
    if (file.st_uid != ::geteuid())
        return QStringLiteral("its log file belongs to another user");
    if (file.st_nlink != 1)
        return QStringLiteral("its log file has other names (hard links)");
    return QString();
}

bool WriteAll(int AFd, const QByteArray &ABlock)
{
    qsizetype done = 0;
    while (done < ABlock.size()) {
        const ssize_t written = ::write(AFd, ABlock.constData() + done, static_cast<size_t>(ABlock.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Appends to the day's file in AFolder, made 0600 like every file of ours that may name a server.
// Neither the file nor, unless it is this user's or root's, the folder is followed as a link.
// AError: why not, as a clause about the folder.
bool AppendTo(const QString &AFolder, const QByteArray &ABlock, QString &AError)
{
    if (!QDir().mkpath(AFolder)) {
        AError = QStringLiteral("it cannot be created");
        return false;
    }
    // Without a trailing "/", which would make lstat follow a link.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(AFolder));
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        AError = QStringLiteral("it cannot be opened: ") + SystemError(errno);
        return false;
    }
    AError = FolderFault(path, folder);
    if (!AError.isEmpty()) {
        ::close(folder);
        return false;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(RunLogFileName(AFolder, QDate::currentDate())).fileName());
    // Non-blocking: a FIFO of that name fails at once instead of waiting for a reader.
    const int file = ::openat(folder, name.constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    const int openError = errno;
    ::close(folder);
    if (file < 0) {
        AError = openError == ELOOP ? QStringLiteral("its log file is a symbolic link")
                                    : QStringLiteral("it cannot be written: ") + SystemError(openError);
        return false;
    }
    AError = FileFault(file);
    if (AError.isEmpty() && ::fchmod(file, S_IRUSR | S_IWUSR) != 0)
        AError = QStringLiteral("its log file cannot be made private: ") + SystemError(errno);
    if (AError.isEmpty() && !WriteAll(file, ABlock))
        AError = QStringLiteral("it cannot be written: ") + SystemError(errno);
    if (::close(file) != 0 && AError.isEmpty())
        AError = QStringLiteral("it cannot be written: ") + SystemError(errno);
    return AError.isEmpty();
}
} // namespace

TRunRecord::TRunRecord(const QString &AProgram, const QString &AOperation, const TConnectionInfoItem *AProfile,
                       const QString &AFileName)
    : FProgram(AProgram), FOperation(AOperation), FFileName(AFileName), FStart(QDateTime::currentDateTime()),
      FEnd(FStart)
{
    if (AProfile) {
        FProfileName = AProfile->ConnectionName();
        FServer = AProfile->SQL_HostName();
        FPort = AProfile->SQL_Port();
        FDatabase = AProfile->SQL_DBName();
    }
}

void TRunRecord::Take(const TRunDetail &ADetail)
{
    FBytes = ADetail.Bytes;
    FTotalRows = ADetail.TotalRows;
    if (ADetail.Table.isEmpty())
        return;
    if (FTables.isEmpty() || FTables.last().first != ADetail.Table)
        FTables.append({ADetail.Table, 0});
    // A restore counts statements for the whole run; a table gets those sent while it was named.
    FTables.last().second = FOperation == QLatin1String("backup") ? ADetail.Rows : FTables.last().second + 1;
}

void TRunRecord::Finish(TRunOutcome AOutcome, const QStringList &AErrors, const QString &AFileName)
{
    FEnd = QDateTime::currentDateTime();
    FOutcome = AOutcome;
    FErrors = AErrors;
    if (!AFileName.isEmpty())
        FFileName = AFileName;
}

// Every value is escaped (EscapeControlChars): a line of the log is always one field of one run.
QString TRunRecord::Block() const
{
    const QString unit = FOperation == QLatin1String("backup") ? QStringLiteral("rows") : QStringLiteral("statements");
    QString text;
    auto line = [&text](const QString &AName, const QString &AValue) {
        text += AName + QStringLiteral(": ") + EscapeControlChars(AValue) + QLatin1Char('\n');
    };
    text += QStringLiteral("=== ") + FOperation + QLatin1Char(' ') + FStart.toString(Qt::ISODate) +
            QStringLiteral(" ===\n");
    line(QStringLiteral("Program"), FProgram);
    line(QStringLiteral("Start"), FStart.toString(Qt::ISODateWithMs));
    line(QStringLiteral("End"), FEnd.toString(Qt::ISODateWithMs));
    line(QStringLiteral("Duration"), FormatDuration(ElapsedMs()));
    line(QStringLiteral("Profile"), FProfileName);
    line(QStringLiteral("Server"), FServer);
    line(QStringLiteral("Port"), FPort);
    line(QStringLiteral("Database"), FDatabase);
    line(QStringLiteral("Encryption"), FEncryption);
    line(QStringLiteral("File"), FFileName);
    line(QStringLiteral("Tables"), QString::number(FTables.size()));
    for (const auto &table : FTables)
        text += QStringLiteral("  ") + EscapeControlChars(table.first) + QStringLiteral(": ") +
                QString::number(table.second) + QLatin1Char(' ') + unit + QLatin1Char('\n');
    line(QStringLiteral("Total ") + unit, QString::number(FTotalRows));
    line(QStringLiteral("Bytes"), QString::number(FBytes));
    line(QStringLiteral("Errors"), QString::number(FErrors.size()));
    for (const QString &error : FErrors)
        text += QStringLiteral("  ") + EscapeControlChars(error) + QLatin1Char('\n');
    line(QStringLiteral("Outcome"), OutcomeText(FOutcome));
    return text + QLatin1Char('\n');
}

QStringList RunSummaryLines(const TRunRecord &ARecord)
{
    const bool backup = ARecord.Operation() == QLatin1String("backup");
    QStringList lines{QStringLiteral(" Duration: ") + FormatDuration(ARecord.ElapsedMs()),
                      (backup ? QStringLiteral(" Rows: ") : QStringLiteral(" Statements: ")) +
                          GroupedNumber(ARecord.TotalRows()),
                      (backup ? QStringLiteral(" Script written: ") : QStringLiteral(" Script read: ")) +
                          FormatMegabytes(ARecord.Bytes())};
    if (!ARecord.Encryption().isEmpty())
        lines << QStringLiteral(" Encryption: ") + ARecord.Encryption();
    return lines;
}

QString FormatMegabytes(qint64 ABytes)
{
    // A small script in megabytes would read "0.0 MB".
    if (ABytes < qint64(1024) * 1024)
        return QString::number(double(ABytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(ABytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString FormatDuration(qint64 AMilliseconds)
{
    // "0.0 s" would say the run took no time at all.
    if (AMilliseconds < 1000)
        return QString::number(qMax(AMilliseconds, qint64(0))) + QStringLiteral(" ms");
    const qint64 seconds = AMilliseconds / 1000;
    if (seconds < 60)
        return QString::number(double(AMilliseconds) / 1000.0, 'f', 1) + QStringLiteral(" s");
    const QString minutesSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesSeconds + QStringLiteral(" min");
    return QStringLiteral("%1:%2 h").arg(seconds / 3600).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')));
}

QString FallbackLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Vaultrix/Logs");
}

QString RunLogFileName(const QString &AFolder, const QDate &ADay)
{
    return AFolder + QLatin1Char('/') + LogPrefix + ADay.toString(Qt::ISODate) + LogSuffix;
}

int DeleteOldRunLogs(const QString &AFolder, int ADays, const QDate &AToday)
{
    static const QRegularExpression name(QStringLiteral("^vaultrix-(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    int removed = 0;
    QDir folder(AFolder);
    for (const QString &file : folder.entryList({LogPrefix + QStringLiteral("*") + LogSuffix}, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        const QDate day = match.hasMatch() ? QDate::fromString(match.captured(1), Qt::ISODate) : QDate();
        if (day.isValid() && day.daysTo(AToday) > ADays && folder.remove(file))
            ++removed;
    }
    return removed;
}

void CleanRunLogs(const TAppSettings &ASettings)
{
    if (!ASettings.EnableLog() || !ASettings.DeleteOldLogFiles())
        return;
    const QDate today = QDate::currentDate();
    for (const QString &folder : {ASettings.LogFolder(), FallbackLogFolder()})
        if (!folder.isEmpty())
            DeleteOldRunLogs(folder, qMax(ASettings.DeleteOldLogFilesDays(), 0), today);
}

QString AppendRunLog(const TAppSettings &ASettings, const TRunRecord &ARecord)
{
    if (!ASettings.EnableLog())
        return QString();
    const QByteArray block = ARecord.Block().toUtf8();
    QString error;
    const QString &folder = ASettings.LogFolder();
    if (!folder.isEmpty() && AppendTo(folder, block, error))
        return QString();
    QString fallbackError;
    if (AppendTo(FallbackLogFolder(), block, fallbackError))
        return folder.isEmpty()
                   ? QString()
                   : TellOnce(QStringLiteral("The log folder [") + folder + QStringLiteral("] was not used: ") + error +
                              QStringLiteral(". The run log went to [") +
                              RunLogFileName(FallbackLogFolder(), QDate::currentDate()) +
                              QStringLiteral("]; check the log folder in the settings."));
    const QString &cause = error.isEmpty() ? fallbackError : error;
    return TellOnce(QStringLiteral("The run log could not be written (the folder [") +
                    (error.isEmpty() ? FallbackLogFolder() : folder) + QStringLiteral("]: ") + cause +
                    QStringLiteral("). The run itself is not affected; check the log folder in the settings."));
}

QString LogFailedStart(const TAppSettings &ASettings, const QString &AProgram, const QString &AOperation,
                       const TConnectionInfoItem *AProfile, const QString &AFileName, const QString &AReason,
                       const QString &ADatabase)
{
    TRunRecord record(AProgram, AOperation, AProfile, AFileName);
    if (!ADatabase.isEmpty())
        record.SetDatabase(ADatabase);
    record.Finish(TRunOutcome::Failed, {AReason}, QString());
    return AppendRunLog(ASettings, record);
}
