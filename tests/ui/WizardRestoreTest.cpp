/*
 * UI tests that drive the restore page of the main window against a live database server. Each
 * test writes a small SQL script into the temporary folder and opens the page with
 * StartWizard(true, 1). It then fills the path and database boxes and queues replies to message
 * boxes with TDialogAnswers before clicking btnRestore. The checks right after Click assume the
 * run has ended by then. ActDuringRun registers a callback for a given progress step, and FActedAt
 * shows where it actually fired.
 */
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

// Restores through the window: the script, the target database, the question before the run, and
// cancelling or closing while it runs.
class TWizardRestoreTest : public TWizardTest
{
    Q_OBJECT

  private slots:
    // Qt Test runs each private slot as a separate test case, in the order declared.
    void CancelDuringARestoreStopsTheRestorer();
    void RestorePathKeepsItsBlanksAndIsProposedOnlyOnce();
    void RestoreAsksNamesTheTargetAndNoStaysOnThePage();
    void RestoreIntoAMissingDatabaseCreatesIt();
    void ForceClearDropsEveryObjectFirst();
    void ClosingDuringARestoreAnsweredNoGoesOn();
};

// Cancel is bound anew before each run, here to the restore engine.
void TWizardRestoreTest::CancelDuringARestoreStopsTheRestorer()
{
    // Records every message box the code shows during the test and hands out the queued replies in
    // order; it is created first so that it sees the very first question.
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/lines.sql");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Twenty short statements give the run enough progress steps for step 5 to fall in the middle
    // of it; the CRLF endings are read as ordinary line breaks.
    for (int i = 0; i < 20; ++i)
        file.write("SELECT 1;\r\n");
    file.close();
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    bool menuLocked = false;
    // The callback reads the menu state while the run is live, because the menu is enabled again
    // by the time Click returns.
    ActDuringRun(5, [&] {
        menuLocked = !FWindow->ltMenu->isEnabled();
        QTest::mouseClick(Find(QStringLiteral("btnProgressCancel")), Qt::LeftButton);
    });

    // Answers the question asked before the run; it must be queued before the click, since the
    // dialog appears inside it.
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));

    // Proves the callback really fired at step 5 rather than the run ending first.
    QCOMPARE(FActedAt, 5);
    QVERIFY(menuLocked);
    QVERIFY(GetRestorer()->WasCanceled());
    // The progress of a restore is the share of the file read; the cancel came a few lines in, and
    // the statements read by then ran as far as the connection had started them: maybe none.
    const QStringList lines = ResultLines();
    // The second line appears only if at least one statement had started before the cancel took
    // effect.
    QVERIFY(lines.size() == 1 || lines.size() == 2);
    QCOMPARE(lines.at(0), QStringLiteral(" Restore process was canceled by user"));
    if (lines.size() == 2)
        QVERIFY2(QRegularExpression(QStringLiteral("^ The database is now partly restored: the run reached line "
                                                   "[1-9] of the script\\.$"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
    // A canceled run leaves no result buttons and unlocks the menu again.
    QVERIFY(!ResultButtonsShown());
    QVERIFY(FWindow->ltMenu->isEnabled());
    // After a cancel the caption keeps its waiting text and is not switched to the success text.
    QCOMPARE(FWindow->findChild<TfrmProgress *>()->lblCaption()->text(),
             QStringLiteral("Please wait for ending restore."));
    // Cancelling from the progress button asks nothing more, so only the start question was shown.
    QCOMPARE(answers.Messages().size(), 1);
}

void TWizardRestoreTest::RestorePathKeepsItsBlanksAndIsProposedOnlyOnce()
{
    TDialogAnswers answers;
    const QString remembered = FFolder.path() + QStringLiteral("/remembered.sql");
    const QString script = FFolder.path() + QStringLiteral("/select.sql");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SELECT 1;\r\n");
    file.close();
    // Seeded before the page opens so that the first visit proposes this remembered path.
    GetAppSettings()->SetLastRestoreFileName(remembered);

    StartWizard(true, 1);
    auto *path = Find<QLineEdit>(QStringLiteral("ceFileRestoreName"));
    QCOMPARE(path->text(), remembered);

    // Blanks typed around the path: the restore runs the file the question named.
    path->setText(QStringLiteral("  ") + script + QStringLiteral(" "));
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Messages().size(), 1);
    // The question names the path without the surrounding blanks, so the blanks are dropped before
    // the run.
    QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Run [") + script + QStringLiteral("] against")));
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QCOMPARE(FWindow->findChild<TfrmProgress *>()->lblCaption()->text(),
             QStringLiteral("Database was successfully restored."));

    // A later visit shows what was typed, not the setting.
    GetAppSettings()->SetLastRestoreFileName(QStringLiteral("/elsewhere.sql"));
    StartWizard(true, 1);
    QCOMPARE(Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->text(),
             QStringLiteral("  ") + script + QStringLiteral(" "));
    // Reopening the page does not write the box back into the setting.
    QCOMPARE(GetAppSettings()->LastRestoreFileName(), QStringLiteral("/elsewhere.sql"));
}

// The page shows where the script goes; No leaves the user there and nothing runs.
void TWizardRestoreTest::RestoreAsksNamesTheTargetAndNoStaysOnThePage()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/no.sql");
    // No replies are queued in this test, so the question is declined, as the test's name says.
    WriteScript(script, "CREATE TABLE answered_no (i INT);\n");
    StartWizard(true, 1);
    QCOMPARE(Find<QLabel>(QStringLiteral("lblServer"))->text(), QStringLiteral("Server: ") + ServerAndPort());
    QCOMPARE(Find<QLineEdit>(QStringLiteral("edDatabase"))->text(), FTarget->Name());
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          FTarget->Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.")});
    // Both buttons are offered, so declining is a real choice for the user.
    QCOMPARE(answers.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(Find(QStringLiteral("frmRestoreOption"))->isVisible());
    // The progress frame may not exist yet, so its absence counts as not shown.
    QVERIFY(!Find(QStringLiteral("frmProgress")) || !Find(QStringLiteral("frmProgress"))->isVisible());
    // An empty result means the script's table was never created.
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES LIKE 'answered_no'")), QString());
}

// Another database typed in the box is created after the question says so, and the script runs there.
void TWizardRestoreTest::RestoreIntoAMissingDatabaseCreatesIt()
{
    TDialogAnswers answers;
    TScratchDatabase fresh(QStringLiteral("e2e_fresh"));
    // Dropped at once so that the name is free but the database is missing when the restore
    // starts.
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    const QString script = FFolder.path() + QStringLiteral("/fresh.sql");
    WriteScript(script, "CREATE TABLE made (i INT);\nINSERT INTO made VALUES (7);\n");
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Find<QLineEdit>(QStringLiteral("edDatabase"))->setText(fresh.Name());
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    // The question gains a second paragraph warning that the database will be created.
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          fresh.Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.\n\nThe database "
                                                         "does not exist yet; it will be created.")});
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    // The 7 comes from the script's INSERT, which proves the script ran in the new database.
    QCOMPARE(fresh.Rows(QStringLiteral("SELECT i FROM %1.made").arg(QuoteIdentifier(fresh.Name()))),
             QStringLiteral("7"));
    // The profile's database was not touched, and the box keeps what was typed.
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES LIKE 'made'")), QString());
    // Reopening shows the database name typed earlier, not the profile's name.
    StartWizard(true, 1);
    QCOMPARE(Find<QLineEdit>(QStringLiteral("edDatabase"))->text(), fresh.Name());
}

