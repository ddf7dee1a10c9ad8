/*
 * Shows the page that closes a backup or a restore run. Once SetEngines has supplied the engines,
 * SetResultTypeBackup or SetResultTypeRestore turns the engine's state into a TRunReport and
 * passes it to ShowResult. ShowResult sets the headline and its look from the outcome, keeps the
 * backup file only when it exists on disk, and fills the report box line by line. SetRunSummary
 * fills the label under the report on its own, and ReportText joins both for Copy report. Done
 * only calls the OnBack handler with "HOME".
 */
#include "uResult.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uReport.h"
#include "uRestorer.h"
#include "uShellUtils.h"
#include "uStyle.h"
#include "uVaultrix.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmBackupResult::TfrmBackupResult(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmBackupResult"));
    QBoxLayout *page = MakePageLayout(this);
    FlblHeadline = new QLabel(this);
    FlblHeadline->setObjectName(QStringLiteral("lblHeadline"));
    FlblHeadline->setTextFormat(Qt::PlainText);
    // Margins of its own rather than the style's padding, which a repolish with the same look lost.
    FlblHeadline->setContentsMargins(8, 4, 8, 4);
    page->addWidget(FlblHeadline);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    panelLayout->addWidget(Memo1);
    page->addWidget(Panel1, 1);
    lblRunSummary = new QLabel(this);
    lblRunSummary->setObjectName(QStringLiteral("lblRunSummary"));
    lblRunSummary->setTextFormat(Qt::PlainText);
    lblRunSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblRunSummary->hide();
    page->addWidget(lblRunSummary);

    btnOpenFile = MakeButton(this, QStringLiteral("btnOpenFile"), QStringLiteral("Open file"),
                             QStringLiteral("blue_button_style"), WideButtonWidth, ButtonHeight);
    btnShowInFolder = MakeButton(this, QStringLiteral("btnShowInFolder"), QStringLiteral("Show in folder"),
                                 QStringLiteral("blue_button_style"), WideButtonWidth, ButtonHeight);
    btnCopyReport = MakeButton(this, QStringLiteral("btnCopyReport"), QStringLiteral("Copy report"),
                               QStringLiteral("blue_button_style"), WideButtonWidth, ButtonHeight);
    btnDone = MakeButton(this, QStringLiteral("btnDone"), QStringLiteral("Done"), QStringLiteral("blue_button_style"),
                         NavButtonWidth, ButtonHeight);
    page->addWidget(MakeButtonRow(this, {btnCopyReport, btnOpenFile, btnShowInFolder, btnDone}));

    connect(btnCopyReport, &QPushButton::clicked, this, [this] { btnCopyReportClick(this); });
    connect(btnOpenFile, &QPushButton::clicked, this, [this] { btnOpenFileClick(this); });
    connect(btnShowInFolder, &QPushButton::clicked, this, [this] { btnShowInFolderClick(this); });
    connect(btnDone, &QPushButton::clicked, this, [this] { btnDoneClick(this); });
    // The report is read with the arrow keys; Tab moves on to the buttons, left to right.
    Memo1->setTabChangesFocus(true);
    setTabOrder(Memo1, btnCopyReport);
    setTabOrder(btnCopyReport, btnOpenFile);
    setTabOrder(btnOpenFile, btnShowInFolder);
    setTabOrder(btnShowInFolder, btnDone);
    new TPageKeys(
        this, btnDone, [this]() -> QWidget * { return Memo1; }, [this] { btnDone->click(); });
}

void TfrmBackupResult::SetEngines(const TVaultrix *ABackup, const TRestorer *ARestore, const TConnectionWorker *AWorker)
{
    // These are only stored. SetResultTypeBackup and SetResultTypeRestore dereference the two
    // engines unchecked, so they must be set first; a null worker only skips the connection-cut
    // note.
    FBackup = ABackup;
    FRestore = ARestore;
    FWorker = AWorker;
}

void TfrmBackupResult::SetResultTypeBackup()
{
    const TRunReport report = FBackup->Report();
    // The engine's file name is passed only on success, and ShowResult also checks that it is a
    // file on disk before showing Open file and Show in folder.
    ShowResult(report, report.Outcome == TRunOutcome::Succeeded ? FBackup->FileName() : QString(), false);
}

