#include "uReport.h"

#include <QFileInfo>

TRunReport BackupReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, const QString &AFileName,
                        qsizetype ATableCount)
{
    if (AWasCanceled)
        return {TRunOutcome::Canceled, {QStringLiteral("Backup process was canceled by user")}};
    if (AWasError)
        return {TRunOutcome::Failed, QStringList{QStringLiteral(" Error list during creating backup:")} + AErrorList};
    return {TRunOutcome::Succeeded,
            // Concatenated, not arg(): a path may itself hold "%1".
            {QStringLiteral(" Backup was created to ") + AFileName + QStringLiteral(" (") +
                 QString::number(GetFileSize(AFileName)) + QStringLiteral(" bytes)."),
             QStringLiteral(" ") + QString::number(ATableCount) + QStringLiteral(" tables were backuped.")}};
}

TRunReport RestoreReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, int ALineReached)
{
    // Statements before the stop have changed the database; nothing undoes them.
    const QStringList partly =
        ALineReached > 0 ? QStringList{QStringLiteral(" The database is now partly restored: the run reached line "
                                                      "%1 of the script.")
                                           .arg(ALineReached)}
                         : QStringList();
    if (AWasCanceled)
        return {TRunOutcome::Canceled, QStringList{QStringLiteral(" Restore process was canceled by user")} + partly};
    if (AWasError)
        return {TRunOutcome::Failed,
                QStringList{QStringLiteral(" Error list during restoring script:")} + AErrorList + partly};
    // A successful run reports no partial note, whatever line it reached.
    return {TRunOutcome::Succeeded, {QStringLiteral(" Database was restored successfully.")}};
}

qint64 GetFileSize(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    // -1 marks a missing file, so 0 always means an existing empty one.
    return info.exists() ? info.size() : -1;
}
