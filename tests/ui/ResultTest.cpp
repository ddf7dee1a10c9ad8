#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uConnectionWorker.h"
#include "uReport.h"
#include "uRestorer.h"
#include "uResult.h"
#include "uUtils.h"
#include "uVaultrix.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
// Stands in for the desktop: the file manager on the bus, and whatever opens file addresses.
class TDesktopRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    QStringList ShownItems;
    QList<QUrl> OpenedUrls;

  public slots:
    void ShowItems(const QStringList &AUris, const QString &) { ShownItems += AUris; }
    void Open(const QUrl &AUrl) { OpenedUrls.append(AUrl); }
};
// A cancelled backup reports the cancellation and where the finished tables were kept.
QStringList CancelLines(const QString &APath)
{
    return {QStringLiteral("Backup process was canceled by user"),
            IncompleteNote(APath + QStringLiteral(".incomplete"), APath)};
}
} // namespace

// The page reads the real engines, so each case first runs one against the test server.
class TfrmBackupResultTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void ReportsEachOutcomeAndCarriesButtonsOver();
    void ACancelThatCutTheConnectionSaysSo();
    void ButtonsOpenTheReportedFile();
    void HeadlineAndButtonsFollowTheReport_data();
    void HeadlineAndButtonsFollowTheReport();
    void DoneEnterAndEscapeGoHome();
    void ADesktopThatCannotOpenShowsTheError();
    void ShowInFolderSelectsTheFileWhereTheDesktopCan();

  private:
    QStringList Lines() const;
    bool ButtonsShown() const;
    bool Backup(const QString &AFileName, const QStringList &ATables);

    QTemporaryDir FFolder;
    std::unique_ptr<TScratchDatabase> FDatabase;
    std::unique_ptr<TConnectionInfoItem> FProfile;
    std::unique_ptr<TfrmBackupResult> FPage;
    QProcess FBus;
};

void TfrmBackupResultTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    // A session bus of the test's own, before anything in the process looks for one.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!daemon.isEmpty()) {
        FBus.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(FBus.waitForReadyRead(10000));
        qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.readLine().trimmed());
    }
    FDatabase = std::make_unique<TScratchDatabase>(QStringLiteral("result"));
    FDatabase->Exec(QStringLiteral("CREATE TABLE one (id INT PRIMARY KEY, name VARCHAR(20))"));
    FDatabase->Exec(QStringLiteral("INSERT INTO one VALUES (1, 'a'), (2, NULL)"));
    FDatabase->Exec(QStringLiteral("CREATE TABLE two (id INT)"));
    FProfile = FDatabase->MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(FProfile.get());
    FPage = std::make_unique<TfrmBackupResult>();
    FPage->SetEngines(GetVaultrix(), GetRestorer(), GetConnectionWorker());
    FPage->resize(790, 380);
    FPage->show();
}

void TfrmBackupResultTest::cleanupTestCase()
{
    FPage.reset();
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    FBus.kill();
    FBus.waitForFinished();
}

QStringList TfrmBackupResultTest::Lines() const
{
    return FPage->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText().split(QLatin1Char('\n'));
}

// Both buttons always share one visibility.
bool TfrmBackupResultTest::ButtonsShown() const
{
    const bool open = !FPage->findChild<QPushButton *>(QStringLiteral("btnOpenFile"))->isHidden();
    const bool folder = !FPage->findChild<QPushButton *>(QStringLiteral("btnShowInFolder"))->isHidden();
    if (open != folder)
        qWarning("The two result buttons differ in visibility");
    return open && folder;
}

bool TfrmBackupResultTest::Backup(const QString &AFileName, const QStringList &ATables)
{
    GetVaultrix()->SetOnProgress({});
    return GetVaultrix()->CreateBackup(AFileName, ATables);
}

