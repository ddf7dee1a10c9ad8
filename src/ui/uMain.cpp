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
#include "uRunLog.h"
#include "uRunThread.h"
#include "uShellUtils.h"
#include "uStartBackup.h"
#include "uStyle.h"
#include "uTableList.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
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

#include <thread>

TfmMain *fmMain = nullptr;

QString GetAppVersion()
{
    const QString version = QStringLiteral(VAULTRIX_VERSION);
    return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
}

TfmMain::TfmMain(QWidget *AParent) : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmMain"));
    if (!fmMain)
        fmMain = this;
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
    MakeVBox(ltMain, QMargins(10, 0, 10, 10))->addWidget(TabControl1);
    ltMain_MenuLayout->addWidget(ltMain, 1);

    MakeCornerGrip(pnlBackground);

    BuildHomePage();
    tiBackupWhole = MakeWidget(TabControl1, QStringLiteral("tiBackupWhole"));
    MakeVBox(tiBackupWhole);
    TabControl1->addWidget(tiBackupWhole);

    FRunThread = new TRunThread(this);
    FDetailTimer = new QTimer(this);
    // About thirty looks a second; a label is redrawn only when its text changes.
    FDetailTimer->setInterval(33);
    connect(FDetailTimer, &QTimer::timeout, this, [this] { ShowRunDetail(); });
    // The window's own buttons are for the mouse; the keyboard stays on the page.
    for (QPushButton *button : {btnMinimize, btnClose, btnHome, btnMenu_Help})
        button->setFocusPolicy(Qt::NoFocus);
    FormCreate();
}

TfmMain::~TfmMain()
{
    if (fmMain == this)
        fmMain = nullptr;
}

void TfmMain::BuildCaptionBar(QVBoxLayout *ALayout)
{
    ltCaption = MakeWidget(pnlBackground, QStringLiteral("ltCaption"));
    ltCaption->setFixedHeight(BarHeight);
    ltCaption->installEventFilter(this);
    QHBoxLayout *layout = MakeHBox(ltCaption, QMargins(10, 10, 10, 10), 5);
    lblTitle = MakeLabel(ltCaption, QStringLiteral("lblTitle"), QStringLiteral("BACKUP/RESTORE"));
    textVersion = MakeLabel(ltCaption, QStringLiteral("textVersion"), QString());
    btnMinimize = MakeButton(ltCaption, QStringLiteral("btnMinimize"), QString(), QStringLiteral("btnMinimizeStyle1"),
                             CaptionButtonSize, CaptionButtonSize);
    btnMinimize->setToolTip(QStringLiteral("Minimize"));
    btnClose = MakeButton(ltCaption, QStringLiteral("btnClose"), QString(), QStringLiteral("btnCloseStyle1"),
                          CaptionButtonSize, CaptionButtonSize);
    btnClose->setToolTip(QStringLiteral("Close"));
    layout->addWidget(lblTitle);
    layout->addWidget(textVersion);
    layout->addStretch(1);
    layout->addWidget(btnMinimize);
    layout->addWidget(btnClose);
    ALayout->addWidget(ltCaption);

    connect(btnMinimize, &QPushButton::clicked, this, [this]() { btnMinimizeClick(btnMinimize); });
    connect(btnClose, &QPushButton::clicked, this, [this]() { btnCloseClick(btnClose); });
}

