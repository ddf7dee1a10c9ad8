#include "DialogAnswers.h"
#include "TableListDriver.h"
#include "WizardDriver.h"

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

// Backups through the window, from the connection list to the result page.
class TWizardBackupTest : public TWizardTest
{
    Q_OBJECT

  private slots:
    void BacksUpTheTickedTablesAndRestoresThemElsewhere();
    void TableBoxesAreBuiltAnewOnEveryVisit();
    void BackWithALostConnectionShowsTheErrorAndStays();
    void CancelFromInsideAProgressCallEndsTheRun();
    void AStopAnsweredAfterTheRunEndedReportsTheFinishedBackup();
    void UnwritablePathAnsweredNoThenYesWithAnotherName();
    void ClosingDuringARunCancelsAndThenEnds();
};

// Back on the backup file page asks the server for the tables again; with the connection gone the
// error is shown, the program goes on and the user stays on the page.
void TWizardBackupTest::BackWithALostConnectionShowsTheErrorAndStays()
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

void TWizardBackupTest::BacksUpTheTickedTablesAndRestoresThemElsewhere()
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
void TWizardBackupTest::TableBoxesAreBuiltAnewOnEveryVisit()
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

void TWizardBackupTest::CancelFromInsideAProgressCallEndsTheRun()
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

void TWizardBackupTest::UnwritablePathAnsweredNoThenYesWithAnotherName()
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

// The run is cancelled, the settings are saved and the window closes once the engine has returned,
// which ends the application's event loop as it ends the program.
void TWizardBackupTest::ClosingDuringARunCancelsAndThenEnds()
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

// Escape asks whether to stop; the backup ends while the question is open. Yes then changes nothing
// on disk, and the result says so: the finished backup, its file, and that the stop came too late.
void TWizardBackupTest::AStopAnsweredAfterTheRunEndedReportsTheFinishedBackup()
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

VAULTRIX_UI_TEST_MAIN(TWizardBackupTest)
#include "WizardBackupTest.moc"
