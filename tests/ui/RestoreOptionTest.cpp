/*
 * Checks the restore options page: how Start tests the script path and database box, what Browse
 * hands to the file dialog and remembers in the app settings, how the file check shows a script's
 * state, and what the confirmation question says. Message boxes and file dialogs go to a
 * TDialogAnswers object, which holds queued answers and records each request, so tests read back
 * texts, types and defaults. A scratch folder set up once holds the settings, scripts and links
 * the rows point at. The last test needs a server through TScratchDatabase and the shared
 * connection worker, and detaches it at its end.
 */
#include "DialogAnswers.h"
#include "FidelityFixture.h"
#include "ManifestScript.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uConnectionWorker.h"
#include "uFileCheck.h"
#include "uRestoreOption.h"
#include "uRestorer.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

class TfrmRestoreOptionTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void StartTestsTheTrimmedPath_data();
    void StartTestsTheTrimmedPath();
    void BrowseFillsThePathAndRemembersIt();
    void BrowseStartsInTheBackupFolderWithoutAPath();
    void BrowseStartsInTheRememberedFolderWhileItExists();
    void BackGoesToTheConnectionList();
    void ForceClearCanBeTickedButStartsClear();
    void TheDefinerChoiceGoesWithTheRequest();
    void EmptyDatabaseBoxWarns();
    void TheFileIsCheckedAndOneNotWholeAsksFirst_data();
    void TheFileIsCheckedAndOneNotWholeAsksFirst();
    void TheQuestionNamesWhatTheRestoreWouldChange_data();
    void TheQuestionNamesWhatTheRestoreWouldChange();

  private:
    // Scratch folder for the whole run; the settings, scripts and links live here and go away with
    // it.
    QTemporaryDir FFolder;
};

void TfrmRestoreOptionTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    // Settings are opened in the scratch folder before any test reads or writes them;
    // cleanupTestCase frees them again.
    InitAppSettings(FFolder.path() + QStringLiteral("/settings"));
    // Fixtures for the path rows: a one-statement script and a link to it, plus a folder whose
    // name ends in .sql and a link to that folder, so only the kind of entry tells them from a
    // script.
    QFile script(FFolder.path() + QStringLiteral("/dump.sql"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("SELECT 1;\r\n");
    script.close();
    QVERIFY(QFile::link(script.fileName(), FFolder.path() + QStringLiteral("/link-to-file.sql")));
    QVERIFY(QDir(FFolder.path()).mkdir(QStringLiteral("folder.sql")));
    QVERIFY(QFile::link(FFolder.path() + QStringLiteral("/folder.sql"),
                        FFolder.path() + QStringLiteral("/link-to-folder")));
}

void TfrmRestoreOptionTest::cleanupTestCase()
{
    FreeAppSettings();
}

void TfrmRestoreOptionTest::StartTestsTheTrimmedPath_data()
{
    // "%" in either column is replaced by the scratch folder before use. Rows with a message
    // expect Start to refuse: the "Please" ones as warnings, the others as errors.
    QTest::addColumn<QString>("typed");   // "%" stands for the test folder
    QTest::addColumn<QString>("message"); // empty when the restore starts

    QTest::newRow("empty") << QString() << QStringLiteral("Please specify file name.");
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << QStringLiteral("Please specify file name.");
    QTest::newRow("missing file, quoted trimmed")
        << QStringLiteral("  %/none.sql ") << QStringLiteral("File [%/none.sql] not exists.");
    QTest::newRow("a folder") << QStringLiteral("%/folder.sql")
                              << QStringLiteral("[%/folder.sql] is not a regular file but a folder, a FIFO or a "
                                                "device: choose a script file.");
    QTest::newRow("a link to a folder") << QStringLiteral("%/link-to-folder")
                                        << QStringLiteral("[%/link-to-folder] is not a regular file but a folder, a "
                                                          "FIFO or a device: choose a script file.");
    QTest::newRow("a file") << QStringLiteral("%/dump.sql") << QString();
    QTest::newRow("a file with blanks around") << QStringLiteral(" \t%/dump.sql  ") << QString();
    QTest::newRow("a link to a file") << QStringLiteral("%/link-to-file.sql") << QString();
}

// The path is tested in trimmed form but stays as typed, and typing it is not remembered.
void TfrmRestoreOptionTest::StartTestsTheTrimmedPath()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    typed.replace(QLatin1Char('%'), FFolder.path());
    message.replace(QLatin1Char('%'), FFolder.path());

    // Seeded so the test can check that Start leaves the remembered file name alone.
    GetAppSettings()->SetLastRestoreFileName(QStringLiteral("before.sql"));
    TDialogAnswers answers;
    QStringList events;
    TfrmRestoreOption page;
    page.SetOnBack([&](QObject *Sender, const QString &AEvent) {
        QCOMPARE(Sender, &page);
        events.append(AEvent);
    });
    page.ceFileRestoreName()->setText(typed);
    page.ShowTarget(nullptr);
    page.edDatabase()->setText(QStringLiteral("shop"));
    // The queued Yes answers the confirmation question when the path passes; when the path fails,
    // the refusal is the only dialog shown.
    answers.AnswerMessage(QMessageBox::Yes);

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnRestore")), Qt::LeftButton);

    if (message.isEmpty()) {
        // No server is connected here: the question names the target without counting anything.
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Run [") + TrimSpaceAndControl(typed) +
                                              QStringLiteral("] against database [shop] on [localhost:3306]? Tables "
                                                             "in the script are replaced.")});
        // No is the default button, so Enter does not start a restore; the queued Yes then raises
        // RESTOREPROGRESS with the page as sender.
        QCOMPARE(answers.Last().Default, QMessageBox::No);
        QCOMPARE(events, QStringList{QStringLiteral("RESTOREPROGRESS")});
    } else {
        QVERIFY(events.isEmpty());
        QCOMPARE(answers.Texts(), QStringList{message});
        QCOMPARE(answers.Last().Type,
                 message.startsWith(QStringLiteral("Please")) ? TMsgDlgType::mtWarning : TMsgDlgType::mtError);
    }
    // The box keeps the untrimmed text, blanks included.
    QCOMPARE(page.ceFileRestoreName()->text(), typed);
    QCOMPARE(GetAppSettings()->LastRestoreFileName(), QStringLiteral("before.sql"));
}

// A Browse that returns an empty name changes nothing. One that returns a path puts it in the box
// and remembers both the file and its folder.
void TfrmRestoreOptionTest::BrowseFillsThePathAndRemembersIt()
{
    const QString chosen = FFolder.path() + QStringLiteral("/dump.sql");
    GetAppSettings()->SetLastRestoreFileName(QString());
    TDialogAnswers answers;
    TfrmRestoreOption page;
    // SetSources gives the page the settings to remember into; no connection worker is passed.
    page.SetSources(GetAppSettings(), nullptr);
    page.ceFileRestoreName()->setText(FFolder.path() + QStringLiteral("/typed.sql"));
    QWidget *browse = page.findChild<QWidget *>(QStringLiteral("btnBrowse"));

    answers.AnswerFileDialog(QString());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileRestoreName()->text(), FFolder.path() + QStringLiteral("/typed.sql"));
    QVERIFY(GetAppSettings()->LastRestoreFileName().isEmpty());

    answers.AnswerFileDialog(chosen);
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileRestoreName()->text(), chosen);
    QCOMPARE(GetAppSettings()->LastRestoreFileName(), chosen);

    // Editing by hand afterwards is not remembered.
    page.ceFileRestoreName()->setText(chosen + QStringLiteral(".old"));
    QCOMPARE(GetAppSettings()->LastRestoreFileName(), chosen);

    QCOMPARE(GetAppSettings()->LastRestoreFolder(), FFolder.path());

    // The dialog starts in the folder of the path in the box, offering every kind of backup first.
    QCOMPARE(answers.FileDialogs().size(), 2);
    const TFileDialogRequest &request = answers.FileDialogs().at(0);
    QCOMPARE(request.Kind, TFileDialogRequest::fdOpen);
    QCOMPARE(request.FileName, QStringLiteral("typed.sql"));
    QCOMPARE(request.Folder, FFolder.path());
    // FileDialogNameFilters splits the filter string into the entries offered, which are compared
    // in order.
    QCOMPARE(FileDialogNameFilters(request.Filter),
             (QStringList{QStringLiteral("Backups (*.sql *.sql.gz *.sql.zst)"), QStringLiteral("SQL (*.sql)"),
                          QStringLiteral("Compressed SQL (*.sql.gz *.sql.zst)"), QStringLiteral("All files (*)")}));
}