void TfmMain::BuildMenuBar(QVBoxLayout *ALayout)
{
    ltMenu = MakeWidget(ltMain_Menu, QStringLiteral("ltMenu"));
    QWidget *panel = MakeMenuBarPanel(ltMenu, QStringLiteral("pnlMenu"));

    QHBoxLayout *layout = MakeHBox(panel, QMargins(20, 5, 10, 5));
    btnHome = MakeButton(panel, QStringLiteral("btnHome"), QString(), QStringLiteral("btnHomeStyle1"), MenuButtonSize,
                         MenuButtonSize);
    // The menu's buttons stay out of the Tab chain of the pages; their keys reach them from anywhere.
    btnHome->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    btnHome->setToolTip(QStringLiteral("Home (Alt+Home)"));
    btnMenu_Help = MakeButton(panel, QStringLiteral("btnMenu_Help"), QString(), QStringLiteral("btnMenu_HelpStyle1"),
                              MenuButtonSize, MenuButtonSize);
    btnMenu_Help->setShortcut(QKeySequence(Qt::Key_F1));
    btnMenu_Help->setToolTip(QStringLiteral("Help (F1)"));
    layout->addWidget(btnHome);
    layout->addStretch(1);
    layout->addWidget(btnMenu_Help);
    ALayout->addWidget(ltMenu);

    connect(btnHome, &QPushButton::clicked, this, [this]() { acHomeExecute(btnHome); });
    connect(btnMenu_Help, &QPushButton::clicked, this, [this]() { btnMenu_HelpClick(btnMenu_Help); });
}

