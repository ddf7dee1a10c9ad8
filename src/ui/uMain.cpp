#include "uMain.h"

#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigEdit.h"
#include "uConnectionWorker.h"
#include "uHelpWindow.h"
#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uProgress.h"
#include "uRestoreOption.h"
#include "uRestorer.h"
#include "uResult.h"
#include "uRunner.h"
#include "uShellUtils.h"
#include "uStartBackup.h"
#include "uStyle.h"
#include "uTableList.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

QString GetAppVersion()
{
    const QString version = QStringLiteral(VAULTRIX_VERSION);
    return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
}

TfmMain::TfmMain(QWidget *AParent) : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Vaultrix"));
    setStyleSheet(StyleSheetText());

    pnlBackground = MakeStyledPanel(this, QStringLiteral("pnlBackground"), QStringLiteral("pnlBackgroundStyle1"));
    MakeVBox(this)->addWidget(pnlBackground);
    QVBoxLayout *backgroundLayout = MakeVBox(pnlBackground);
    BuildCaptionBar(backgroundLayout);

    ltMain_Menu = MakeWidget(pnlBackground, QStringLiteral("ltMain_Menu"));
    ltMain_MenuLayout = MakeVBox(ltMain_Menu);
    backgroundLayout->addWidget(ltMain_Menu, 1);
    BuildMenuBar(ltMain_MenuLayout);

    ltMain = MakeWidget(ltMain_Menu, QStringLiteral("ltMain"));
    TabControl1 = new QStackedWidget(ltMain);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    MakeVBox(ltMain, QMargins(PageMargin, 0, PageMargin, PageMargin))->addWidget(TabControl1);
    ltMain_MenuLayout->addWidget(ltMain, 1);

    MakeCornerGrip(pnlBackground);

    BuildHomePage();
    tiBackupWhole = MakeWidget(TabControl1, QStringLiteral("tiBackupWhole"));
    MakeVBox(tiBackupWhole);
    TabControl1->addWidget(tiBackupWhole);

    FRunner = new TRunner(QStringLiteral("vaultrix"), GetAppSettings(), GetConnectionWorker(), this);
    connect(FRunner, &TRunner::stepsStarted, this, [this](int AValue) { FProgress->SetProgressMax(AValue); });
    connect(FRunner, &TRunner::stepReached, this, [this](int AValue) { FProgress->SetProgressValue(AValue); });
    // The last step fills the bar: the run's share has done its work.
    connect(FRunner, &TRunner::stepsFinished, this, [this](int AValue) {
        FProgress->SetFineProgress(-1);
        FProgress->SetProgressValue(AValue);
    });
    connect(FRunner, &TRunner::finished, this, &TfmMain::OnRunFinished);
    FDetailTimer = new QTimer(this);
    // About thirty looks a second; a label is redrawn only when its text changes.
    FDetailTimer->setInterval(33);
    connect(FDetailTimer, &QTimer::timeout, this, [this] { ShowRunDetail(); });
    // The window's own buttons are for the mouse; the keyboard stays on the page.
    for (QPushButton *button : {btnMinimize, btnClose, btnHome, btnMenu_Help})
        button->setFocusPolicy(Qt::NoFocus);
    FormCreate();
}

TfmMain::~TfmMain() = default;

void TfmMain::FormCreate()
{
    TabControl1->setCurrentWidget(tiHome);
    // The window can grow; below this size the widest page (the progress caption) would be cut.
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(810, 500);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    SetHomeEnabled(false);
    textVersion->setText(QLatin1String("ver. ") + GetAppVersion());
    btnHome_BackupWhole->setFocus();
}

void TfmMain::FormClose()
{
    QString error;
    if (!GetAppSettings()->SaveSettingsToIniFile(&error))
        ShowError(QStringLiteral("The settings could not be saved: ") + error +
                  QStringLiteral("\r\n\r\nWhat was changed since the program started is not kept. Check that the "
                                 "settings folder can be written."));
}