// A stopper that finds the connection still open after its KILL QUERY takes the server for one that
// does not answer and cuts the connection; the report says so under the cancel line.
void TfrmBackupResultTest::ACancelThatCutTheConnectionSaysSo()
{
    TVaultrix *vaultrix = GetVaultrix();
    const QString path = FFolder.path() + QStringLiteral("/cut.sql");
    vaultrix->SetOnProgress([vaultrix](int) {
        vaultrix->OnCancelBackup(nullptr);
        const std::function<void()> stopper = GetConnectionWorker()->MakeStatementStopper();
        stopper();
        stopper();
    });
    QVERIFY(!vaultrix->CreateBackup(path, {QStringLiteral("one")}));
    QVERIFY(GetConnectionWorker()->ConnectionCut());
    FPage->SetResultTypeBackup();
    QStringList expected = CancelLines(path);
    expected.insert(1, QLatin1Char(' ') + AbandonedConnectionMessage);
    QCOMPARE(Lines(), expected);

    // The next run connects anew and reports as ever.
    QVERIFY(Backup(path, {QStringLiteral("one")}));
    QVERIFY(!GetConnectionWorker()->ConnectionCut());
}

// Successful backups show the buttons; failures, cancels and every restore hide them.
void TfrmBackupResultTest::ReportsEachOutcomeAndCarriesButtonsOver()
{
    TVaultrix *vaultrix = GetVaultrix();
    const QString path = FFolder.path() + QStringLiteral("/one.sql");

    // A cancelled backup of a file that never existed: nothing is said of an earlier one, and
    // there is no file to open.
    vaultrix->SetOnProgress([vaultrix](int) { vaultrix->OnCancelBackup(nullptr); });
    QVERIFY(!vaultrix->CreateBackup(path, {QStringLiteral("one")}));
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines(), (QStringList{QStringLiteral("Backup process was canceled by user"),
                                   QStringLiteral("The tables that were finished are in [") + path +
                                       QStringLiteral(".incomplete], which is not a complete backup.")}));
    QVERIFY(!ButtonsShown());

    // One table: the size is the file's and there is no singular form.
    QVERIFY(Backup(path, {QStringLiteral("one")}));
    FPage->SetResultTypeBackup();
    const qint64 size = QFileInfo(path).size();
    QVERIFY(size > 0);
    QCOMPARE(Lines(), (QStringList{QStringLiteral(" Backup was created to ") + path + QStringLiteral(" (") +
                                       GroupedNumber(size) + QStringLiteral(" bytes)."),
                                   QStringLiteral(" 1 tables were backuped.")}));
    QVERIFY(ButtonsShown());

    // Three recorded errors: the header and the texts as recorded, and no buttons.
    QVERIFY(Backup(path, {QStringLiteral("one"), QStringLiteral("two")}));
    for (const char *error : {"first", "second", "third"})
        vaultrix->AddErrorMsg(QString::fromLatin1(error));
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines(), (QStringList{QStringLiteral(" Error list during creating backup:"), QStringLiteral("first"),
                                   QStringLiteral("second"), QStringLiteral("third")}));
    QVERIFY(!ButtonsShown());

    // A cancellation that also recorded errors reports the cancellation alone, buttons kept hidden.
    vaultrix->SetOnProgress([vaultrix](int) {
        vaultrix->AddErrorMsg(QStringLiteral("late"));
        vaultrix->OnCancelBackup(nullptr);
    });
    QVERIFY(!vaultrix->CreateBackup(path, {QStringLiteral("one")}));
    QVERIFY(vaultrix->WasError());
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines(), CancelLines(path));
    QVERIFY(!ButtonsShown());

    QVERIFY(Backup(path, {QStringLiteral("one"), QStringLiteral("two")}));
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines().at(1), QStringLiteral(" 2 tables were backuped."));
    QCOMPARE(Lines().size(), 2);
    QVERIFY(ButtonsShown());

    // With routines and events asked for, a line says how many the engine wrote.
    FDatabase->Exec(QStringLiteral("CREATE PROCEDURE p_one() SELECT * FROM one"));
    vaultrix->SetIncludeRoutines(true);
    QVERIFY(Backup(path, {QStringLiteral("one")}));
    vaultrix->SetIncludeRoutines(false);
    FDatabase->Exec(QStringLiteral("DROP PROCEDURE p_one"));
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines().mid(1), (QStringList{QStringLiteral(" 1 tables were backuped."),
                                          QStringLiteral(" 1 stored routines and events were backed up.")}));

    // A restore that fails hides them; so does one that succeeds.
    QVERIFY(!GetRestorer()->CreateRestore(FFolder.path() + QStringLiteral("/missing.sql")));
    FPage->SetResultTypeRestore();
    QCOMPARE(Lines(), (QStringList{QStringLiteral(" Error list during restoring script:"),
                                   QStringLiteral("Restore file not exist")}));
    QVERIFY(!ButtonsShown());
    QVERIFY(Backup(path, {QStringLiteral("one")}));
    FPage->SetResultTypeBackup();
    QVERIFY(ButtonsShown());
    QVERIFY(GetRestorer()->CreateRestore(path));
    FPage->SetResultTypeRestore();
    QCOMPARE(Lines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QVERIFY(!ButtonsShown());

    // A cancelled restore, then a cancelled backup after it: still no buttons.
    GetRestorer()->SetOnProgress([](int) { GetRestorer()->OnCancelRestore(nullptr); });
    QVERIFY(!GetRestorer()->CreateRestore(path));
    GetRestorer()->SetOnProgress({});
    FPage->SetResultTypeRestore();
    QCOMPARE(Lines(), QStringList{QStringLiteral(" Restore process was canceled by user")});
    vaultrix->SetOnProgress([vaultrix](int) { vaultrix->OnCancelBackup(nullptr); });
    QVERIFY(!vaultrix->CreateBackup(path, {QStringLiteral("one")}));
    FPage->SetResultTypeBackup();
    QCOMPARE(Lines(), CancelLines(path));
    QVERIFY(!ButtonsShown());
}

