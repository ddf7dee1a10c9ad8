#include "uResult.h"

#include "uConnectionWorker.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uReport.h"
#include "uRestorer.h"
#include "uShellUtils.h"
#include "uVaultrix.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmBackupResult::TfrmBackupResult(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmBackupResult"));
    QBoxLayout *page = MakePageLayout(this);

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
    page->addWidget(MakeButtonRow(this, {btnCopyReport, btnOpenFile, btnShowInFolder}));

    connect(btnCopyReport, &QPushButton::clicked, this, [this] { btnCopyReportClick(this); });
    connect(btnOpenFile, &QPushButton::clicked, this, [this] { btnOpenFileClick(this); });
    connect(btnShowInFolder, &QPushButton::clicked, this, [this] { btnShowInFolderClick(this); });
    // The report is read with the arrow keys; Tab moves on to the buttons, left to right.
    Memo1->setTabChangesFocus(true);
    setTabOrder(Memo1, btnCopyReport);
    setTabOrder(btnCopyReport, btnOpenFile);
    setTabOrder(btnOpenFile, btnShowInFolder);
    new TPageKeys(
        this, nullptr, [this]() -> QWidget * { return Memo1; }, nullptr);
}

void TfrmBackupResult::SetEngines(const TVaultrix *ABackup, const TRestorer *ARestore, const TConnectionWorker *AWorker)
{
    FBackup = ABackup;
    FRestore = ARestore;
    FWorker = AWorker;
}

// A cancelled backup leaves the buttons as the previous report left them.
void TfrmBackupResult::SetResultTypeBackup()
{
    const TVaultrix *engine = FBackup;
    const TRunReport report = engine->Report();
    if (report.Outcome != TRunOutcome::Canceled) {
        btnOpenFile->setVisible(report.Outcome == TRunOutcome::Succeeded);
        btnShowInFolder->setVisible(report.Outcome == TRunOutcome::Succeeded);
    }
    ShowReport(report);
}

void TfrmBackupResult::SetResultTypeRestore()
{
    btnOpenFile->setVisible(false);
    btnShowInFolder->setVisible(false);
    const TRestorer *engine = FRestore;
    ShowReport(RestoreReport(engine->WasCanceled(), engine->WasError(), engine->ErrorList(), engine->LineReached(),
                             engine->NoteList(), engine->IncompleteWarning()));
}

void TfrmBackupResult::ShowReport(TRunReport AReport)
{
    if (AReport.Outcome == TRunOutcome::Canceled && FWorker && FWorker->ConnectionCut())
        NoteConnectionCut(AReport);
    Memo1->clear();
    for (const QString &line : AReport.Lines)
        Memo1->appendPlainText(line);
}

void TfrmBackupResult::SetRunSummary(const QStringList &ALines)
{
    lblRunSummary->setText(ALines.join(QLatin1Char('\n')));
    lblRunSummary->setVisible(!ALines.isEmpty());
}

QString TfrmBackupResult::ReportText() const
{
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
    ShellOpen(FBackup->FileName());
}

void TfrmBackupResult::btnShowInFolderClick(QObject *)
{
    ShellShowInFolder(FBackup->FileName());
}
