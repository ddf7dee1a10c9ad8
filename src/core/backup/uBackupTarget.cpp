// The backup's file: the checks of its name before a run, the staging file beside it, the rename
// over it, the question for another name when its folder refuses, and what is kept of a failed run.

#include "uReport.h"
#include "uScriptCheck.h"
#include "uTextFile.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QDir>
#include <QFile>

#include <exception>
#include <sys/stat.h>

namespace {
// The path before its last delimiter; the root keeps its delimiter.
QString FolderOf(const QString &APath)
{
    const qsizetype delimiter = APath.lastIndexOf(QLatin1Char('/'));
    if (delimiter < 0)
        return QString();
    return delimiter == 0 ? QStringLiteral("/") : APath.left(delimiter);
}

bool IsRegularOrMissing(const QString &AFileName)
{
    struct stat status;
    return ::stat(QFile::encodeName(AFileName).constData(), &status) != 0 || S_ISREG(status.st_mode);
}
} // namespace

void TVaultrix::CheckSavedFile()
{
    FDetail.Phase = QStringLiteral("Verifying the backup\u2026");
    FDetail.Table.clear();
    const TScriptCheck check = CheckScriptFile(FFileName, &FWasCanceled, [this](double AFraction) {
        if (!FOnDetail)
            return;
        FDetail.Fraction = AFraction;
        FOnDetail(FDetail);
    });
    FDetail.Phase.clear();
    if (check.State == TScriptState::Complete) {
        FNoteList << QStringLiteral("Verified: %1 tables, %2 rows.")
                         .arg(GroupedNumber(check.Manifest.Tables.size()), GroupedNumber(check.Rows));
    } else if (check.State == TScriptState::Cancelled) {
        // The file is whole as far as the backup knows; only its check was stopped.
        FWasCanceled = false;
        FNoteList << QStringLiteral("Not verified: the check of the written file was stopped.");
    } else {
        AddErrorMsg(QStringLiteral("The backup was written to [") + FFileName +
                    QStringLiteral("] but did not pass its check: ") + check.Fault +
                    QStringLiteral(". Check the disk and run the backup again."));
    }
}

QString TVaultrix::AbsoluteName(const QString &AFileName)
{
    return AFileName.isEmpty() ? AFileName : QDir::current().absoluteFilePath(AFileName);
}

bool TVaultrix::IsUsableTarget()
{
    // A name that ends in a delimiter names a folder: nothing is made for it, not even the folder.
    if (FFileName.endsWith(QLatin1Char('/'))) {
        AddErrorMsg(QStringLiteral("The backup was not started: [%1] ends in \"/\" and so names a folder, not a "
                                   "file. Choose a file name for the backup.")
                        .arg(FFileName));
        return false;
    }
    if (IsRegularOrMissing(FFileName))
        return true;
    AddErrorMsg(QStringLiteral("The backup was not started: [%1] is not a regular file but a folder, a device, a FIFO "
                               "or a socket. Choose a file name for the backup.")
                    .arg(FFileName));
    return false;
}

// The staging file goes beside the target; a folder that cannot take it gets the question of a
// failed write before any table is read.
bool TVaultrix::OpenStaging()
{
    return InTargetFolder([this](const QString &) {
        if (!IsRegularOrMissing(FFileName))
            throw std::runtime_error("The name belongs to something that is not a regular file.");
        // A name ending in .gz or .zst asks for a compressed script. The staging file goes beside
        // the file the name stands for, which a symbolic link may put in another folder.
        FWriter.Open(FolderOf(TargetFileOf(FFileName)), CompressionForName(FFileName));
    });
}

// What finished of a failed or cancelled run, under a name that cannot pass for a backup.
void TVaultrix::SaveIncomplete()
{
    if (FWriter.StagingName().isEmpty())
        return;
    const QString reason = FWasError ? FErrorList.value(0).simplified() : QStringLiteral("the backup was cancelled");
    const QString name = FFileName + QStringLiteral(".incomplete");
    try {
        CutToComplete();
        const QByteArray tail = IncompleteTail(reason, MissingParts());
        AppendScript(tail.constData(), tail.size());
        FWriter.Finish();
        FWriter.MoveTo(name);
    } catch (const std::exception &error) {
        AddErrorMsg(QStringLiteral("The tables that were finished could not be kept in [%1] either: %2")
                        .arg(name, ErrorMessage(error)));
        return;
    }
    // A note, not an error: a cancelled run stays a cancelled run.
    FErrorList.append(IncompleteNote(name, FFileName));
}

bool TVaultrix::SaveFile()
{
    return InTargetFolder([this](const QString &) {
        try {
            FWriter.ReplaceTarget(FFileName);
        } catch (const EScriptSyncError &error) {
            // In place all the same: another name would not help.
            AddErrorMsg(ErrorMessage(error));
        }
        FLastSavedFileName = FFileName;
    });
}

bool TVaultrix::InTargetFolder(const std::function<void(const QString &AFolder)> &AStep)
{
    for (;;) {
        QString error;
        const QString folder = FolderOf(FFileName);
        const QString fault = FileNameEdgeFault(FFileName);
        if (!fault.isEmpty()) {
            error = fault.left(1).toUpper() + fault.mid(1);
        } else if (folder.isEmpty() || !QDir().mkpath(folder)) {
            error = QStringLiteral("Unable to create directory");
        } else {
            try {
                AStep(folder);
                return true;
            } catch (const std::exception &exception) {
                error = ErrorMessage(exception);
            }
        }
        if (!AskForAnotherFileName(error)) {
            AddErrorMsg(QStringLiteral("The backup was not saved to a file."));
            return false;
        }
    }
}

bool TVaultrix::AskForAnotherFileName(const QString &AError)
{
    if (!FOnConfirm || !FOnConfirm(AError, FFileName))
        return false;
    QString fileName = FFileName;
    if (!FOnSelectSaveFileName || !FOnSelectSaveFileName(fileName))
        return false;
    FFileName = AbsoluteName(fileName);
    return true;
}

QString AnotherFileNameQuestion(const QString &AReason, const QString &AFileName)
{
    return QStringLiteral("Can't create file [") + AFileName + QStringLiteral("]\r\n\r\nError: \r\n\r\n") + AReason +
           QStringLiteral("\r\n\r\nDo you want to specify a different filename for saving?");
}