// With nothing in the box, or a path whose folder is gone, the dialog opens where backups go.
void TfrmRestoreOptionTest::BrowseStartsInTheBackupFolderWithoutAPath()
{
    // The default backup file's folder is made to exist before the dialog's fallback start is
    // checked against it.
    const QString backups = QFileInfo(GetDefaultBackupFileName()).absolutePath();
    QVERIFY(QDir().mkpath(backups));
    TDialogAnswers answers;
    TfrmRestoreOption page;
    QWidget *browse = page.findChild<QWidget *>(QStringLiteral("btnBrowse"));
    // An empty box and a path in a folder that does not exist both start in the backup folder with
    // no file name. No file-dialog answer is queued, and the box keeps its text.
    for (const QString &typed : {QString(), QStringLiteral("/no/such/folder/x.sql")}) {
        page.ceFileRestoreName()->setText(typed);
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(answers.FileDialogs().constLast().Folder, backups);
        QVERIFY(answers.FileDialogs().constLast().FileName.isEmpty());
        QCOMPARE(page.ceFileRestoreName()->text(), typed);
    }
}

// Without a usable path in the box the folder of the last script chosen comes next, kept across
// runs of the program; a folder that is gone falls back to where backups go.
void TfrmRestoreOptionTest::BrowseStartsInTheRememberedFolderWhileItExists()
{
    const QString backups = QFileInfo(GetDefaultBackupFileName()).absolutePath();
    QVERIFY(QDir().mkpath(backups));
    TDialogAnswers answers;
    TfrmRestoreOption page;
    page.SetSources(GetAppSettings(), nullptr);
    QWidget *browse = page.findChild<QWidget *>(QStringLiteral("btnBrowse"));
    struct TCase
    {
        QString Remembered;
        QString Folder;
    };
    // An existing remembered folder is used as it is, while a remembered folder that is gone and
    // an empty setting both fall back to the backup folder.
    const TCase cases[] = {
        {FFolder.path(), FFolder.path()}, {FFolder.path() + QStringLiteral("/gone"), backups}, {QString(), backups}};
    for (const TCase &c : cases) {
        GetAppSettings()->SetLastRestoreFolder(c.Remembered);
        // The box is cleared each time so the remembered folder, not a typed path, decides where
        // the dialog opens.
        page.ceFileRestoreName()->clear();
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(answers.FileDialogs().constLast().Folder, c.Folder);
    }
    // Cleared so later tests do not start in the scratch folder.
    GetAppSettings()->SetLastRestoreFolder(QString());
}

// Back raises BACKUPWHOLE.
void TfrmRestoreOptionTest::BackGoesToTheConnectionList()
{
    QStringList events;
    TfrmRestoreOption page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnBack")), Qt::LeftButton);

    QCOMPARE(events, QStringList{QStringLiteral("BACKUPWHOLE")});
}

