/*
 * Qt Test cases for the backup-file page TfrmStartBackup. Each test builds a page, drives it with
 * text, clicks and show/hide, and checks what results: the proposed path, the messages and file
 * dialogs captured by TDialogAnswers, and the events the page sends through its SetOnBack
 * callback. init pins the backup clock to FNow so GetDefaultBackupFileName gives the same name
 * within a test until the test moves FNow, and cleanup removes that clock again. The page proposes
 * a path from one of three sources, in this order: this run's last backup file, a remembered
 * folder that still exists, and the default name. Start sends "BACKUPPROGRESS" and Back sends
 * "TABLELIST".
 */
#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uConnectionWorker.h"
#include "uStartBackup.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

class TfrmStartBackupTest : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void ProposesAFreshNameOnEveryVisit();
    void ProposesTheFolderOfTheLastBackup();
    void ProposesTheRememberedFolderWhileItExists();
    void AsksBeforeReplacingAnExistingFile_data();
    void AsksBeforeReplacingAnExistingFile();
    void StartTakesThePathAsWrittenOrSaysWhyNot_data();
    void StartTakesThePathAsWrittenOrSaysWhyNot();
    void BrowseReplacesThePathOnlyWhenConfirmed();
    void BrowseOpensInTheProposedFolderWithScriptFilters();
    void BackListsTheTablesAgain();
    void TheOptionsAreTickedUntilTheUserUnticksThem_data();
    void TheOptionsAreTickedUntilTheUserUnticksThem();

  private:
    // The time the pinned backup clock returns; a test moves it forward to make the default name
    // change between two visits.
    QDateTime FNow;
};

void TfrmStartBackupTest::init()
{
    FNow = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The lambda captures this and reads FNow on each call, so a later change to FNow reaches
    // GetDefaultBackupFileName without installing the clock again.
    SetBackupClock([this] { return FNow; });
}

void TfrmStartBackupTest::cleanup()
{
    // Replaces the lambda with an empty function, so no clock that points into this test object
    // stays installed after the test.
    SetBackupClock({});
}

// A later visit proposes a new name, whatever the box held, so one backup never lands on another unasked.
void TfrmStartBackupTest::ProposesAFreshNameOnEveryVisit()
{
    // Read before the page is built, because the constructor already fills the path box, as the
    // next check shows.
    const QString proposed = GetDefaultBackupFileName();
    TfrmStartBackup page;
    QCOMPARE(page.ceFileBackupPath()->text(), proposed);
    QVERIFY(proposed.endsWith(QStringLiteral(".sql")));
    page.show();
    // Stands for a path the user typed; the next visit must replace it rather than keep it.
    page.ceFileBackupPath()->setText(QStringLiteral("/tmp/typed.sql"));

    // An hour later is enough to make the default name differ, which the next check requires
    // before the new visit is tested.
    FNow = FNow.addSecs(3600);
    const QString later = GetDefaultBackupFileName();
    QVERIFY(later != proposed);
    // Hiding and showing again counts as a new visit, and the page proposes a path on show.
    page.hide();
    page.show();
    QCOMPARE(page.ceFileBackupPath()->text(), later);
}

// The next proposal goes where the user put the last backup of this run of the program.
void TfrmStartBackupTest::ProposesTheFolderOfTheLastBackup()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TScratchDatabase db(QStringLiteral("startbackup"));
    const auto profile = db.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    // A real backup is written so that LastSavedFileName holds a file inside the temporary folder;
    // the connection item is set only around this call.
    const bool saved = GetVaultrix()->CreateBackup(folder.filePath(QStringLiteral("chosen.sql")), {});
    // Cleared before QVERIFY, because a failing QVERIFY returns at once and would otherwise leave
    // the profile set for later tests.
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    QVERIFY(saved);

    TfrmStartBackup page;
    page.SetLastBackupFileName(GetVaultrix()->LastSavedFileName());
    page.show();
    // Only the folder of the last backup is kept; the file name is the default one, so
    // folder/chosen.sql gives folder/<default file name>.
    QCOMPARE(page.ceFileBackupPath()->text(), folder.filePath(QFileInfo(GetDefaultBackupFileName()).fileName()));
}

// The folder remembered from an earlier run of the program comes after this run's last backup and
// only while it exists (a pulled-out stick gives the default folder again).
void TfrmStartBackupTest::ProposesTheRememberedFolderWhileItExists()
{
    QTemporaryDir remembered;
    QTemporaryDir thisRun;
    QVERIFY(remembered.isValid() && thisRun.isValid());
    // Only the file name part of the default is reused; the folder comes from whichever source
    // wins.
    const QString name = QFileInfo(GetDefaultBackupFileName()).fileName();
    TfrmStartBackup page;
    page.SetBackupFolder(remembered.path());
    page.show();
    QCOMPARE(page.ceFileBackupPath()->text(), remembered.filePath(name));

    page.hide();
    // A folder that was never created, standing for a removed drive; the page falls back to the
    // full default path.
    page.SetBackupFolder(remembered.filePath(QStringLiteral("gone")));
    page.show();
    QCOMPARE(page.ceFileBackupPath()->text(), GetDefaultBackupFileName());

    page.hide();
    page.SetBackupFolder(remembered.path());
    // Both sources are set now, and this run's last backup wins over the remembered folder.
    page.SetLastBackupFileName(thisRun.filePath(QStringLiteral("last.sql")));
    page.show();
    QCOMPARE(page.ceFileBackupPath()->text(), thisRun.filePath(name));
}

