#pragma once

#include "uEvents.h"
#include "uReport.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TAppSettings;
class TConnectionInfoItem;

// The record of one backup or restore: who ran what against which server, what it wrote and how it
// ended. The window and vaultrix-cli fill it the same way; it never holds the password.
class TRunRecord
{
  public:
    TRunRecord(const QString &AProgram, const QString &AOperation, const TConnectionInfoItem *AProfile,
               const QString &AFileName);

    // Takes the engine's progress inside the run; tables are kept in the order they came.
    void Take(const TRunDetail &ADetail);
    // The bytes the run left on disk, when that is not what it wrote.
    void SetBytes(qint64 ABytes) { FBytes = ABytes; }
    // The database the run worked on, when it is not the profile's.
    void SetDatabase(const QString &ADatabase) { FDatabase = ADatabase; }
    // How the run's connection was secured (TMySqlConnection::Encryption); empty when it made none.
    void SetEncryption(const QString &AEncryption) { FEncryption = AEncryption; }
    const QString &Encryption() const { return FEncryption; }
    void Finish(TRunOutcome AOutcome, const QStringList &AErrors, const QString &AFileName);

    qint64 TotalRows() const { return FTotalRows; }
    qint64 Bytes() const { return FBytes; }
    qint64 ElapsedMs() const { return FStart.msecsTo(FEnd); }
    const QList<QPair<QString, qint64>> &Tables() const { return FTables; }
    const QString &Operation() const { return FOperation; }
    // The block the run log gets, lines ending in a line feed.
    QString Block() const;

  private:
    QString FProgram;
    QString FOperation;
    QString FProfileName;
    QString FServer;
    QString FPort;
    QString FDatabase;
    QString FEncryption;
    QString FFileName;
    QDateTime FStart;
    QDateTime FEnd;
    QList<QPair<QString, qint64>> FTables;
    qint64 FTotalRows = 0;
    qint64 FBytes = 0;
    QStringList FErrors;
    TRunOutcome FOutcome = TRunOutcome::Succeeded;
};

// Duration, rows, megabytes and, when it connected, the connection's encryption of a finished run,
// one line each, for the result and the terminal.
QStringList RunSummaryLines(const TRunRecord &ARecord);
// "12.3 MB" (KB below a megabyte), "1:05 min", "350 ms", the short forms the progress and the report share.
QString FormatMegabytes(qint64 ABytes);
QString FormatDuration(qint64 AMilliseconds);

// Where the log goes when the chosen folder cannot be written: ~/.local/state/Vaultrix/Logs.
QString FallbackLogFolder();
// The day's log file in AFolder.
QString RunLogFileName(const QString &AFolder, const QDate &ADay);
// Removes the folder's log files whose day lies more than ADays before AToday; returns how many.
int DeleteOldRunLogs(const QString &AFolder, int ADays, const QDate &AToday);

// At the start of a run: old logs go when the settings ask for it.
void CleanRunLogs(const TAppSettings &ASettings);
// At the end of a run, when the settings enable the log: appends the record's block to the day's
// file in the log folder, or in the fallback folder when that one cannot be written or is not safe
// (a link or a folder that another user controls, a log file that is a link). A failure never fails
// the run. Returns what the user should be told, each text once in a process: that the block went
// to the fallback folder and why, or that it could not be written; else an empty text.
QString AppendRunLog(const TAppSettings &ASettings, const TRunRecord &ARecord);
// A backup or restore that ended before its engine ran (the server could not be reached, the
// database is missing): its block, failed with AReason. Returns what AppendRunLog returns.
QString LogFailedStart(const TAppSettings &ASettings, const QString &AProgram, const QString &AOperation,
                       const TConnectionInfoItem *AProfile, const QString &AFileName, const QString &AReason,
                       const QString &ADatabase = QString());
