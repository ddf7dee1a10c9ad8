/*
 * Records one backup or restore run as a plain-text block and appends it to a log file per day,
 * falling back to a folder under the user's state directory when the configured folder cannot be
 * written. A TRunRecord takes the profile's server details when it is built, receives progress
 * details through Take and is closed by Finish. Block then renders it, and AppendRunLog writes
 * that block as UTF-8. CleanRunLogs deletes old day files from both folders, and the helpers
 * format durations and sizes for the short summary.
 */
#include "uRunLog.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

namespace {
// RunLogFileName joins these around the ISO day, and the pattern in DeleteOldRunLogs must accept
// the same shape or old files are never removed.
const QString LogPrefix = QStringLiteral("vaultrix-");
const QString LogSuffix = QStringLiteral(".log");

// Only the first failed write of a process is told; the next ones would say the same.
std::atomic<bool> GLogFailureTold = false;

QString OutcomeText(TRunOutcome AOutcome)
{
    switch (AOutcome) {
    case TRunOutcome::Succeeded: return QStringLiteral("succeeded");
    case TRunOutcome::Failed: return QStringLiteral("failed");
    case TRunOutcome::Canceled: return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the three enumerators, which then prints an empty outcome.
    return QString();
}

// Appends to the day's file in AFolder, made 0600 like every file of ours that may name a server.
bool AppendTo(const QString &AFolder, const QByteArray &ABlock, QString &AError)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(AFolder)) {
        AError = QStringLiteral("cannot create the folder ") + AFolder;
        return false;
    }
    QFile file(RunLogFileName(AFolder, QDate::currentDate()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        AError = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Set on every append, so a file that already existed with wider rights is narrowed too.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed flush both count as failure, though part of the block may already
    // be in the file.
    if (file.write(ABlock) != ABlock.size() || !file.flush()) {
        AError = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
} // namespace

// FEnd starts equal to FStart, so a record never finished reports a zero duration; without a
// profile the server fields stay empty.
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

// Bytes and totals are replaced, not added, so each detail must carry the run's running totals. A
// table gets a new entry whenever it differs from the last one named: a restore naming A, A, B, A
// lists A: 2, B: 1, A: 1.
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

// An empty name keeps the file name given at construction.
void TRunRecord::Finish(TRunOutcome AOutcome, const QStringList &AErrors, const QString &AFileName)
{
    FEnd = QDateTime::currentDateTime();
    FOutcome = AOutcome;
    FErrors = AErrors;
    if (!AFileName.isEmpty())
        FFileName = AFileName;
}

// Error texts have their newlines turned into spaces so that each one stays a single indented
// line, and the closing blank line separates this block from the next run's in the same day file.
QString TRunRecord::Block() const
{
    const QString unit = FOperation == QLatin1String("backup") ? QStringLiteral("rows") : QStringLiteral("statements");
    QString text;
    auto line = [&text](const QString &AName, const QString &AValue) {
        text += AName + QStringLiteral(": ") + AValue + QLatin1Char('\n');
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
    line(QStringLiteral("File"), FFileName);
    line(QStringLiteral("Tables"), QString::number(FTables.size()));
    for (const auto &table : FTables)
        text += QStringLiteral("  ") + table.first + QStringLiteral(": ") + QString::number(table.second) +
                QLatin1Char(' ') + unit + QLatin1Char('\n');
    line(QStringLiteral("Total ") + unit, QString::number(FTotalRows));
    line(QStringLiteral("Bytes"), QString::number(FBytes));
    line(QStringLiteral("Errors"), QString::number(FErrors.size()));
    for (const QString &error : FErrors)
        text += QStringLiteral("  ") + QString(error).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n');
    line(QStringLiteral("Outcome"), OutcomeText(FOutcome));
    return text + QLatin1Char('\n');
}

QStringList RunSummaryLines(const TRunRecord &ARecord)
{
    const bool backup = ARecord.Operation() == QLatin1String("backup");
    return {QStringLiteral(" Duration: ") + FormatDuration(ARecord.ElapsedMs()),
            (backup ? QStringLiteral(" Rows: ") : QStringLiteral(" Statements: ")) + GroupedNumber(ARecord.TotalRows()),
            (backup ? QStringLiteral(" Script written: ") : QStringLiteral(" Script read: ")) +
                FormatMegabytes(ARecord.Bytes())};
}

// For example 512000 bytes gives "500.0 KB" and 1048576 gives "1.0 MB".
QString FormatMegabytes(qint64 ABytes)
{
    // A small script in megabytes would read "0.0 MB".
    if (ABytes < qint64(1024) * 1024)
        return QString::number(double(ABytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(ABytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Negative values print as "0 ms". For 1500 the result is "1.5 s". For 125000, seconds is 125,
// giving "2:05 min". For 3725000, seconds is 3725, minutesSeconds is "2:05", padded to "02:05",
// giving "1:02:05 h".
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

// Follows the XDG rule that an unset state home means ~/.local/state.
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

// Only files older than ADays by more than a day are removed: with ADays 30, a file 31 days old
// goes and one 30 days old stays. Names that match the glob but not the date pattern, or that
// carry an invalid date, are skipped. The result counts only successful removals.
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
    // The fallback folder is cleaned too, since failed writes may have put day files there.
    for (const QString &folder : {ASettings.LogFolder(), FallbackLogFolder()})
        if (!folder.isEmpty())
            DeleteOldRunLogs(folder, qMax(ASettings.DeleteOldLogFilesDays(), 0), today);
}

// Returns an empty string when logging is off or a write succeeded; otherwise returns a message
// meant for the user.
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
        return QString();
    // Once one failure has been reported in this process, later ones return empty.
    if (GLogFailureTold.exchange(true))
        return QString();
    // The configured folder's error is preferred; when that folder was unset, the fallback's error
    // is shown.
    return QStringLiteral("The run log could not be written (") + (error.isEmpty() ? fallbackError : error) +
           QStringLiteral("). The run itself is not affected; check the log folder in the settings.");
}