void TfrmStartBackupTest::AsksBeforeReplacingAnExistingFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("started");

    // NoButton means no answer is queued, since no question may be asked for a file that does not
    // exist yet.
    QTest::newRow("new file") << false << int(QMessageBox::NoButton) << true;
    QTest::newRow("existing, Yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("existing, No") << true << int(QMessageBox::No) << false;
}

void TfrmStartBackupTest::AsksBeforeReplacingAnExistingFile()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, started);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(QStringLiteral("shop.sql"));
    if (exists) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("good backup");
    }
    TDialogAnswers answers;
    // An answer is queued only when a question is expected, so an unexpected question in the
    // new-file row would find no answer.
    if (answer != QMessageBox::NoButton)
        answers.AnswerMessage(QMessageBox::StandardButton(answer));
    QStringList events;
    TfrmStartBackup page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.ceFileBackupPath()->setText(fileName);

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnStartBackup")), Qt::LeftButton);

    // The question names the path in brackets; for a new file no message may appear at all.
    QCOMPARE(answers.Texts(), exists ? QStringList{QStringLiteral("The file [") + fileName +
                                                   QStringLiteral("] already exists. Do you want to replace it?")}
                                     : QStringList());
    if (exists)
        QCOMPARE(answers.Last().Default, QMessageBox::No); // replacing cannot be undone: Enter declines
    // Answering No sends no event, and in every row the typed path stays as it was.
    QCOMPARE(events, started ? QStringList{QStringLiteral("BACKUPPROGRESS")} : QStringList());
    QCOMPARE(page.ceFileBackupPath()->text(), fileName);
}

void TfrmStartBackupTest::StartTakesThePathAsWrittenOrSaysWhyNot_data()
{
    // The shared middle of every blanks warning; the text ends with "it." when one end has blanks
    // and "them." when both ends do.
    const QString remove = QStringLiteral(". A file name is taken as written: remove ");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning"); // empty when the backup starts

    QTest::newRow("empty") << QString() << QStringLiteral("Please specify file name");
    QTest::newRow("blanks only") << QStringLiteral("    ") << QStringLiteral("Please specify file name");
    // Tabs, line breaks and the control character count as blanks, so a path made only of them is
    // treated as no name.
    QTest::newRow("tabs and line breaks")
        << QStringLiteral("\t\r\n \x01") << QStringLiteral("Please specify file name");
    QTest::newRow("plain path") << QStringLiteral("/tmp/x.sql") << QString();
    QTest::newRow("blanks inside") << QStringLiteral("/tmp/my backup .sql") << QString();
    // The page does not check whether the folder can be written, so even this path starts the
    // backup.
    QTest::newRow("a folder that cannot be written") << QStringLiteral("/proc/no/x.sql") << QString();
    QTest::newRow("a blank before") << QStringLiteral(" /tmp/x.sql")
                                    << QStringLiteral("The file name [ /tmp/x.sql] begins with a blank") + remove +
                                           QStringLiteral("it.");
    // The line break is shown as the two characters \n inside the brackets, so the warning names a
    // character that cannot be seen.
    QTest::newRow("a line break after") << QStringLiteral("/tmp/x.sql\n")
                                        << QStringLiteral("The file name [/tmp/x.sql\\n] ends with a line break") +
                                               remove + QStringLiteral("it.");
    QTest::newRow("blanks around") << QStringLiteral("  /tmp/x.sql \t")
                                   << QStringLiteral("The file name [  /tmp/x.sql \\t] begins with a blank and ends "
                                                     "with a tab") +
                                          remove + QStringLiteral("them.");
}

// The path is the backup's as written, as vaultrix-cli takes --output: blanks around it are refused
// in words, never trimmed. Whether it can be written is the backup's business.
void TfrmStartBackupTest::StartTakesThePathAsWrittenOrSaysWhyNot()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);

    TDialogAnswers answers;
    QStringList events;
    TfrmStartBackup page;
    page.SetOnBack([&](QObject *Sender, const QString &AEvent) {
        // Each event must come from the page itself, not from a child widget.
        QCOMPARE(Sender, &page);
        events.append(AEvent);
    });
    page.ceFileBackupPath()->setText(path);

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnStartBackup")), Qt::LeftButton);

    if (warning.isEmpty()) {
        QCOMPARE(events, QStringList{QStringLiteral("BACKUPPROGRESS")});
        QVERIFY(answers.Messages().isEmpty());
        // ConfirmedRequest keeps the path exactly as typed, including the blank before ".sql" in
        // the "blanks inside" row.
        QCOMPARE(page.ConfirmedRequest().FileName, path);
    } else {
        QVERIFY(events.isEmpty());
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
        QCOMPARE(answers.Last().Text, warning);
    }
    // Whether the path is refused or accepted, the box text is never trimmed.
    QCOMPARE(page.ceFileBackupPath()->text(), path);
}

