/*
 * Builds the lines that the result page shows for a finished backup or restore, testing
 * cancellation first, then recorded errors, then success. The note on a kept partial backup starts
 * with a fixed prefix and puts the file name in brackets. IncompleteFileOf uses that prefix to
 * find the name again in an error list, and BackupReport uses it to carry the note into a
 * cancelled report.
 */
#include "uReport.h"

#include "uMySqlClient.h"
#include "uUtils.h"

#include <QFileInfo>

namespace {
// IncompleteNote, IncompleteFileOf and BackupReport all match on this exact text, so changing it
// changes all three at once.
const QString NotePrefix = QStringLiteral("The tables that were finished are in [");
} // namespace

QString IncompleteNote(const QString &AIncompleteName, const QString &ATarget)
{
    const QString note = NotePrefix + AIncompleteName + QStringLiteral("], which is not a complete backup");
    // When ATarget is not an existing file, there is no earlier backup to mention, so the sentence
    // ends here.
    if (!QFileInfo(ATarget).isFile())
        return note + QLatin1Char('.');
    return note + QStringLiteral("; [") + ATarget + QStringLiteral("] was left as it was.");
}

QString IncompleteFileOf(const QStringList &AErrors)
{
    for (const QString &error : AErrors)
        if (error.startsWith(NotePrefix))
            return error.mid(NotePrefix.size(), error.indexOf(QLatin1Char(']'), NotePrefix.size()) - NotePrefix.size());
    return QString();
}

QString LateStopNote(bool ARestore, const QString &AFileName)
{
    if (ARestore)
        return QStringLiteral("The restore finished before it could be stopped.");
    return QStringLiteral("The backup finished before it could be stopped: [") + AFileName + QStringLiteral("].");
}

TRunReport BackupReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, const QString &AFileName,
                        qsizetype ATableCount, int ARoutineCount, const QStringList &ANotes)
{
    if (AWasCanceled) {
        // The cancellation alone, and where the finished tables were kept.
        QStringList lines{QStringLiteral("Backup process was canceled by user")};
        // Only the last error is checked, so the note is kept only when the engine added it after
        // every other error.
        if (!AErrorList.isEmpty() && AErrorList.last().startsWith(NotePrefix))
            lines.append(AErrorList.last());
        return {TRunOutcome::Canceled, lines};
    }
    if (AWasError)
        return {TRunOutcome::Failed, QStringList{QStringLiteral(" Error list during creating backup:")} + AErrorList};
    TRunReport report{TRunOutcome::Succeeded,
                      // Concatenated, not arg(): a path may itself hold "%1".
                      {QStringLiteral(" Backup was created to ") + AFileName + QStringLiteral(" (") +
                           GroupedNumber(GetFileSize(AFileName)) + QStringLiteral(" bytes)."),
                       QStringLiteral(" ") + GroupedNumber(ATableCount) + QStringLiteral(" tables were backuped.")}};
    if (ARoutineCount >= 0)
        report.Lines << QStringLiteral(" ") + GroupedNumber(ARoutineCount) +
                            QStringLiteral(" stored routines and events were backed up.");
    for (const QString &note : ANotes)
        report.Lines << QLatin1Char(' ') + note;
    return report;
}

TRunReport RestoreReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, qint64 ALineReached,
                         const QStringList &ANotes, const QString &AIncompleteWarning)
{
    QStringList notes;
    if (!AIncompleteWarning.isEmpty())
        notes << QLatin1Char(' ') + AIncompleteWarning;
    for (const QString &note : ANotes)
        notes << QLatin1Char(' ') + note;
    // Statements before the stop have changed the database; nothing undoes them.
    const QStringList partly =
        ALineReached > 0 ? QStringList{QStringLiteral(" The database is now partly restored: the run reached line "
                                                      "%1 of the script.")
                                           .arg(GroupedNumber(ALineReached))}
                         : QStringList();
    if (AWasCanceled)
        return {TRunOutcome::Canceled,
                QStringList{QStringLiteral(" Restore process was canceled by user")} + partly + notes};
    if (AWasError)
        return {TRunOutcome::Failed,
                QStringList{QStringLiteral(" Error list during restoring script:")} + AErrorList + partly + notes};
    // A run that went through an incomplete backup still counts as failed, but it has no error
    // list and no partly-restored line.
    if (!AIncompleteWarning.isEmpty())
        return {TRunOutcome::Failed,
                QStringList{QStringLiteral(" The script ran to its end, but it was an incomplete backup.")} + notes};
    return {TRunOutcome::Succeeded, QStringList{QStringLiteral(" Database was restored successfully.")} + notes};
}

void NoteConnectionCut(TRunReport &AReport)
{
    // The message goes at index 1, just under the outcome line. qMin puts it at index 0 in an
    // empty report, where index 1 would be out of range.
    AReport.Lines.insert(qMin(qsizetype(1), AReport.Lines.size()), QLatin1Char(' ') + AbandonedConnectionMessage);
}

qint64 GetFileSize(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    // A path that does not exist gives -1, and BackupReport prints that value as the file's size.
    return info.exists() ? info.size() : -1;
}