// Closing during a run cannot end the program at once: the engine is still working on its thread.
// The run is cancelled, and the window closes for real once the engine has returned (a window
// hidden before it closes would not end the program).
void TfmMain::closeEvent(QCloseEvent *AEvent)
{
    if (FRunner->Running()) {
        // Asked once; a second close while the answer is pending or the run is ending changes nothing.
        if (FCloseAfterRun || FAskingToClose) {
            AEvent->ignore();
            return;
        }
        FAskingToClose = true;
        const bool stop = AskConfirmation(
            FRestoreMode ? QStringLiteral("A restore is running. Stop it and close? The database will be left partly "
                                          "restored.")
                         : QStringLiteral("A backup is running. Stop it and close? The backup will not be finished."),
            QMessageBox::No);
        FAskingToClose = false;
        // cppcheck-suppress knownConditionTrueFalse ; the run may end while the question is open
        if (!stop || !FRunner->Running()) {
            AEvent->ignore();
            if (stop)
                close();
            return;
        }
        FCloseAfterRun = true;
        FProgress->acCancelExecute(FProgress);
        AEvent->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(AEvent);
}

bool TfmMain::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == ltCaption && AEvent->type() == QEvent::MouseButtonPress)
        CommonPanelMouseDown(static_cast<QMouseEvent *>(AEvent)->button());
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfmMain::CommonPanelMouseDown(Qt::MouseButton AButton)
{
    // The window manager moves the window; without one (offscreen) nothing happens.
    if (AButton == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TfmMain::SetHomeEnabled(bool AValue)
{
    btnHome->setEnabled(AValue);
}

void TfmMain::btnMinimizeClick(QObject *)
{
    showMinimized();
}

void TfmMain::btnCloseClick(QObject *)
{
    close();
}

void TfmMain::btnMenu_HelpClick(QObject *)
{
    ShowHelp(this);
}

void TfmMain::btnHome_BackupWholeClick(QObject *)
{
    StartWizard(false);
}

void TfmMain::btnHome_RestoreWholeClick(QObject *)
{
    StartWizard(true);
}

void TfmMain::StartWizard(bool ARestore)
{
    FRestoreMode = ARestore;
    OnBackEvent(FBackupWhole, QStringLiteral("BACKUPWHOLE"));
    TabControl1->setCurrentWidget(tiBackupWhole);
    SetHomeEnabled(true);
}

void TfmMain::acHomeExecute(QObject *)
{
    TabControl1->setCurrentWidget(tiHome);
    SetHomeEnabled(false);
    for (QWidget *page : tiBackupWhole->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        page->hide();
    if (FTableListFrame) {
        FTableListFrame->DestroyTableList();
        FTableListFrame->DestroyCheckedList();
    }
    btnHome_BackupWhole->setFocus();
}

void TfmMain::OnBackEvent(QObject *Sender, const QString &ANextEvent)
{
    struct TPageEventRow
    {
        QLatin1StringView Name;
        void (TfmMain::*Row)();
    };
    static const TPageEventRow Rows[] = {
        {QLatin1StringView("HOME"), &TfmMain::DoHome},
        {QLatin1StringView("BACKUPWHOLE"), &TfmMain::DoBackupWhole},
        {QLatin1StringView("CONFIGEDIT"), &TfmMain::DoConfigEdit},
        {QLatin1StringView("CONFIGDONE"), &TfmMain::DoConfigDone},
        {QLatin1StringView("TABLELIST"), &TfmMain::DoTableList},
        {QLatin1StringView("STARTBACKUP"), &TfmMain::DoStartBackup},
        {QLatin1StringView("BACKUPPROGRESS"), &TfmMain::DoBackupProgress},
        {QLatin1StringView("BACKUPRESULT"), &TfmMain::DoBackupResult},
        {QLatin1StringView("RESTOREOPTION"), &TfmMain::DoRestoreOption},
        {QLatin1StringView("RESTOREPROGRESS"), &TfmMain::DoRestoreProgress},
        {QLatin1StringView("RESTORERESULT"), &TfmMain::DoRestoreResult},
    };
    auto *page = qobject_cast<QWidget *>(Sender);
    if (page)
        page->hide();
    // Exact names, case counted; an unknown name leaves no page showing.
    for (const TPageEventRow &row : Rows) {
        if (ANextEvent != row.Name)
            continue;
        // The one place where a failing page event ends: nothing leaves a slot, and the user stays
        // where the event was raised.
        try {
            (this->*row.Row)();
        } catch (const std::exception &error) {
            if (page)
                page->show();
            ShowError(QStringLiteral("The next page could not be shown.\r\n\r\nError: ") + ErrorMessage(error) +
                      QStringLiteral("\r\n\r\nIf the connection to the server was lost, go back to the connection "
                                     "list and press Next to connect again."));
        }
        return;
    }
}

template <class TPage> TPage *TfmMain::MakePage(TPage *&AField)
{
    if (!AField) {
        AField = new TPage(tiBackupWhole);
        AField->hide();
        tiBackupWhole->layout()->addWidget(AField);
        if constexpr (requires { AField->SetOnBack(TOnBackEvent()); })
            AField->SetOnBack([this](QObject *Sender, const QString &ANextEvent) { OnBackEvent(Sender, ANextEvent); });
        HandOver(AField);
    }
    return AField;
}

void TfmMain::HandOver(TfrBackupWhole *APage)
{
    APage->SetSources(GetAppSettings(), GetConnectionWorker());
}

void TfmMain::HandOver(TfrmBackupResult *APage)
{
    APage->SetEngines(GetVaultrix(), GetRestorer(), GetConnectionWorker());
}

void TfmMain::HandOver(TfrmRestoreOption *APage)
{
    APage->SetSources(GetAppSettings(), GetConnectionWorker());
}

void TfmMain::DoHome()
{
    acHomeExecute(nullptr);
}

void TfmMain::DoBackupWhole()
{
    MakePage(FBackupWhole)->SetRestoreMode(FRestoreMode);
    FBackupWhole->show();
}

// The editor covers the page area and the menu bar until the connection list raises "CONFIGDONE".
void TfmMain::DoConfigEdit()
{
    TfrmConfigEdit *editor = MakePage(FBackupWhole)->ConfigEdit();
    if (!editor)
        return;
    if (editor->parentWidget() != ltMain_Menu)
        ltMain_MenuLayout->addWidget(editor, 1);
    ltMain->hide();
    ltMenu->hide();
    editor->show();
}

void TfmMain::DoConfigDone()
{
    if (TfrmConfigEdit *editor = MakePage(FBackupWhole)->ConfigEdit())
        editor->hide();
    ltMain->show();
    ltMenu->show();
    FBackupWhole->show();
}

// The names are asked for anew on every visit; a failing query travels back to the page that
// raised the event.
void TfmMain::DoTableList()
{
    MakePage(FTableListFrame)->CreateTableNameList(GetConnectionWorker()->GetTableNameList());
    // Only a help for choosing: the page works without them.
    try {
        FTableListFrame->SetTableInfo(GetConnectionWorker()->GetTableInfoList());
    } catch (const std::exception &) {
    }
    FTableListFrame->show();
}

// The boxes go, the ticked names stay: the backup reads them.
void TfmMain::DoStartBackup()
{
    MakePage(FTableListFrame)->DestroyTableList();
    MakePage(FStartBackup)->SetLastBackupFileName(GetVaultrix()->LastSavedFileName());
    FStartBackup->SetBackupFolder(GetAppSettings()->LastBackupFolder());
    FStartBackup->show();
}

// The table page's ticked names and the start page's confirmed file and options.
void TfmMain::DoBackupProgress()
{
    TBackupRequest request = MakePage(FStartBackup)->ConfirmedRequest();
    const QStringList *checked = MakePage(FTableListFrame)->CheckedList();
    request.Tables = checked ? *checked : QStringList();
    PrepareProgress(QStringLiteral("Please wait for ending backup."));
    TVaultrix *vaultrix = GetVaultrix();
    // The one question of a run: another file name after a failed write, asked on this thread.
    // Once the window has been closed nobody is there to answer it.
    vaultrix->SetOnConfirm([this](const QString &AReason, const QString &AFileName) {
        bool answer = false;
        FRunner->CallHere(
            [&] { answer = !FCloseAfterRun && AskConfirmation(AnotherFileNameQuestion(AReason, AFileName)); });
        return answer;
    });
    vaultrix->SetOnSelectSaveFileName([this](QString &AFileName) {
        bool chosen = false;
        FRunner->CallHere([&] { chosen = SelectSaveFileName(AFileName); });
        return chosen;
    });
    FRunner->StartBackup(vaultrix, request);
}

void TfmMain::DoBackupResult()
{
    // Kept for the next start of the program; a run that saved nothing leaves the last one.
    if (const QString saved = GetVaultrix()->LastSavedFileName(); !saved.isEmpty())
        GetAppSettings()->SetLastBackupFolder(QFileInfo(saved).absolutePath());
    MakePage(FResult)->ShowResult(FRunner->Report(), FRunner->FileName(), false);
    FResult->show();
    ltMenu->setEnabled(true);
}

// The last restore file chosen through Browse is proposed once, when the page is made.
void TfmMain::DoRestoreOption()
{
    if (!FRestoreOption)
        MakePage(FRestoreOption)->ceFileRestoreName()->setText(GetAppSettings()->LastRestoreFileName());
    FRestoreOption->ShowTarget(GetConnectionWorker()->Profile());
    FRestoreOption->show();
}

void TfmMain::DoRestoreProgress()
{
    const TRestoreRequest request = MakePage(FRestoreOption)->ConfirmedRequest();
    PrepareProgress(QStringLiteral("Please wait for ending restore."));
    FRunner->StartRestore(GetRestorer(), request);
}

void TfmMain::DoRestoreResult()
{
    MakePage(FResult)->ShowResult(FRunner->Report(), QString(), true);
    FResult->show();
    ltMenu->setEnabled(true);
}

void TfmMain::PrepareProgress(const QString &ACaption)
{
    ltMenu->setEnabled(false);
    MakePage(FProgress)->SetRestoreMode(FRestoreMode);
    FProgress->SetOnCancelButtonPressed([this](QObject *) { FRunner->Cancel(); });
    FProgress->ClearDetail();
    FProgress->lblCaption()->setText(ACaption);
    FProgress->SetProgressMax(0);
    FProgress->SetFineProgress(0);
    FProgress->RunStarted();
    FShownDetail = TRunDetail();
    // Enabled before the page shows, so that it takes the focus (Escape and Enter reach it).
    FProgress->btnProgressCancel()->setEnabled(true);
    FProgress->show();
    FDetailTimer->start();
}

void TfmMain::OnRunFinished()
{
    FDetailTimer->stop();
    ShowRunDetail();
    FProgress->SetFineProgress(-1);
    QStringList summary = FRunner->SummaryLines();
    if (!FRunner->LogNote().isEmpty())
        summary << QLatin1Char(' ') + FRunner->LogNote();
    MakePage(FResult)->SetRunSummary(summary);
    const TRunReport &report = FRunner->Report();
    if (FCloseAfterRun) {
        // The window goes; what the run left behind (a partial restore, the finished tables of a
        // backup) is said before it does.
        if (report.Outcome != TRunOutcome::Succeeded) {
            QStringList lines;
            for (const QString &line : report.Lines)
                lines << line.trimmed();
            ShowInformation(lines.join(QStringLiteral("\n\n")));
        }
        close();
        return;
    }
    if (report.Outcome == TRunOutcome::Succeeded)
        FProgress->lblCaption()->setText(FRestoreMode ? QStringLiteral("Database was successfully restored.")
                                                      : QStringLiteral("Backup was successfully created."));
    FProgress->RunEnded();
}

void TfmMain::ShowRunDetail()
{
    const bool changed = FRunner->TakeDetail(FShownDetail);
    if (!changed && !FRunner->Running())
        return;
    const bool canceled = FRestoreMode ? GetRestorer()->WasCanceled() : GetVaultrix()->WasCanceled();
    if (changed && !canceled)
        FProgress->SetFineProgress(FShownDetail.Fraction);
    // The elapsed time moves on even while the server is silent.
    FProgress->ShowDetail(FShownDetail, FRunner->ElapsedMs(), FRestoreMode);
}