void TfrmStartBackupTest::BrowseReplacesThePathOnlyWhenConfirmed()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString typed = folder.path() + QStringLiteral("/mine.sql");
    const QString chosen = folder.path() + QStringLiteral("/other/chosen.sql");
    TDialogAnswers answers;
    TfrmStartBackup page;
    page.ceFileBackupPath()->setText(typed);
    QWidget *browse = page.findChild<QWidget *>(QStringLiteral("btnOpenBackupFile"));

    // An empty answer stands for a cancelled dialog, so the typed path must stay.
    answers.AnswerFileDialog(QString());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileBackupPath()->text(), typed);

    // The chosen file lies under a folder that does not exist; the box takes it as given.
    answers.AnswerFileDialog(chosen);
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileBackupPath()->text(), chosen);

    QCOMPARE(answers.FileDialogs().size(), 2);
    const TFileDialogRequest &request = answers.FileDialogs().at(0);
    QCOMPARE(request.Kind, TFileDialogRequest::fdSave);
    QVERIFY(request.Title.isEmpty());
    // Both sides go through canonicalPath, so a symbolic link in the temporary path does not make
    // equal folders differ.
    QCOMPARE(QDir(request.Folder).canonicalPath(), QDir(folder.path()).canonicalPath());
    // The first dialog opens with the typed path split into its folder and its file name.
    QCOMPARE(request.FileName, QStringLiteral("mine.sql"));
}

// The proposed name's folder, made if it is the default one, with the proposed name filled in.
void TfrmStartBackupTest::BrowseOpensInTheProposedFolderWithScriptFilters()
{
    TDialogAnswers answers;
    TfrmStartBackup page;
    page.show();
    page.ceFileBackupPath()->setText(GetDefaultBackupFileName());
    const QFileInfo proposed(page.ceFileBackupPath()->text());
    // The default folder is made by the first backup; the dialog makes it if need be.
    QDir().rmdir(proposed.absolutePath());
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnOpenBackupFile")), Qt::LeftButton);
    QCOMPARE(answers.FileDialogs().size(), 1);
    const TFileDialogRequest &request = answers.FileDialogs().constFirst();
    QCOMPARE(request.Kind, TFileDialogRequest::fdSave);
    QCOMPARE(request.Folder, proposed.absolutePath());
    QCOMPARE(request.FileName, proposed.fileName());
    // Compared as a list, so the order of the filter entries is part of the check, with the
    // combined "Backups" entry first.
    QCOMPARE(FileDialogNameFilters(request.Filter),
             (QStringList{QStringLiteral("Backups (*.sql *.sql.gz *.sql.zst)"), QStringLiteral("SQL (*.sql)"),
                          QStringLiteral("Compressed SQL (*.sql.gz *.sql.zst)"), QStringLiteral("All files (*)")}));
}

void TfrmStartBackupTest::BackListsTheTablesAgain()
{
    QStringList events;
    TfrmStartBackup page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    // A relative name, used to show that Back leaves whatever the box holds untouched.
    page.ceFileBackupPath()->setText(QStringLiteral("kept.sql"));

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnBack")), Qt::LeftButton);

    QCOMPARE(events, QStringList{QStringLiteral("TABLELIST")});
    QCOMPARE(page.ceFileBackupPath()->text(), QStringLiteral("kept.sql"));
}

void TfrmStartBackupTest::TheOptionsAreTickedUntilTheUserUnticksThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("routines") << QStringLiteral("cbIncludeRoutines")
                              << QStringLiteral("Include stored routines and events");
    QTest::newRow("verify") << QStringLiteral("cbVerifyBackup")
                            << QStringLiteral("Verify the backup when it is written");
}

// The page only holds the choices; the runner hands them to the engine when the backup starts.
void TfrmStartBackupTest::TheOptionsAreTickedUntilTheUserUnticksThem()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    TfrmStartBackup page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCheckBox *box = page.findChild<QCheckBox *>(name);
    QVERIFY(box);
    // The accessor and the lookup by object name must give the same widget.
    QCOMPARE(box, name == QStringLiteral("cbVerifyBackup") ? page.cbVerifyBackup() : page.cbIncludeRoutines());
    QCOMPARE(box->text(), text);
    QVERIFY(box->isVisible());
    QVERIFY(box->isChecked());
    // Each option must sit below the row that holds the path box.
    QVERIFY(box->geometry().top() >= page.ceFileBackupPath()->parentWidget()->geometry().bottom());

    // Clicks close to the left edge, halfway down the box, where the check mark is drawn.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!box->isChecked());
    // A new visit keeps the user's choice, unlike the path, which is proposed anew on each show.
    page.hide();
    page.show();
    QVERIFY(!box->isChecked());
}

VAULTRIX_UI_TEST_MAIN(TfrmStartBackupTest)
#include "StartBackupTest.moc"
