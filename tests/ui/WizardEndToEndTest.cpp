#include "DialogAnswers.h"
#include "TableListDriver.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uProgress.h"
#include "uRestorer.h"
#include "uRunner.h"
#include "uStartBackup.h"
#include "uTableList.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

namespace {
// The names of the tables a script creates, in its order.
QStringList CreatedTables(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList names;
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE `([^`]+)`"),
                                           QRegularExpression::MultilineOption);
    for (auto match = create.globalMatch(text); match.hasNext();)
        names.append(match.next().captured(1));
    return names;
}

// The server as the restore page and its question name it.
QString ServerAndPort()
{
    const TTestServer &server = TTestServer::Get();
    return server.Host + QLatin1Char(':') + server.Port;
}

void WriteScript(const QString &AFileName, const QByteArray &AText)
{
    QFile file(AFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AText);
}
} // namespace

// The window driven as a user drives it, against the test server: the real engines run inside the
// page events, exactly as in the program.
class TWizardEndToEndTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void BacksUpTheTickedTablesAndRestoresThemElsewhere();
    void TableBoxesAreBuiltAnewOnEveryVisit();
    void BackWithALostConnectionShowsTheErrorAndStays();
    void CancelFromInsideAProgressCallEndsTheRun();
    void AStopAnsweredAfterTheRunEndedReportsTheFinishedBackup();
    void CancelDuringARestoreStopsTheRestorer();
    void UnwritablePathAnsweredNoThenYesWithAnotherName();
    void RestorePathKeepsItsBlanksAndIsProposedOnlyOnce();
    void ClosingDuringARunCancelsAndThenEnds();
    void RestoreAsksNamesTheTargetAndNoStaysOnThePage();
    void RestoreIntoAMissingDatabaseCreatesIt();
    void ForceClearDropsEveryObjectFirst();
    void ClosingDuringARestoreAnsweredNoGoesOn();

  private:
    template <class T = QWidget> T *Find(const QString &AName) const;
    void Click(const QString &AName) const;
    // Home, the wizard's home button, the profile of AIndex and its Next.
    void StartWizard(bool ARestore, int AProfile);
    // From the table page: Next, the path, Start backup. Returns when the run and its result are done.
    void RunBackupTo(const QString &AFileName, bool AIncludeRoutines = true);
    QStringList ResultLines() const;
    // With VAULTRIX_SCREENSHOT_DIR set, saves the window as it now looks (for looking at the pages).
    void Snapshot(const QString &AName) const;
    // Runs AAction inside the first progress call that reports step AStep or later (once); FActedAt tells.
    void ActDuringRun(int AStep, std::function<void()> AAction);
    bool ResultButtonsShown() const;

    QTemporaryDir FFolder;
    std::unique_ptr<TScratchDatabase> FSource;
    std::unique_ptr<TScratchDatabase> FTarget;
    std::unique_ptr<TScratchDatabase> FMany;
    std::unique_ptr<TfmMain> FWindow;
    QMetaObject::Connection FRunAction;
    int FActedAt = -1;
};

void TWizardEndToEndTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    QVERIFY(QDir(FFolder.path()).mkdir(QStringLiteral("settings")));
    InitAppSettings(FFolder.path() + QStringLiteral("/settings/"));

    FSource = std::make_unique<TScratchDatabase>(QStringLiteral("e2e_source"));
    FSource->Exec(QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40), note TEXT)"));
    FSource->Exec(QStringLiteral("INSERT INTO customers VALUES (1, 'Ann', NULL), (2, 'O''Brien', 'tab\\there'),"
                                 " (3, 'Zoë \\\\ ✓', 'line\\nbreak')"));
    FSource->Exec(QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, customer INT, total DECIMAL(10,2),"
                                 " FOREIGN KEY (customer) REFERENCES customers (id))"));
    FSource->Exec(QStringLiteral("INSERT INTO orders VALUES (10, 1, 9.99), (11, 3, 0.00)"));
    FSource->Exec(QStringLiteral("CREATE TABLE scratch (x INT)"));
    FSource->Exec(QStringLiteral("INSERT INTO scratch VALUES (1)"));
    FSource->Exec(QStringLiteral("CREATE TABLE tags (id INT, label VARBINARY(8))"));
    FSource->Exec(QStringLiteral("INSERT INTO tags VALUES (1, 0x00FF), (2, '')"));

    FTarget = std::make_unique<TScratchDatabase>(QStringLiteral("e2e_target"));
    FTarget->Exec(QStringLiteral("CREATE TABLE customers (stale INT)"));

    FMany = std::make_unique<TScratchDatabase>(QStringLiteral("e2e_many"));
    for (int i = 0; i < 45; ++i)
        FMany->Exec(
            QStringLiteral("CREATE TABLE t%1 (id INT); INSERT INTO t%1 VALUES (%1)").arg(i, 2, 10, QLatin1Char('0')));

    TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    profiles->Clear();
    profiles->Add(FSource->MakeProfile());
    profiles->Add(FTarget->MakeProfile());
    profiles->Add(FMany->MakeProfile());
}

void TWizardEndToEndTest::init()
{
    FWindow = std::make_unique<TfmMain>();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TWizardEndToEndTest::cleanup()
{
    QObject::disconnect(FRunAction);
    FWindow.reset();
}

void TWizardEndToEndTest::cleanupTestCase()
{
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    FreeAppSettings();
}

template <class T> T *TWizardEndToEndTest::Find(const QString &AName) const
{
    // Only the visible one: several pages have a button of the same name.
    for (T *widget : FWindow->findChildren<T *>(AName)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

void TWizardEndToEndTest::Click(const QString &AName) const
{
    QWidget *widget = Find(AName);
    QVERIFY2(widget, qPrintable(QStringLiteral("no visible ") + AName));
    QTest::mouseClick(widget, Qt::LeftButton);
    // Next on the connection list connects in the background; the next page comes when it is done.
    if (FWindow->BackupWhole())
        QTRY_VERIFY(!FWindow->BackupWhole()->Connecting());
    // A run goes on its own thread; the result page comes with its end.
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Runner()->Running(), 120000);
}

void TWizardEndToEndTest::StartWizard(bool ARestore, int AProfile)
{
    if (FWindow->btnHome->isEnabled())
        Click(QStringLiteral("btnHome"));
    Click(ARestore ? QStringLiteral("btnHome_RestoreWhole") : QStringLiteral("btnHome_BackupWhole"));
    QVERIFY(FWindow->BackupWhole()->isVisible());
    FWindow->BackupWhole()->ConfigListView()->setCurrentRow(AProfile);
    Click(QStringLiteral("btnNext"));
}

void TWizardEndToEndTest::RunBackupTo(const QString &AFileName, bool AIncludeRoutines)
{
    Click(QStringLiteral("btnNext"));
    QLineEdit *path = Find<QLineEdit>(QStringLiteral("ceFileBackupPath"));
    QVERIFY(path);
    path->setText(AFileName);
    auto *routines = Find<QCheckBox>(QStringLiteral("cbIncludeRoutines"));
    QVERIFY(routines);
    if (routines->isChecked() != AIncludeRoutines)
        QTest::mouseClick(routines, Qt::LeftButton, {}, QPoint(8, routines->height() / 2));
    QCOMPARE(routines->isChecked(), AIncludeRoutines);
    Click(QStringLiteral("btnStartBackup"));
}

QStringList TWizardEndToEndTest::ResultLines() const
{
    auto *memo = Find<QPlainTextEdit>(QStringLiteral("Memo1"));
    return memo ? memo->toPlainText().split(QLatin1Char('\n')) : QStringList{QStringLiteral("<no result page>")};
}

void TWizardEndToEndTest::Snapshot(const QString &AName) const
{
    const QString folder = qEnvironmentVariable("VAULTRIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QCoreApplication::sendPostedEvents(); // pending layouts, as the screen would show them
    FWindow->grab().save(folder + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

bool TWizardEndToEndTest::ResultButtonsShown() const
{
    return Find(QStringLiteral("btnOpenFile")) && Find(QStringLiteral("btnShowInFolder"));
}

// Back on the backup file page asks the server for the tables again; with the connection gone the
// error is shown, the program goes on and the user stays on the page.
void TWizardEndToEndTest::BackWithALostConnectionShowsTheErrorAndStays()
{
    TDialogAnswers answers;
    StartWizard(false, 0);
    Click(QStringLiteral("btnNext"));
    QVERIFY(Find(QStringLiteral("frmStartBackup")));
    // Only the wizard's own connection is killed, so no other test is touched.
    FSource->Exec(QStringLiteral("KILL CONNECTION %1").arg(GetConnectionWorker()->Connection()->ServerThreadId()));
    Click(QStringLiteral("btnBack"));

    QCOMPARE(answers.Messages().size(), 1);
    QCOMPARE(answers.Last().Type, TMsgDlgType::mtError);
    QVERIFY2(answers.Last().Text.startsWith(QStringLiteral("The next page could not be shown.\r\n\r\nError: ")),
             qPrintable(answers.Last().Text));
    QVERIFY(FWindow->isVisible());
    QVERIFY(Find(QStringLiteral("frmStartBackup")));
    QVERIFY(!Find(QStringLiteral("frmTableList")));

    // Next on the connection list connects anew and the wizard goes on.
    StartWizard(false, 0);
    QCOMPARE(Find<TfrmTableList>(QStringLiteral("frmTableList"))->TableCount(), 4);
    QCOMPARE(answers.Messages().size(), 1);
}

void TWizardEndToEndTest::BacksUpTheTickedTablesAndRestoresThemElsewhere()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/new folder/backup.sql");
    StartWizard(false, 0);

    auto *tables = Find<TfrmTableList>(QStringLiteral("frmTableList"));
    QVERIFY(tables);
    QCOMPARE(tables->TableCount(), 4);
    auto *list = Find<QTreeView>(QStringLiteral("tvTables"));
    QCOMPARE(ShownTables(list).value(2), QStringLiteral("scratch"));
    QVERIFY(ClickTableTick(list, QStringLiteral("scratch")));
    QCOMPARE(TableTicks(list), QStringLiteral("xx.x"));

    RunBackupTo(script);

    QVERIFY2(answers.Messages().isEmpty(), qPrintable(answers.Texts().join(QLatin1Char('\n'))));
    QCOMPARE(CreatedTables(script),
             (QStringList{QStringLiteral("customers"), QStringLiteral("orders"), QStringLiteral("tags")}));
    QCOMPARE(ResultLines(), (QStringList{QStringLiteral(" Backup was created to ") + script + QStringLiteral(" (") +
                                             GroupedNumber(QFileInfo(script).size()) + QStringLiteral(" bytes)."),
                                         QStringLiteral(" 3 tables were backuped."),
                                         QStringLiteral(" 0 stored routines and events were backed up."),
                                         QStringLiteral(" Verified: 3 tables, 7 rows.")}));
    QVERIFY(ResultButtonsShown());
    // Remembered for the next start of the program.
    QCOMPARE(GetAppSettings()->LastBackupFolder(), QFileInfo(script).absolutePath());
    Snapshot(QStringLiteral("result-backup"));
    QVERIFY(FWindow->ltMenu->isEnabled());
    QVERIFY(!Find(QStringLiteral("frmProgress")));
    auto *progress = FWindow->findChild<TfrmProgress *>();
    QCOMPARE(progress->lblCaption()->text(), QStringLiteral("Backup was successfully created."));
    // The routines and events are one more step after the tables.
    QCOMPARE(progress->ProgressValue(), 4);
    QCOMPARE(progress->ProgressMax(), 4);
    QVERIFY(!progress->btnProgressCancel()->isEnabled());
    QCOMPARE(tables->TableCount(), 0);

    QTest::mouseClick(Find(QStringLiteral("btnShowInFolder")), Qt::LeftButton);
    QCOMPARE(answers.ShellTargets().size(), 1);
    QCOMPARE(QDir(answers.ShellTargets().at(0)).canonicalPath(), QFileInfo(script).canonicalPath());

    // Into the other profile's database, through the restore pages.
    StartWizard(true, 1);
    QCOMPARE(FWindow->BackupWhole()->lblWhole_SelectConfig->text(),
             QStringLiteral("Please select connection for RESTORE."));
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    // The page reads the backup it was given and says what it is.
    QTRY_COMPARE(Find<QLabel>(QStringLiteral("lblFileState"))->text(),
                 QStringLiteral("Complete Vaultrix backup: 3 tables, 7 rows"));
    Snapshot(QStringLiteral("restore-file"));
    QCOMPARE(Find<QLineEdit>(QStringLiteral("edDatabase"))->text(), FTarget->Name());
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));

    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          FTarget->Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.")});
    QCOMPARE(answers.Last().Type, TMsgDlgType::mtConfirmation);
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QVERIFY(!ResultButtonsShown());
    Snapshot(QStringLiteral("result-restore"));
    QVERIFY(FWindow->ltMenu->isEnabled());
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES")), QStringLiteral("customers\norders\ntags"));
    for (const QString &table : {QStringLiteral("customers"), QStringLiteral("orders"), QStringLiteral("tags")}) {
        const QString select = QStringLiteral("SELECT * FROM %1.") + table + QStringLiteral(" ORDER BY id");
        QCOMPARE(FTarget->Rows(select.arg(FTarget->Name())), FSource->Rows(select.arg(FSource->Name())));
        const QString show = QStringLiteral("SHOW CREATE TABLE %1.") + table;
        QCOMPARE(FTarget->Rows(show.arg(FTarget->Name())), FSource->Rows(show.arg(FSource->Name())));
    }
}

// Back to the connection list, back from the file page, or Home: the next visit starts afresh.
void TWizardEndToEndTest::TableBoxesAreBuiltAnewOnEveryVisit()
{
    auto allTicked = [this](int ACount) {
        auto *tables = Find<TfrmTableList>(QStringLiteral("frmTableList"));
        auto *list = Find<QTreeView>(QStringLiteral("tvTables"));
        return tables && list && tables->TableCount() == ACount &&
               TableTicks(list) == QString(ACount, QLatin1Char('x'));
    };
    StartWizard(false, 0);
    QVERIFY(allTicked(4));
    Click(QStringLiteral("btnTablesList_Clear"));
    Click(QStringLiteral("btnBack"));
    QVERIFY(FWindow->BackupWhole()->isVisible());
    Click(QStringLiteral("btnNext"));
    QVERIFY(allTicked(4));

    ClickTableTick(Find<QTreeView>(QStringLiteral("tvTables")), 0);
    Click(QStringLiteral("btnNext"));
    QVERIFY(Find<TfrmStartBackup>(QStringLiteral("frmStartBackup")));
    Snapshot(QStringLiteral("backup-file"));
    Click(QStringLiteral("btnBack"));
    QVERIFY(allTicked(4));

    // Home from the file page frees the boxes and the ticked names.
    Click(QStringLiteral("btnNext"));
    auto *tables = FWindow->findChild<TfrmTableList *>();
    QVERIFY(tables->CheckedList());
    Click(QStringLiteral("btnHome"));
    QCOMPARE(tables->TableCount(), 0);
    QVERIFY(!tables->CheckedList());
    QVERIFY(ShownTables(FWindow->findChild<QTreeView *>(QStringLiteral("tvTables"))).isEmpty());

    // 45 tables: one list that scrolls down, with the mouse wheel too, and never sideways.
    StartWizard(false, 2);
    QVERIFY(allTicked(45));
    auto *list = Find<QTreeView>(QStringLiteral("tvTables"));
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    Snapshot(QStringLiteral("tables-45"));
    const QPoint middle = list->viewport()->rect().center();
    QWheelEvent wheel(middle, list->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    const QModelIndex last = list->model()->index(44, 0);
    list->scrollTo(last);
    QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));
}

void TWizardEndToEndTest::CancelFromInsideAProgressCallEndsTheRun()
{
    TDialogAnswers answers;
    StartWizard(false, 2);
    // Cancel is clicked while the run processes events in its progress call for table 3.
    bool menuLocked = false;
    ActDuringRun(3, [&] {
        menuLocked = !FWindow->ltMenu->isEnabled();
        Snapshot(QStringLiteral("progress-mid-run"));
        QTest::mouseClick(Find(QStringLiteral("btnProgressCancel")), Qt::LeftButton);
    });
    RunBackupTo(FFolder.path() + QStringLiteral("/cancelled.sql"));

    QCOMPARE(FActedAt, 3);
    QVERIFY(menuLocked);
    Snapshot(QStringLiteral("result-backup-cancelled"));
    QVERIFY(GetVaultrix()->WasCanceled());
    const QString cancelled = FFolder.path() + QStringLiteral("/cancelled.sql");
    QCOMPARE(ResultLines(), (QStringList{QStringLiteral("Backup process was canceled by user"),
                                         QStringLiteral("The tables that were finished are in [") + cancelled +
                                             QStringLiteral(".incomplete], which is not a complete backup.")}));
    QVERIFY(!QFile::exists(cancelled));
    QVERIFY(FWindow->ltMenu->isEnabled());
    QVERIFY(FWindow->btnHome->isEnabled());
    auto *progress = FWindow->findChild<TfrmProgress *>();
    QCOMPARE(progress->lblCaption()->text(), QStringLiteral("Please wait for ending backup."));
    QCOMPARE(progress->ProgressValue(), progress->ProgressMax());
    QVERIFY(answers.Messages().isEmpty());

    // The next run starts with Cancel enabled again and runs to its end.
    StartWizard(false, 0);
    bool cancelEnabled = false;
    ActDuringRun(1, [&] { cancelEnabled = Find(QStringLiteral("btnProgressCancel"))->isEnabled(); });
    RunBackupTo(FFolder.path() + QStringLiteral("/after-cancel.sql"), false);
    QCOMPARE(FActedAt, 1);
    QVERIFY(cancelEnabled);
    QCOMPARE(ResultLines().at(1), QStringLiteral(" 4 tables were backuped."));
    // Without routines and events the report says nothing of them; the written file was checked.
    QCOMPARE(ResultLines().size(), 3);
    QCOMPARE(ResultLines().at(2), QStringLiteral(" Verified: 4 tables, 8 rows."));
    QVERIFY(!GetVaultrix()->IncludeRoutines());
}

// Cancel is bound anew before each run, here to the restore engine.
void TWizardEndToEndTest::CancelDuringARestoreStopsTheRestorer()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/lines.sql");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 20; ++i)
        file.write("SELECT 1;\r\n");
    file.close();
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    bool menuLocked = false;
    ActDuringRun(5, [&] {
        menuLocked = !FWindow->ltMenu->isEnabled();
        QTest::mouseClick(Find(QStringLiteral("btnProgressCancel")), Qt::LeftButton);
    });

    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));

    QCOMPARE(FActedAt, 5);
    QVERIFY(menuLocked);
    QVERIFY(GetRestorer()->WasCanceled());
    // The progress of a restore is the share of the file read; the cancel came a few lines in, and
    // the statements read by then ran as far as the connection had started them: maybe none.
    const QStringList lines = ResultLines();
    QVERIFY(lines.size() == 1 || lines.size() == 2);
    QCOMPARE(lines.at(0), QStringLiteral(" Restore process was canceled by user"));
    if (lines.size() == 2)
        QVERIFY2(QRegularExpression(QStringLiteral("^ The database is now partly restored: the run reached line "
                                                   "[1-9] of the script\\.$"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
    QVERIFY(!ResultButtonsShown());
    QVERIFY(FWindow->ltMenu->isEnabled());
    QCOMPARE(FWindow->findChild<TfrmProgress *>()->lblCaption()->text(),
             QStringLiteral("Please wait for ending restore."));
    QCOMPARE(answers.Messages().size(), 1);
}

void TWizardEndToEndTest::UnwritablePathAnsweredNoThenYesWithAnotherName()
{
    TDialogAnswers answers;
    QFile blocker(FFolder.path() + QStringLiteral("/a-file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = blocker.fileName() + QStringLiteral("/backup.sql");
    const QString chosen = FFolder.path() + QStringLiteral("/chosen.sql");

    // No: the backup ends with its error.
    StartWizard(false, 0);
    RunBackupTo(unwritable);
    QCOMPARE(answers.Messages().size(), 1);
    QCOMPARE(answers.Last().Type, TMsgDlgType::mtConfirmation);
    QCOMPARE(answers.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(answers.Last().Text.startsWith(QStringLiteral("Can't create file [") + unwritable + QLatin1Char(']')),
             qPrintable(answers.Last().Text));
    QVERIFY(answers.FileDialogs().isEmpty());
    QCOMPARE(ResultLines().value(0), QStringLiteral(" Error list during creating backup:"));
    QCOMPARE(ResultLines().size(), 2);
    QVERIFY(!ResultButtonsShown());
    Snapshot(QStringLiteral("result-backup-error"));

    // Yes, and another name in the save dialog: the backup lands there.
    answers.AnswerMessage(QMessageBox::Yes);
    answers.AnswerFileDialog(chosen);
    StartWizard(false, 0);
    RunBackupTo(unwritable);
    QCOMPARE(answers.Messages().size(), 2);
    QCOMPARE(answers.FileDialogs().size(), 1);
    QCOMPARE(answers.FileDialogs().at(0).Kind, TFileDialogRequest::fdSave);
    QCOMPARE(answers.FileDialogs().at(0).FileName, QStringLiteral("backup.sql"));
    QCOMPARE(ResultLines().value(0), QStringLiteral(" Backup was created to ") + chosen + QStringLiteral(" (") +
                                         GroupedNumber(QFileInfo(chosen).size()) + QStringLiteral(" bytes)."));
    QCOMPARE(CreatedTables(chosen).size(), 4);
    QVERIFY(ResultButtonsShown());
}

void TWizardEndToEndTest::RestorePathKeepsItsBlanksAndIsProposedOnlyOnce()
{
    TDialogAnswers answers;
    const QString remembered = FFolder.path() + QStringLiteral("/remembered.sql");
    const QString script = FFolder.path() + QStringLiteral("/select.sql");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SELECT 1;\r\n");
    file.close();
    GetAppSettings()->SetLastRestoreFileName(remembered);

    StartWizard(true, 1);
    auto *path = Find<QLineEdit>(QStringLiteral("ceFileRestoreName"));
    QCOMPARE(path->text(), remembered);

    // Blanks typed around the path: the restore runs the file the question named.
    path->setText(QStringLiteral("  ") + script + QStringLiteral(" "));
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Messages().size(), 1);
    QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Run [") + script + QStringLiteral("] against")));
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QCOMPARE(FWindow->findChild<TfrmProgress *>()->lblCaption()->text(),
             QStringLiteral("Database was successfully restored."));

    // A later visit shows what was typed, not the setting.
    GetAppSettings()->SetLastRestoreFileName(QStringLiteral("/elsewhere.sql"));
    StartWizard(true, 1);
    QCOMPARE(Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->text(),
             QStringLiteral("  ") + script + QStringLiteral(" "));
    QCOMPARE(GetAppSettings()->LastRestoreFileName(), QStringLiteral("/elsewhere.sql"));
}

// The run is cancelled, the settings are saved and the window closes once the engine has returned,
// which ends the application's event loop as it ends the program.
void TWizardEndToEndTest::ClosingDuringARunCancelsAndThenEnds()
{
    TDialogAnswers answers;
    QFile::remove(GetAppSettings()->SettingsFileName());
    StartWizard(false, 2);
    bool visibleAfterClick = false;
    answers.AnswerMessage(QMessageBox::Yes);
    ActDuringRun(2, [&] {
        QTest::mouseClick(FWindow->btnClose, Qt::LeftButton);
        // Still there: the engine is working further down the stack.
        visibleAfterClick = FWindow->isVisible();
    });
    Click(QStringLiteral("btnNext"));
    Find<QLineEdit>(QStringLiteral("ceFileBackupPath"))->setText(FFolder.path() + QStringLiteral("/closed.sql"));
    QTimer::singleShot(0, this, [this] { Click(QStringLiteral("btnStartBackup")); });
    QTimer::singleShot(60000, this, [] { QCoreApplication::exit(2); }); // a loop that never ends fails here
    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(FActedAt, 2);
    QVERIFY(visibleAfterClick);
    QVERIFY(GetVaultrix()->WasCanceled());
    QVERIFY(!FWindow->isVisible());
    QVERIFY(QFile::exists(GetAppSettings()->SettingsFileName()));
    QVERIFY(!Find(QStringLiteral("frmBackupResult")));
    // The window is gone; where the finished tables went was said before it went.
    const QString closed = FFolder.path() + QStringLiteral("/closed.sql");
    QCOMPARE(answers.Texts(),
             (QStringList{QStringLiteral("A backup is running. Stop it and close? The backup will not be finished."),
                          QStringLiteral("Backup process was canceled by user\n\nThe tables that were finished are "
                                         "in [") +
                              closed + QStringLiteral(".incomplete], which is not a complete backup.")}));
}

// The page shows where the script goes; No leaves the user there and nothing runs.
void TWizardEndToEndTest::RestoreAsksNamesTheTargetAndNoStaysOnThePage()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/no.sql");
    WriteScript(script, "CREATE TABLE answered_no (i INT);\n");
    StartWizard(true, 1);
    QCOMPARE(Find<QLabel>(QStringLiteral("lblServer"))->text(), QStringLiteral("Server: ") + ServerAndPort());
    QCOMPARE(Find<QLineEdit>(QStringLiteral("edDatabase"))->text(), FTarget->Name());
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          FTarget->Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.")});
    QCOMPARE(answers.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(Find(QStringLiteral("frmRestoreOption"))->isVisible());
    QVERIFY(!Find(QStringLiteral("frmProgress")) || !Find(QStringLiteral("frmProgress"))->isVisible());
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES LIKE 'answered_no'")), QString());
}

// Another database typed in the box is created after the question says so, and the script runs there.
void TWizardEndToEndTest::RestoreIntoAMissingDatabaseCreatesIt()
{
    TDialogAnswers answers;
    TScratchDatabase fresh(QStringLiteral("e2e_fresh"));
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    const QString script = FFolder.path() + QStringLiteral("/fresh.sql");
    WriteScript(script, "CREATE TABLE made (i INT);\nINSERT INTO made VALUES (7);\n");
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Find<QLineEdit>(QStringLiteral("edDatabase"))->setText(fresh.Name());
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          fresh.Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.\n\nThe database "
                                                         "does not exist yet; it will be created.")});
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QCOMPARE(fresh.Rows(QStringLiteral("SELECT i FROM %1.made").arg(QuoteIdentifier(fresh.Name()))),
             QStringLiteral("7"));
    // The profile's database was not touched, and the box keeps what was typed.
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES LIKE 'made'")), QString());
    StartWizard(true, 1);
    QCOMPARE(Find<QLineEdit>(QStringLiteral("edDatabase"))->text(), fresh.Name());
}

void TWizardEndToEndTest::ForceClearDropsEveryObjectFirst()
{
    TDialogAnswers answers;
    TScratchDatabase doomed(QStringLiteral("e2e_clear"));
    doomed.Exec(QStringLiteral("CREATE TABLE parent (id INT PRIMARY KEY); CREATE TABLE child (p INT, FOREIGN KEY (p) "
                               "REFERENCES parent (id)); CREATE VIEW v AS SELECT * FROM child; "
                               "CREATE PROCEDURE pr() SELECT 1; CREATE FUNCTION fn() RETURNS INT RETURN 1; "
                               "CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1"));
    const QString script = FFolder.path() + QStringLiteral("/clear.sql");
    WriteScript(script, "CREATE TABLE kept (i INT);\n");
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Find<QLineEdit>(QStringLiteral("edDatabase"))->setText(doomed.Name());
    QTest::mouseClick(Find(QStringLiteral("cbForseClearDB")), Qt::LeftButton, {}, QPoint(8, 15));
    QVERIFY(Find<QCheckBox>(QStringLiteral("cbForseClearDB"))->isChecked());
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          doomed.Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.\n\nFirst 2 tables, "
                                                         "1 views, 2 stored routines and 1 events of the database "
                                                         "will be dropped.")});
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    const QString db = QStringLiteral("'") + doomed.Name() + QStringLiteral("'");
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE "
                                        "TABLE_SCHEMA = ") +
                         db),
             QStringLiteral("kept"));
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE "
                                        "ROUTINE_SCHEMA = %1) + (SELECT COUNT(*) FROM information_schema.EVENTS "
                                        "WHERE EVENT_SCHEMA = %1)")
                             .arg(db)),
             QStringLiteral("0"));
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT @@FOREIGN_KEY_CHECKS")), QStringLiteral("1"));
}

// No to the question on closing: the restore goes on to its end and the window stays.
void TWizardEndToEndTest::ClosingDuringARestoreAnsweredNoGoesOn()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/long.sql");
    QByteArray text;
    for (int i = 0; i < 20; ++i)
        text += "SELECT 1;\r\n";
    WriteScript(script, text);
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    answers.AnswerMessage(QMessageBox::Yes); // Start restore
    answers.AnswerMessage(QMessageBox::No);  // close
    ActDuringRun(3, [&] { QTest::mouseClick(FWindow->btnClose, Qt::LeftButton); });
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(FActedAt, 3);
    QCOMPARE(answers.Texts().value(1), QStringLiteral("A restore is running. Stop it and close? The database will "
                                                      "be left partly restored."));
    QVERIFY(FWindow->isVisible());
    QVERIFY(!GetRestorer()->WasCanceled());
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
}

// Escape asks whether to stop; the backup ends while the question is open. Yes then changes nothing
// on disk, and the result says so: the finished backup, its file, and that the stop came too late.
void TWizardEndToEndTest::AStopAnsweredAfterTheRunEndedReportsTheFinishedBackup()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/late-stop.sql");
    StartWizard(false, 0);
    bool endedWhileAsked = false;
    answers.SetOnMessage([&](const TShownMessage &) {
        QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Runner()->Running(), 60000);
        endedWhileAsked = true;
        // The result waits for the answer.
        QVERIFY(!Find(QStringLiteral("frmBackupResult")));
    });
    answers.AnswerMessage(QMessageBox::Yes);
    // Escape right after the first step has been shown, while the engine goes on.
    ActDuringRun(1, [this] {
        QTimer::singleShot(0, this,
                           [this] { QTest::keyClick(Find(QStringLiteral("btnProgressCancel")), Qt::Key_Escape); });
    });
    RunBackupTo(script, false);
    QTRY_VERIFY(Find(QStringLiteral("frmBackupResult")));

    QVERIFY(endedWhileAsked);
    QCOMPARE(answers.Texts(),
             QStringList{QStringLiteral("A backup is running. Stop it? The backup will not be finished.")});
    QVERIFY2(ResultLines().value(0).startsWith(QStringLiteral(" Backup was created to ") + script),
             qPrintable(ResultLines().join(QLatin1Char('\n'))));
    QCOMPARE(ResultLines().last(),
             QStringLiteral(" The backup finished before it could be stopped: [") + script + QStringLiteral("]."));
    QCOMPARE(Find<QLabel>(QStringLiteral("lblHeadline"))->text(), QStringLiteral("\u2714  Backup succeeded"));
    QVERIFY(ResultButtonsShown());
    QCOMPARE(CreatedTables(script).size(), 4);
    Snapshot(QStringLiteral("result-backup-late-stop"));
}

void TWizardEndToEndTest::ActDuringRun(int AStep, std::function<void()> AAction)
{
    FActedAt = -1;
    // The run's steps reach the window one at a time while the engine waits for them: an action
    // taken there comes before the next step.
    QObject::disconnect(FRunAction);
    FRunAction = connect(FWindow->Runner(), &TRunner::stepReached, this, [this, AStep, AAction] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        if (FActedAt >= 0 || !progress || !progress->isVisible() || progress->ProgressValue() < AStep ||
            progress->ProgressValue() == progress->ProgressMax())
            return;
        FActedAt = AStep;
        AAction();
    });
}

VAULTRIX_UI_TEST_MAIN(TWizardEndToEndTest)
#include "WizardEndToEndTest.moc"