void TfrmBackupResult::SetResultTypeRestore()
{
    // A restore passes no file name, so the Open and Show buttons stay hidden; ShowResult enforces
    // this again through ARestore.
    ShowResult(RestoreReport(FRestore->WasCanceled(), FRestore->WasError(), FRestore->ErrorList(),
                             FRestore->LineReached(), FRestore->NoteList(), FRestore->IncompleteWarning()),
               QString(), true);
}

void TfrmBackupResult::ShowResult(const TRunReport &AReport, const QString &AFileName, bool ARestore)
{
    // A copy, so that the connection-cut note can be added without touching the caller's report.
    TRunReport report = AReport;
    // A cancel whose connection the worker had to cut gets the cut noted, unless a line already
    // equals a space followed by AbandonedConnectionMessage. QStringList::contains compares whole
    // lines, not substrings.
    if (report.Outcome == TRunOutcome::Canceled && FWorker && FWorker->ConnectionCut() &&
        !report.Lines.contains(QLatin1Char(' ') + AbandonedConnectionMessage))
        NoteConnectionCut(report);
    const QString run = ARestore ? QStringLiteral("Restore") : QStringLiteral("Backup");
    switch (report.Outcome) {
    case TRunOutcome::Succeeded:
        FlblHeadline->setText(QStringLiteral("\u2714  ") + run + QStringLiteral(" succeeded"));
        SetStyleLookup(FlblHeadline, QStringLiteral("result_succeeded"));
        break;
    case TRunOutcome::Failed:
        FlblHeadline->setText(QStringLiteral("\u2716  ") + run + QStringLiteral(" failed"));
        SetStyleLookup(FlblHeadline, QStringLiteral("result_failed"));
        break;
    case TRunOutcome::Canceled:
        FlblHeadline->setText(QStringLiteral("\u25A0  ") + run + QStringLiteral(" cancelled"));
        SetStyleLookup(FlblHeadline, QStringLiteral("result_cancelled"));
        break;
    }
    // The look sets the label's font and padding: its size changes with it.
    FlblHeadline->updateGeometry();
    // Only a file that is there can be opened or shown.
    FFileName =
        !ARestore && report.Outcome == TRunOutcome::Succeeded && QFileInfo(AFileName).isFile() ? AFileName : QString();
    btnOpenFile->setVisible(!FFileName.isEmpty());
    btnShowInFolder->setVisible(!FFileName.isEmpty());
    // Cleared first, so a second ShowResult replaces the earlier report rather than adding to it.
    Memo1->clear();
    for (const QString &line : report.Lines)
        Memo1->appendPlainText(line);
}

void TfrmBackupResult::SetRunSummary(const QStringList &ALines)
{
    // An empty list joins to empty text and hides the label. ReportText tests that same empty
    // text.
    lblRunSummary->setText(ALines.join(QLatin1Char('\n')));
    lblRunSummary->setVisible(!ALines.isEmpty());
}

QString TfrmBackupResult::ReportText() const
{
    // For example, a report of "Backup started" and "Done" with the summary "Took 2 s" gives
    // "Backup started\nDone\nTook 2 s\n"; with no summary the text still ends with one newline.
    QString text = Memo1->toPlainText();
    if (!lblRunSummary->text().isEmpty())
        text += QLatin1Char('\n') + lblRunSummary->text();
    return text + QLatin1Char('\n');
}

void TfrmBackupResult::btnCopyReportClick(QObject *)
{
    QApplication::clipboard()->setText(ReportText());
}

void TfrmBackupResult::btnOpenFileClick(QObject *)
{
    ShellOpen(FFileName);
}

void TfrmBackupResult::btnShowInFolderClick(QObject *)
{
    ShellShowInFolder(FFileName);
}

void TfrmBackupResult::btnDoneClick(QObject *)
{
    // With no handler set, Done does nothing.
    if (FOnBack)
        FOnBack(this, QStringLiteral("HOME"));
}