// A desktop that cannot open the file or its folder says so, naming the path.
void TfrmBackupResultTest::ADesktopThatCannotOpenShowsTheError()
{
    const QString path = FFolder.path() + QStringLiteral("/unopened/u.sql");
    TDialogAnswers answers;
    answers.SetShellOpens(false);
    QVERIFY(Backup(path, {QStringLiteral("two")}));
    FPage->SetResultTypeBackup();
    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnOpenFile")), Qt::LeftButton);
    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnShowInFolder")), Qt::LeftButton);
    QCOMPARE(answers.Messages().size(), 2);
    for (const TShownMessage &message : answers.Messages())
        QCOMPARE(message.Type, TMsgDlgType::mtError);
    QCOMPARE(answers.Messages().at(0).Text, QStringLiteral("Cannot open [") + path +
                                                QStringLiteral("].\n\nThe desktop has no program that opens it. "
                                                               "Open it from your file manager, or install a "
                                                               "program for this kind of file."));
    QVERIFY(answers.Messages().at(1).Text.startsWith(QStringLiteral("Cannot open [") + QFileInfo(path).absolutePath() +
                                                     QStringLiteral("].")));
}

// The buttons open the file the report names, whatever the engine did since.
void TfrmBackupResultTest::ButtonsOpenTheReportedFile()
{
    const QString first = FFolder.path() + QStringLiteral("/first/a.sql");
    const QString second = FFolder.path() + QStringLiteral("/second/b.sql");
    TDialogAnswers answers;
    QVERIFY(Backup(first, {QStringLiteral("two")}));
    FPage->SetResultTypeBackup();
    QVERIFY(ButtonsShown());
    QVERIFY(Lines().at(0).contains(QStringLiteral(" ") + first + QStringLiteral(" (")));

    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnOpenFile")), Qt::LeftButton);
    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnShowInFolder")), Qt::LeftButton);
    QVERIFY(Backup(second, {QStringLiteral("two")}));
    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnOpenFile")), Qt::LeftButton);

    QCOMPARE(answers.ShellTargets().size(), 3);
    QCOMPARE(answers.ShellTargets().at(0), first);
    QCOMPARE(QDir(answers.ShellTargets().at(1)).canonicalPath(),
             QDir(FFolder.path() + QStringLiteral("/first")).canonicalPath());
    QCOMPARE(answers.ShellTargets().at(2), first);
}