void TfrmRestoreOptionTest::ForceClearCanBeTickedButStartsClear()
{
    TfrmRestoreOption page;
    auto *forceClear = page.findChild<QCheckBox *>(QStringLiteral("cbForseClearDB"));
    QVERIFY(forceClear);
    QVERIFY(!forceClear->isChecked());
    QCOMPARE(forceClear->text(), QStringLiteral("Force clear database before executing"));
    page.show();
    QTest::mouseClick(forceClear, Qt::LeftButton);
    QVERIFY(forceClear->isChecked());
    // The next visit starts clear again: a tick from the last restore never carries over.
    page.hide();
    page.show();
    QVERIFY(!forceClear->isChecked());
}

// Keep is the starting definer policy. Login is chosen by its item data, and after Yes it must
// reach ConfirmedRequest together with the database name.
void TfrmRestoreOptionTest::TheDefinerChoiceGoesWithTheRequest()
{
    TDialogAnswers answers;
    TfrmRestoreOption page;
    auto *definer = page.findChild<QComboBox *>(QStringLiteral("cbDefiner"));
    QVERIFY(definer);
    QCOMPARE(page.Definer(), TDefinerPolicy::Keep);
    const QString file = FFolder.path() + QStringLiteral("/definer.sql");
    QFile script(file);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("SELECT 1;\n");
    script.close();
    page.ceFileRestoreName()->setText(file);
    page.ShowTarget(nullptr);
    page.edDatabase()->setText(QStringLiteral("shop"));
    definer->setCurrentIndex(definer->findData(int(TDefinerPolicy::Login)));
    answers.AnswerMessage(QMessageBox::Yes);
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnRestore")), Qt::LeftButton);
    QCOMPARE(page.ConfirmedRequest().Definer, TDefinerPolicy::Login);
    QCOMPARE(page.ConfirmedRequest().Database, QStringLiteral("shop"));
}

