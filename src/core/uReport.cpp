#include "uReport.h"

#include <QFileInfo>

TRunReport BackupReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, const QString &AFileName,
                        qsizetype ATableCount, int ARoutineCount)
{
    if (AWasCanceled)
        return {TRunOutcome::Canceled, {QStringLiteral("Backup process was canceled by user")}};
    if (AWasError)
        return {TRunOutcome::Failed, QStringList{QStringLiteral(" Error list during creating backup:")} + AErrorList};
    TRunReport report{TRunOutcome::Succeeded,
                      // Concatenated, not arg(): a path may itself hold "%1".
                      {QStringLiteral(" Backup was created to ") + AFileName + QStringLiteral(" (") +
                           QString::number(GetFileSize(AFileName)) + QStringLiteral(" bytes)."),
                       QStringLiteral(" ") + QString::number(ATableCount) + QStringLiteral(" tables were backuped.")}};
    if (ARoutineCount >= 0)
        report.Lines << QStringLiteral(" ") + QString::number(ARoutineCount) +
                            QStringLiteral(" stored routines and events were backed up.");
    return report;
}

TRunReport RestoreReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList)
{
    if (AWasCanceled)
        return {TRunOutcome::Canceled, {QStringLiteral(" Restore process was canceled by user")}};
    if (AWasError)
        return {TRunOutcome::Failed, QStringList{QStringLiteral(" Error list during restoring script:")} + AErrorList};
    return {TRunOutcome::Succeeded, {QStringLiteral(" Database was restored successfully.")}};
}

qint64 GetFileSize(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    return info.exists() ? info.size() : -1;
}
