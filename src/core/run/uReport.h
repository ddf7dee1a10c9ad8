#pragma once

#include <QString>
#include <QStringList>

// How a run ended, in the order the report tests it: a cancellation wins over recorded errors.
enum class TRunOutcome
{
    Succeeded,
    Failed,
    Canceled
};

// What the result page shows for a finished run, shared with the command-line tool.
struct TRunReport
{
    TRunOutcome Outcome = TRunOutcome::Succeeded;
    // One entry per line of the report, in order; the page's own texts begin with a blank.
    QStringList Lines;
};

// The report of a backup from the engine's flags, its errors, the file it wrote, the tables handed to
// it and the routines and events it wrote (negative when they were not asked for: no line).
// ANotes (TVaultrix::NoteList): the check of the written file, a stop that came too late.
TRunReport BackupReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, const QString &AFileName,
                        qsizetype ATableCount, int ARoutineCount = -1, const QStringList &ANotes = {});
// The report of a restore from the engine's flags and errors.
// ALineReached (1-based, 0 for none) names where a cancelled or failed run stopped.
// ANotes: what the restore did otherwise than the script says, shown after the outcome.
// AIncompleteWarning (TRestorer::IncompleteWarning): the script was an incomplete backup, so a run
// that went through is no success either: the database lacks what the backup did not finish.
TRunReport RestoreReport(bool AWasCanceled, bool AWasError, const QStringList &AErrorList, qint64 ALineReached = 0,
                         const QStringList &ANotes = {}, const QString &AIncompleteWarning = QString());

// After a cancel that had to close the connection because the server did not answer: says so under
// the report's first line.
void NoteConnectionCut(TRunReport &AReport);

// The sentence a failed or cancelled backup adds to its error list: where the finished tables were
// kept, and that the earlier file ATarget is untouched when there is one.
QString IncompleteNote(const QString &AIncompleteName, const QString &ATarget);
// The file that IncompleteNote names in AErrors, empty when there is none.
QString IncompleteFileOf(const QStringList &AErrors);
// A stop asked for after the run had done its work: it ended as it would have anyway.
QString LateStopNote(bool ARestore, const QString &AFileName);

// The size in bytes of the file, or -1 when there is none.
qint64 GetFileSize(const QString &AFileName);