// A database box of blanks only counts as empty, so the page warns and raises no event.
void TfrmRestoreOptionTest::EmptyDatabaseBoxWarns()
{
    TDialogAnswers answers;
    QStringList events;
    TfrmRestoreOption page;
    page.SetOnBack([&](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.ceFileRestoreName()->setText(FFolder.path() + QStringLiteral("/dump.sql"));
    page.edDatabase()->setText(QStringLiteral(" \t"));
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnRestore")), Qt::LeftButton);
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Please specify the database to restore into.")});
    QVERIFY(events.isEmpty());
}

VAULTRIX_UI_TEST_MAIN(TfrmRestoreOptionTest)
void TfrmRestoreOptionTest::TheFileIsCheckedAndOneNotWholeAsksFirst_data()
{
    // Each row names a script to write in the scratch folder, the start of the state text expected
    // for it, and the start of an extra question with "%" for its path.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");    // the start of what the page shows under the name
    QTest::addColumn<QString>("question"); // the start of the question before the usual one, or empty

    QTest::newRow("complete") << QStringLiteral("whole.sql")
                              << QStringLiteral("Complete Vaultrix backup: 1 tables, 2 rows") << QString();
    QTest::newRow("complete, zstd") << QStringLiteral("whole.sql.zst")
                                    << QStringLiteral("Complete Vaultrix backup: 1 tables, 2 rows") << QString();
    QTest::newRow("incomplete") << QStringLiteral("stopped.sql.incomplete")
                                << QStringLiteral("Incomplete: stopped because of: the backup was cancelled")
                                << QStringLiteral(
                                       "[%] is an incomplete backup: it stopped because of: the backup was "
                                       "cancelled\n\nIt lacks the tables t3, v1 and the routines and events.");
    QTest::newRow("cut short") << QStringLiteral("cut.sql") << QStringLiteral("Cut short after line")
                               << QStringLiteral("[%] is damaged: cut short after line");
    QTest::newRow("another tool's script")
        << QStringLiteral("other.sql") << QStringLiteral("No manifest: not a complete Vaultrix backup") << QString();
}

// The state shows once the check has read the file; a file that is not whole asks first, with No
// for Enter, and No stops there.
void TfrmRestoreOptionTest::TheFileIsCheckedAndOneNotWholeAsksFirst()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, question);
    const QString path = FFolder.path() + QLatin1Char('/') + name;
    question.replace(QLatin1Char('%'), path);
    // One table t with column a and two rows, which the complete rows report as 1 tables, 2 rows.
    TScriptTable table{
        QStringLiteral("t"), QStringLiteral("CREATE TABLE `t` (`a` int)"), {QStringLiteral("a")}, {"'1'", "'2'"}};
    TMissingParts missing;
    missing.Tables = QStringList{QStringLiteral("t3"), QStringLiteral("v1")};
    missing.Routines = true;
    // Missing parts (tables t3 and v1 plus routines) are passed only for the incomplete row; the
    // question then lists them as "the tables t3, v1 and the routines and events".
    QByteArray text = MakeBackupScript({table}, {}, name.contains(QStringLiteral("incomplete")) ? &missing : nullptr);
    // Dropping the last 40 bytes leaves a script that the check reports as cut short.
    if (name.startsWith(QStringLiteral("cut")))
        text.chop(40);
    // A single plain statement with no manifest stands for a script from another tool.
    if (name.startsWith(QStringLiteral("other")))
        text = "SELECT 1;\r\n";
    WriteScriptFile(path, text);

    TDialogAnswers answers;
    QStringList events;
    TfrmRestoreOption page;
    page.SetOnBack([&](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.ShowTarget(nullptr);
    page.edDatabase()->setText(QStringLiteral("shop"));
    page.ceFileRestoreName()->setText(path);
    // QTRY_VERIFY keeps the event loop turning until the state label matches, since the check is
    // not finished when setText returns; after that the check must no longer be running.
    QTRY_VERIFY(page.lblFileState()->text().startsWith(state));
    QVERIFY(!page.FileCheck()->Running());

    QWidget *start = page.findChild<QWidget *>(QStringLiteral("btnRestore"));
    // First click with no answer queued: a whole script goes straight to the usual Run question. A
    // script that is not whole gets only its own question, with No as default, and no event
    // follows.
    QTest::mouseClick(start, Qt::LeftButton);
    if (question.isEmpty()) {
        QCOMPARE(answers.Messages().size(), 1);
        QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Run [")));
        return;
    }
    QCOMPARE(answers.Messages().size(), 1);
    QVERIFY2(answers.Last().Text.startsWith(question), qPrintable(answers.Last().Text));
    QCOMPARE(answers.Last().Default, QMessageBox::No);
    QVERIFY(events.isEmpty());

    // With two Yes answers queued, the second click passes the extra question and then the Run
    // question, so RESTOREPROGRESS is raised.
    answers.Clear();
    answers.AnswerMessage(QMessageBox::Yes);
    answers.AnswerMessage(QMessageBox::Yes);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(answers.Messages().size(), 2);
    QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Run [")));
    QCOMPARE(events, QStringList{QStringLiteral("RESTOREPROGRESS")});
}

void TfrmRestoreOptionTest::TheQuestionNamesWhatTheRestoreWouldChange_data()
{
    // Rows give a script, inline or a support file after "@", the definer policy to pick and the
    // start of the findings paragraph; empty findings mean the question has no second paragraph.
    // In the large row, an 11-byte USE line plus 900,000 ten-byte statements make 9,000,011 bytes,
    // above 8 MB (8,388,608 bytes), so the USE line goes unreported.
    QTest::addColumn<QByteArray>("script"); // "@" names a file of tests/support
    QTest::addColumn<int>("definer");
    QTest::addColumn<QString>("findings"); // the start of the paragraph; {db}: the database, {login}: the login

    QTest::newRow("nothing to say") << QByteArray("CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);\n")
                                    << int(TDefinerPolicy::Keep) << QString();
    QTest::newRow("its own database") << QByteArray("USE `src`;\nCREATE TABLE t (a int);\n")
                                      << int(TDefinerPolicy::Keep)
                                      << QStringLiteral("The script's USE `src` (line 1) would be skipped: everything "
                                                        "goes into `{db}`.");
    // Read on the window's thread only up to a size: a larger script is said not to be read ahead.
    QTest::newRow("larger than 8 MB") << QByteArray("USE `src`;\n") + QByteArray("SELECT 1;\n").repeated(900000)
                                      << int(TDefinerPolicy::Keep)
                                      << QStringLiteral("The script is larger than 8 MB, so it was not read ahead");
    QTest::newRow("mysqldump 8.0") << QByteArray("@dumps/mysqldump-8.0.sql") << int(TDefinerPolicy::Login)
                                   << QStringLiteral("DEFINER `root`@`localhost` (4 objects) would become {login}. "
                                                     "Collations the server lacks would be mapped: utf8mb4_0900_ai_ci");
}

// With a server, the question holds one paragraph of what the restore would do otherwise than the
// script says, read ahead without running anything; none when there is nothing to say.
void TfrmRestoreOptionTest::TheQuestionNamesWhatTheRestoreWouldChange()
{
    QFETCH(QByteArray, script);
    QFETCH(int, definer);
    QFETCH(QString, findings);
    // A scratch database on the test server; the worker is pointed at its profile and fetches the
    // connection parameters before the page uses it.
    TScratchDatabase database(QStringLiteral("ui_preview"));
    auto profile = database.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    GetConnectionWorker()->GetConnectionParameters();
    // CURRENT_USER() returns user@host, and the halves on either side of "@" are formatted by
    // AccountText the way the findings name the login.
    const QString login = database.Rows(QStringLiteral("SELECT CURRENT_USER()"));
    findings.replace(QStringLiteral("{db}"), database.Name())
        .replace(QStringLiteral("{login}"), AccountText(login.section(QLatin1Char('@'), 0, 0).toUtf8(),
                                                        login.section(QLatin1Char('@'), 1).toUtf8()));
    QString path = FFolder.path() + QStringLiteral("/preview.sql");
    if (script.startsWith('@'))
        path = SupportFile(QString::fromUtf8(script.mid(1)));
    else
        WriteScriptFile(path, script);

    TDialogAnswers answers;
    QStringList events;
    TfrmRestoreOption page;
    page.SetOnBack([&](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.SetSources(GetAppSettings(), GetConnectionWorker());
    page.ShowTarget(GetConnectionWorker()->Profile());
    page.cbDefiner()->setCurrentIndex(page.cbDefiner()->findData(definer));
    page.ceFileRestoreName()->setText(path);
    // No is queued so the question is shown but nothing runs; the empty SHOW TABLES result then
    // shows that reading ahead created no table.
    answers.AnswerMessage(QMessageBox::No);
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnRestore")), Qt::LeftButton);

    QCOMPARE(answers.Messages().size(), 1);
    const QString question = answers.Last().Text;
    QVERIFY2(question.startsWith(QStringLiteral("Run [") + path + QStringLiteral("] against database [") +
                                 database.Name() + QLatin1Char(']')),
             qPrintable(question));
    // The findings follow the first blank line; with nothing to say there is none, so indexOf
    // returns -1.
    const qsizetype paragraph = question.indexOf(QStringLiteral("\n\n"));
    if (findings.isEmpty())
        QCOMPARE(paragraph, qsizetype(-1));
    else
        QVERIFY2(question.mid(paragraph + 2).startsWith(findings), qPrintable(question));
    QCOMPARE(answers.Last().Default, QMessageBox::No);
    QVERIFY(events.isEmpty());
    QCOMPARE(database.Rows(QStringLiteral("SHOW TABLES")), QString());
    // The connection is closed and the worker detached so no later test finds a server attached.
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
}

#include "RestoreOptionTest.moc"