void TWizardRestoreTest::ForceClearDropsEveryObjectFirst()
{
    TDialogAnswers answers;
    TScratchDatabase doomed(QStringLiteral("e2e_clear"));
    // Builds two tables linked by a foreign key, one view, a procedure and a function, and one
    // disabled event; these match the counts the question quotes.
    doomed.Exec(QStringLiteral("CREATE TABLE parent (id INT PRIMARY KEY); CREATE TABLE child (p INT, FOREIGN KEY (p) "
                               "REFERENCES parent (id)); CREATE VIEW v AS SELECT * FROM child; "
                               "CREATE PROCEDURE pr() SELECT 1; CREATE FUNCTION fn() RETURNS INT RETURN 1; "
                               "CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1"));
    const QString script = FFolder.path() + QStringLiteral("/clear.sql");
    WriteScript(script, "CREATE TABLE kept (i INT);\n");
    StartWizard(true, 1);
    Find<QLineEdit>(QStringLiteral("ceFileRestoreName"))->setText(script);
    Find<QLineEdit>(QStringLiteral("edDatabase"))->setText(doomed.Name());
    // Clicked with the mouse, as a user would; the next check confirms the click toggled the box.
    QTest::mouseClick(Find(QStringLiteral("cbForseClearDB")), Qt::LeftButton, {}, QPoint(8, 15));
    QVERIFY(Find<QCheckBox>(QStringLiteral("cbForseClearDB"))->isChecked());
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    // The counts in the second paragraph come from the objects found in the target before anything
    // is dropped.
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + script + QStringLiteral("] against database [") +
                                          doomed.Name() + QStringLiteral("] on [") + ServerAndPort() +
                                          QStringLiteral("]? Tables in the script are replaced.\n\nFirst 2 tables, "
                                                         "1 views, 2 stored routines and 1 events of the database "
                                                         "will be dropped.")});
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    const QString db = QStringLiteral("'") + doomed.Name() + QStringLiteral("'");
    // Only the script's table remains, so both the parent and the child were dropped despite the
    // foreign key.
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE "
                                        "TABLE_SCHEMA = ") +
                         db),
             QStringLiteral("kept"));
    // The routines and the event are gone as well; their two counts together must be zero.
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE "
                                        "ROUTINE_SCHEMA = %1) + (SELECT COUNT(*) FROM information_schema.EVENTS "
                                        "WHERE EVENT_SCHEMA = %1)")
                             .arg(db)),
             QStringLiteral("0"));
    // Foreign key checks read as on again on this connection after the clear.
    QCOMPARE(doomed.Rows(QStringLiteral("SELECT @@FOREIGN_KEY_CHECKS")), QStringLiteral("1"));
}

// No to the question on closing: the restore goes on to its end and the window stays.
void TWizardRestoreTest::ClosingDuringARestoreAnsweredNoGoesOn()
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
    // At step 3 the callback clicks the window's close button, and the second queued reply, No,
    // answers the closing question.
    ActDuringRun(3, [&] { QTest::mouseClick(FWindow->btnClose, Qt::LeftButton); });
    Click(QStringLiteral("btnRestore"));
    QCOMPARE(FActedAt, 3);
    // value(1) returns an empty string if a second message never appeared, so the comparison fails
    // instead of reading out of range.
    QCOMPARE(answers.Texts().value(1), QStringLiteral("A restore is running. Stop it and close? The database will "
                                                      "be left partly restored."));
    QVERIFY(FWindow->isVisible());
    // Declining the close leaves the restorer uncanceled, and the run reaches its normal end.
    QVERIFY(!GetRestorer()->WasCanceled());
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
}

// Supplies the program entry for this test class; the .moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
VAULTRIX_UI_TEST_MAIN(TWizardRestoreTest)
#include "WizardRestoreTest.moc"