void TfrmBackupResultTest::HeadlineAndButtonsFollowTheReport_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("buttons");
    const int ok = int(TRunOutcome::Succeeded), failed = int(TRunOutcome::Failed),
              cancelled = int(TRunOutcome::Canceled);
    QTest::newRow("backup succeeded") << ok << false << true << QStringLiteral("\u2714  Backup succeeded")
                                      << QStringLiteral("result_succeeded") << true;
    // A file gone since the run cannot be opened: no buttons.
    QTest::newRow("backup succeeded, file gone") << ok << false << false << QStringLiteral("\u2714  Backup succeeded")
                                                 << QStringLiteral("result_succeeded") << false;
    QTest::newRow("backup failed") << failed << false << true << QStringLiteral("\u2716  Backup failed")
                                   << QStringLiteral("result_failed") << false;
    QTest::newRow("backup cancelled") << cancelled << false << true << QStringLiteral("\u25A0  Backup cancelled")
                                      << QStringLiteral("result_cancelled") << false;
    QTest::newRow("restore succeeded") << ok << true << true << QStringLiteral("\u2714  Restore succeeded")
                                       << QStringLiteral("result_succeeded") << false;
    QTest::newRow("restore failed") << failed << true << true << QStringLiteral("\u2716  Restore failed")
                                    << QStringLiteral("result_failed") << false;
    QTest::newRow("restore cancelled") << cancelled << true << true << QStringLiteral("\u25A0  Restore cancelled")
                                       << QStringLiteral("result_cancelled") << false;
}

void TfrmBackupResultTest::HeadlineAndButtonsFollowTheReport()
{
    QFETCH(int, outcome);
    QFETCH(bool, restore);
    QFETCH(bool, fileExists);
    const QString path = FFolder.path() + QStringLiteral("/headline.sql");
    QFile::remove(path);
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Whatever the page showed before, the new report decides.
    FPage->ShowResult({TRunOutcome::Succeeded, {QStringLiteral(" before")}}, path, false);
    FPage->ShowResult({TRunOutcome(outcome), {QStringLiteral(" the report")}}, path, restore);
    QTEST(FPage->lblHeadline()->text(), "headline");
    QTEST(FPage->lblHeadline()->property("styleLookup").toString(), "look");
    QTEST(ButtonsShown(), "buttons");
    QCOMPARE(Lines(), QStringList{QStringLiteral(" the report")});
}

// Done, and Enter or Escape anywhere on the page, go back to the start page.
void TfrmBackupResultTest::DoneEnterAndEscapeGoHome()
{
    QStringList events;
    FPage->SetOnBack([&events](QObject *, const QString &AEvent) { events << AEvent; });
    FPage->ShowResult({TRunOutcome::Succeeded, {QStringLiteral(" done")}}, QString(), true);
    FPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(FPage.get()));
    QTRY_COMPARE(QApplication::focusWidget(), FPage->findChild<QWidget *>(QStringLiteral("Memo1")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(FPage->findChild<QPushButton *>(QStringLiteral("btnDone")), Qt::LeftButton);
    QCOMPARE(events, (QStringList{QStringLiteral("HOME"), QStringLiteral("HOME"), QStringLiteral("HOME")}));
    FPage->SetOnBack({});
    FPage->hide();
}

// The real shell path: the file manager selects the file when one answers on the session bus,
// otherwise the folder is opened.
void TfrmBackupResultTest::ShowInFolderSelectsTheFileWhereTheDesktopCan()
{
    if (FBus.state() != QProcess::Running)
        QSKIP("dbus-daemon is not installed");
    const QString script = FFolder.path() + QStringLiteral("/shown/c.sql");
    QVERIFY(Backup(script, {QStringLiteral("one")}));
    FPage->SetResultTypeBackup();
    auto *button = FPage->findChild<QPushButton *>(QStringLiteral("btnShowInFolder"));
    TDesktopRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
    const QUrl folder = QUrl::fromLocalFile(FFolder.path() + QStringLiteral("/shown"));

    // No file manager on the bus: the folder.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(desktop.OpenedUrls, QList<QUrl>{folder});

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QVERIFY(
        bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &desktop, QDBusConnection::ExportAllSlots));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(desktop.ShownItems, QStringList{QUrl::fromLocalFile(script).toString()});
    QCOMPARE(desktop.OpenedUrls.size(), 1);

    // A file gone since the report: the folder again, the file manager is not asked about it.
    QVERIFY(QFile::remove(script));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(desktop.ShownItems.size(), 1);
    QCOMPARE(desktop.OpenedUrls, (QList<QUrl>{folder, folder}));

    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

VAULTRIX_UI_TEST_MAIN(TfrmBackupResultTest)
#include "ResultTest.moc"