void TfmMain::BuildHomePage()
{
    tiHome = MakeWidget(TabControl1, QStringLiteral("tiHome"));
    QVBoxLayout *layout = MakeVBox(tiHome, QMargins(10, 14, 10, 0), 10);
    const QStringList texts = {
        QStringLiteral("Welcome to database backup/restore Wizard."),
        QStringLiteral("This Wizard will help you to create your database backup and save data in SQL script. You can "
                       "use this script to restore your database."),
        QStringLiteral("NOTE: It is strongly recommended to make full database backup before any global operation."),
        QStringLiteral("Please select action below:")};
    for (int i = 0; i < texts.size(); ++i) {
        QLabel *label = MakeLabel(tiHome, QStringLiteral("lblHome_Text%1").arg(i + 1), texts.at(i));
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    btnHome_BackupWhole = MakeButton(tiHome, QStringLiteral("btnHome_BackupWhole"), QStringLiteral("Backup"),
                                     QStringLiteral("ButtonMain"), 375, 60);
    btnHome_BackupWhole->setIcon(StyleImage(QStringLiteral("backup")));
    btnHome_RestoreWhole = MakeButton(tiHome, QStringLiteral("btnHome_RestoreWhole"), QStringLiteral("Restore"),
                                      QStringLiteral("ButtonMain"), 375, 60);
    btnHome_RestoreWhole->setIcon(StyleImage(QStringLiteral("restore")));
    for (QPushButton *button : {btnHome_BackupWhole, btnHome_RestoreWhole}) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(true);
        // Centred, so that a wider window keeps them in the middle.
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(button);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    TabControl1->addWidget(tiHome);

    connect(btnHome_BackupWhole, &QPushButton::clicked, this,
            [this]() { btnHome_BackupWholeClick(btnHome_BackupWhole); });
    connect(btnHome_RestoreWhole, &QPushButton::clicked, this,
            [this]() { btnHome_RestoreWholeClick(btnHome_RestoreWhole); });
}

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

// Closing during a run cannot end the program at once: the engine is still working further down
// this call stack. The run is cancelled, and the window closes for real once the engine has
// returned (a window hidden before it closes would not end the program).
void TfmMain::closeEvent(QCloseEvent *AEvent)
{
    if (FRunning) {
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
        if (!stop || !FRunning) {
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
    APage->SetSources(GetAppSettings(), GetConnectionWorker()->Connection());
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

void TfmMain::DoBackupProgress()
{
    PrepareProgress([](QObject *Sender) { GetVaultrix()->OnCancelBackup(Sender); });
    acStartBackupExecute(nullptr);
}

void TfmMain::DoBackupResult()
{
    // Kept for the next start of the program; a run that saved nothing leaves the last one.
    if (const QString saved = GetVaultrix()->LastSavedFileName(); !saved.isEmpty())
        GetAppSettings()->SetLastBackupFolder(QFileInfo(saved).absolutePath());
    MakePage(FResult)->SetResultTypeBackup();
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
    PrepareProgress([](QObject *Sender) { GetRestorer()->OnCancelRestore(Sender); });
    acStartRestoreExecute(nullptr);
}

void TfmMain::DoRestoreResult()
{
    MakePage(FResult)->SetResultTypeRestore();
    FResult->show();
    ltMenu->setEnabled(true);
}

void TfmMain::PrepareProgress(std::function<void(QObject *Sender)> ACancel)
{
    ltMenu->setEnabled(false);
    MakePage(FProgress)->SetRestoreMode(FRestoreMode);
    FProgress->SetOnCancelButtonPressed([this, ACancel = std::move(ACancel)](QObject *Sender) {
        ACancel(Sender);
        StopStalledStatement();
    });
    FProgress->ClearDetail();
    // Enabled before the page shows, so that it takes the focus (Escape and Enter reach it).
    FProgress->btnProgressCancel()->setEnabled(true);
    FProgress->show();
}

void TfmMain::acStartBackupExecute(QObject *)
{
    FProgress->lblCaption()->setText(QStringLiteral("Please wait for ending backup."));
    TVaultrix *vaultrix = GetVaultrix();
    BindRunCallbacks(vaultrix);
    // The one question of a run: another file name after a failed write, asked on this thread.
    // Once the window has been closed nobody is there to answer it.
    vaultrix->SetOnConfirm([this](const QString &AReason, const QString &AFileName) {
        bool answer = false;
        FRunThread->CallHere(
            [&] { answer = !FCloseAfterRun && AskConfirmation(AnotherFileNameQuestion(AReason, AFileName)); });
        return answer;
    });
    vaultrix->SetOnSelectSaveFileName([this](QString &AFileName) {
        bool chosen = false;
        FRunThread->CallHere([&] { chosen = SelectSaveFileName(AFileName); });
        return chosen;
    });

    // The wizard made both pages on its way here; an event raised out of order finds them made.
    const QStringList *checked = MakePage(FTableListFrame)->CheckedList();
    const QStringList tables = checked ? *checked : QStringList();
    const QString fileName = MakePage(FStartBackup)->ceFileBackupPath()->text();
    vaultrix->SetIncludeRoutines(FStartBackup->cbIncludeRoutines()->isChecked());
    vaultrix->SetVerifyWritten(FStartBackup->cbVerifyBackup()->isChecked());
    const bool done = RunOnThread(QStringLiteral("backup"), fileName,
                                  [vaultrix, &fileName, &tables] { return vaultrix->CreateBackup(fileName, tables); });
    EndRun(vaultrix->Report().Outcome, vaultrix->ErrorList(), vaultrix->FileName());
    if (done)
        FProgress->lblCaption()->setText(QStringLiteral("Backup was successfully created."));
    FinishRun();
}

void TfmMain::acStartRestoreExecute(QObject *)
{
    FProgress->lblCaption()->setText(QStringLiteral("Please wait for ending restore."));
    TRestorer *restorer = GetRestorer();
    BindRunCallbacks(restorer);

    TfrmRestoreOption *page = MakePage(FRestoreOption);
    restorer->SetDatabase(page->Database());
    restorer->SetCreateDatabase(page->CreateDatabase());
    restorer->SetClearDatabase(page->ForceClear());
    const QString fileName = page->ceFileRestoreName()->text();
    const bool done = RunOnThread(QStringLiteral("restore"), fileName,
                                  [restorer, &fileName] { return restorer->CreateRestore(fileName); });
    EndRun(RestoreReport(restorer->WasCanceled(), restorer->WasError(), restorer->ErrorList(), restorer->LineReached(),
                         restorer->NoteList(), restorer->IncompleteWarning())
               .Outcome,
           restorer->ErrorList(), QString());
    if (done)
        FProgress->lblCaption()->setText(QStringLiteral("Database was successfully restored."));
    FinishRun();
}

template <class TEngine> void TfmMain::BindRunCallbacks(TEngine *AEngine)
{
    FRunThread->BindEngine(
        AEngine, [this](int AValue) { OnStartProgressEvent(AValue); }, [this](int AValue) { OnProgressEvent(AValue); },
        // The last call fills the bar: the run's share has done its work.
        [this](int AValue) {
            FProgress->SetFineProgress(-1);
            OnProgressEvent(AValue);
        },
        [this](const TRunDetail &ADetail) { FRunRecord->Take(ADetail); });
}

bool TfmMain::RunOnThread(const QString &AOperation, const QString &AFileName, const std::function<bool()> &ABody)
{
    CleanRunLogs(*GetAppSettings());
    FRunRecord = std::make_unique<TRunRecord>(QStringLiteral("vaultrix"), AOperation, GetConnectionWorker()->Profile(),
                                              AFileName);
    FRunThread->ClearDetail();
    FShownDetail = TRunDetail();
    FRunThread->StartSteps(0);
    ++FRunSerial;
    FRunClock.start();
    FProgress->SetFineProgress(0);
    FDetailTimer->start();
    FRunning = true;
    const bool result = FRunThread->Run(ABody);
    FRunning = false;
    FDetailTimer->stop();
    ShowRunDetail();
    FProgress->SetFineProgress(-1);
    return result;
}

void TfmMain::EndRun(TRunOutcome AOutcome, const QStringList &AErrors, const QString &AFileName)
{
    QStringList errors = AErrors;
    if (AOutcome == TRunOutcome::Canceled && GetConnectionWorker()->ConnectionCut())
        errors << AbandonedConnectionMessage;
    FRunRecord->Finish(AOutcome, errors, AFileName);
    QStringList summary = RunSummaryLines(*FRunRecord);
    const QString logError = AppendRunLog(*GetAppSettings(), *FRunRecord);
    if (!logError.isEmpty())
        summary << QLatin1Char(' ') + logError;
    MakePage(FResult)->SetRunSummary(summary);
}

void TfmMain::ShowRunDetail()
{
    TRunDetail detail;
    const bool changed = FRunThread->TakeDetail(detail);
    if (changed)
        FShownDetail = detail;
    else if (!FRunning)
        return;
    const bool canceled = FRestoreMode ? GetRestorer()->WasCanceled() : GetVaultrix()->WasCanceled();
    if (changed && !canceled)
        FProgress->SetFineProgress(FShownDetail.Fraction);
    // The elapsed time moves on even while the server is silent.
    FProgress->ShowDetail(FShownDetail, FRunClock.elapsed(), FRestoreMode);
}

void TfmMain::StopStalledStatement()
{
    if (!FRunning)
        return;
    // Most runs stop at their next statement by themselves; only one still waiting on the server
    // after this long needs the server told.
    ScheduleStop(GetConnectionWorker()->MakeStatementStopper(), FRunSerial, 300);
}

// Again each second while the run lasts: the stopper cuts the connection of a server that does not
// act on its KILL QUERY.
void TfmMain::ScheduleStop(const std::function<void()> &AStopper, int ASerial, int ADelayMs)
{
    QTimer::singleShot(ADelayMs, this, [this, AStopper, ASerial] {
        if (!FRunning || FRunSerial != ASerial)
            return;
        std::thread(AStopper).detach();
        ScheduleStop(AStopper, ASerial, 1000);
    });
}

void TfmMain::FinishRun()
{
    if (FCloseAfterRun) {
        close();
        return;
    }
    FProgress->acNextExecute(FProgress);
}

// Each step lets the window handle what is waiting before the engine goes on, so a Cancel clicked
// during a step stops the run before the next one; between steps the window's own loop turns.
void TfmMain::OnStartProgressEvent(int AValue)
{
    if (FProgress)
        FProgress->SetProgressMax(AValue);
    QCoreApplication::processEvents();
}

void TfmMain::OnProgressEvent(int AValue)
{
    if (FProgress)
        FProgress->SetProgressValue(AValue);
    QCoreApplication::processEvents();
}
