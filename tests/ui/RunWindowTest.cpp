#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uProgress.h"
#include "uRunner.h"
#include "uVaultrix.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// The window while a run works on a big table or waits on a server that does not answer: it keeps
// turning its event loop (a probe timer on it reads the progress and clicks Cancel), shows where the
// run stands, and a Cancel ends the run before its work is done. How fast is bench/cancel's to time.
class TRunWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void CancelsMidTable();
    void CancelEndsARunThatWaitsOnALockedTable();
    void RestoreStaysLiveAndCancelsMidScript();
    void ResultShowsTheRunAndCopiesTheReport();

  private:
    QWidget *Find(const QString &AName) const;
    void Click(const QString &AName) const;
    void StartBackup(int AProfile, const QString &AFileName);
    // Clicks Cancel the way the test is run: xdotool on a real X server, else a synthetic click.
    void ClickCancel();
    QString ResultText() const;
    // Saves the screen with import(1) when VAULTRIX_SCREENSHOT_DIR names a folder (under Xvfb);
    // false when it does not.
    bool Screenshot(const QString &AName) const;

    QTemporaryDir FFolder;
    std::unique_ptr<TScratchDatabase> FBig;
    std::unique_ptr<TScratchDatabase> FSmall;
    std::unique_ptr<TScratchDatabase> FLocked;
    std::unique_ptr<TfmMain> FWindow;
};

void TRunWindowTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    QVERIFY(QDir(FFolder.path()).mkdir(QStringLiteral("settings")));
    InitAppSettings(FFolder.path() + QStringLiteral("/settings/"));

    FBig = std::make_unique<TScratchDatabase>(QStringLiteral("run_big"));
    FBig->Exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(40), note VARCHAR(60))"));
    FBig->Exec(QStringLiteral("INSERT INTO big SELECT seq, CONCAT('customer ', seq), REPEAT('x', 40) "
                              "FROM seq_1_to_1000000"));
    FBig->Exec(QStringLiteral("ANALYZE TABLE big"));
    FSmall = std::make_unique<TScratchDatabase>(QStringLiteral("run_small"));
    FSmall->Exec(QStringLiteral("CREATE TABLE one (id INT); INSERT INTO one VALUES (1), (2), (3)"));
    FLocked = std::make_unique<TScratchDatabase>(QStringLiteral("run_locked"));
    FLocked->Exec(QStringLiteral("CREATE TABLE held (id INT); INSERT INTO held VALUES (1)"));

    TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    profiles->Clear();
    profiles->Add(FBig->MakeProfile());
    profiles->Add(FSmall->MakeProfile());
    profiles->Add(FLocked->MakeProfile());
}

void TRunWindowTest::init()
{
    FWindow = std::make_unique<TfmMain>();
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TRunWindowTest::cleanup()
{
    FWindow.reset();
    FLocked->Exec(QStringLiteral("UNLOCK TABLES"));
}

void TRunWindowTest::cleanupTestCase()
{
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    FreeAppSettings();
}

QWidget *TRunWindowTest::Find(const QString &AName) const
{
    for (QWidget *widget : FWindow->findChildren<QWidget *>(AName))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

void TRunWindowTest::Click(const QString &AName) const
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

void TRunWindowTest::StartBackup(int AProfile, const QString &AFileName)
{
    if (FWindow->btnHome->isEnabled())
        Click(QStringLiteral("btnHome"));
    Click(QStringLiteral("btnHome_BackupWhole"));
    FWindow->BackupWhole()->ConfigListView()->setCurrentRow(AProfile);
    Click(QStringLiteral("btnNext"));
    Click(QStringLiteral("btnNext"));
    auto *path = qobject_cast<QLineEdit *>(Find(QStringLiteral("ceFileBackupPath")));
    QVERIFY(path);
    path->setText(AFileName);
    // Returns once the run and its result page are done.
    Click(QStringLiteral("btnStartBackup"));
}

void TRunWindowTest::ClickCancel()
{
    QWidget *cancel = Find(QStringLiteral("btnProgressCancel"));
    QVERIFY(cancel);
    if (qEnvironmentVariableIsEmpty("VAULTRIX_REAL_INPUT")) {
        QTest::mouseClick(cancel, Qt::LeftButton);
        return;
    }
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QPoint at = cancel->mapToGlobal(cancel->rect().center());
    // Detached: the press and the release reach the window through its own event loop, as a
    // user's click does.
    QVERIFY(QProcess::startDetached(QStringLiteral("xdotool"),
                                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                     QStringLiteral("click"), QStringLiteral("1")}));
}

QString TRunWindowTest::ResultText() const
{
    auto *memo = qobject_cast<QPlainTextEdit *>(Find(QStringLiteral("Memo1")));
    return memo ? memo->toPlainText() : QStringLiteral("<no result page>");
}

bool TRunWindowTest::Screenshot(const QString &AName) const
{
    const QString folder = qEnvironmentVariable("VAULTRIX_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    QCoreApplication::sendPostedEvents();
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), folder + QLatin1Char('/') + AName});
    return true;
}

void TRunWindowTest::CancelsMidTable()
{
    TDialogAnswers answers;
    const QString target = FFolder.path() + QStringLiteral("/big.sql");
    QFile old(target);
    bool cancelled = false;
    QStringList texts;
    // A window kept from its turns by a busy machine until the table has ended clicks too late to
    // cancel anything; that run is made again.
    int runs = 0;
    while (runs < 3) {
        ++runs;
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("the earlier backup");
        old.close();

        // A timer on the window's event loop clicks Cancel once the table's rows have been seen to
        // move a few times.
        cancelled = false;
        texts.clear();
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            auto *progress = FWindow->findChild<TfrmProgress *>();
            if (!progress || !progress->isVisible())
                return;
            const QString text =
                progress->lblProgressTable()->text() + QLatin1Char('|') + progress->lblProgressStats()->text();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
            if (!cancelled && texts.size() >= 6 && text.startsWith(QStringLiteral("Table big: "))) {
                Screenshot(QStringLiteral("progress-mid-table.png"));
                cancelled = true;
                ClickCancel();
            }
        });
        probe.start();
        // The earlier file is to be replaced: yes.
        answers.AnswerMessage(QMessageBox::Yes);
        StartBackup(0, target);
        probe.stop();
        if (GetVaultrix()->WasCanceled() || !cancelled)
            break;
        qWarning("the click came after the table had ended; the backup is made again");
    }

    QVERIFY2(cancelled, qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(GetVaultrix()->WasCanceled());
    QVERIFY2(ResultText().startsWith(QStringLiteral("Backup process was canceled by user\n")),
             qPrintable(ResultText()));
    // The run stopped inside the table: whatever the file rule keeps, no script holds its last row.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the earlier backup"));
    // The rows moved inside the one table, and the estimate was there.
    QVERIFY2(texts.filter(QStringLiteral("Table big: ")).size() >= 3, qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY2(texts.last().contains(QStringLiteral(" rows of about ")), qPrintable(texts.last()));
    QVERIFY2(texts.last().contains(QStringLiteral(",")), qPrintable(texts.last()));
    // Only the question before each run; nothing went wrong.
    QCOMPARE(answers.Messages().size(), runs);
}

// A second session holds the table, so the backup's statement waits; Cancel stops it on the server.
void TRunWindowTest::CancelEndsARunThatWaitsOnALockedTable()
{
    TDialogAnswers answers;
    TMySqlConnection watcher;
    watcher.Open(TestServerOptions());
    FLocked->Exec(QStringLiteral("LOCK TABLES held WRITE"));
    bool cancelled = false;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, this, [&] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        if (!progress || !progress->isVisible())
            return;
        // The window keeps its turns while the server holds the run.
        if (cancelled)
            return;
        TMySqlQuery query(&watcher);
        query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                  "STATE LIKE 'Waiting for table%' AND INFO NOT LIKE '%information_schema%'")
                       .arg(FLocked->Name()));
        if (query.AsString(0) == QLatin1String("0"))
            return;
        cancelled = true;
        ClickCancel();
    });
    probe.start();
    StartBackup(2, FFolder.path() + QStringLiteral("/held.sql"));
    probe.stop();
    FLocked->Exec(QStringLiteral("UNLOCK TABLES"));

    QVERIFY(cancelled);
    QVERIFY2(ResultText().startsWith(QStringLiteral("Backup process was canceled by user\n")),
             qPrintable(ResultText()));
    QVERIFY(answers.Messages().isEmpty());
}

// A script of many small statements: the window gets its turns by time, not by each line.
void TRunWindowTest::RestoreStaysLiveAndCancelsMidScript()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/many.sql");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE steps (id INT PRIMARY KEY);\n");
    for (int i = 1; i <= 300000; ++i)
        file.write(QByteArrayLiteral("INSERT INTO steps VALUES (") + QByteArray::number(i) + ");\n");
    file.close();

    bool cancelled = false;
    QStringList texts;
    QTimer probe;
    probe.setInterval(10);
    connect(&probe, &QTimer::timeout, this, [&] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        if (!progress || !progress->isVisible())
            return;
        const QString text = progress->lblProgressTable()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
        if (!cancelled && texts.size() >= 5) {
            cancelled = true;
            ClickCancel();
        }
    });
    if (FWindow->btnHome->isEnabled())
        Click(QStringLiteral("btnHome"));
    Click(QStringLiteral("btnHome_RestoreWhole"));
    FWindow->BackupWhole()->ConfigListView()->setCurrentRow(1);
    Click(QStringLiteral("btnNext"));
    auto *path = qobject_cast<QLineEdit *>(Find(QStringLiteral("ceFileRestoreName")));
    QVERIFY(path);
    path->setText(script);
    probe.start();
    // Run the script against the database: yes.
    answers.AnswerMessage(QMessageBox::Yes);
    Click(QStringLiteral("btnRestore"));
    probe.stop();

    QVERIFY2(cancelled, qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY2(ResultText().startsWith(QStringLiteral(" Restore process was canceled by user\n")),
             qPrintable(ResultText()));
    QVERIFY2(texts.last().startsWith(QStringLiteral("Table steps \u2013 ")), qPrintable(texts.last()));
    const int restored = FSmall->Rows(QStringLiteral("SELECT COUNT(*) FROM steps")).toInt();
    QVERIFY2(restored > 0 && restored < 300000, qPrintable(QString::number(restored)));
    FSmall->Exec(QStringLiteral("DROP TABLE steps"));
    // Only the question before the run; nothing went wrong.
    QCOMPARE(answers.Messages().size(), 1);
}

void TRunWindowTest::ResultShowsTheRunAndCopiesTheReport()
{
    TDialogAnswers answers;
    const QString logs = FFolder.path() + QStringLiteral("/logs");
    GetAppSettings()->SetEnableLog(true);
    GetAppSettings()->SetLogFolder(logs);
    StartBackup(1, FFolder.path() + QStringLiteral("/one.sql"));
    GetAppSettings()->SetEnableLog(false);

    auto *summary = qobject_cast<QLabel *>(Find(QStringLiteral("lblRunSummary")));
    QVERIFY(summary);
    const QStringList lines = summary->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral(" Duration: ")), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral(" Rows: 3"));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral(" Script written: 0.")), qPrintable(lines.at(2)));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral(" KB")), qPrintable(lines.at(2)));
    // The shared test server offers no TLS.
    QCOMPARE(lines.at(3), QStringLiteral(" Encryption: none: the server offers no TLS"));
    Screenshot(QStringLiteral("result.png"));

    Click(QStringLiteral("btnCopyReport"));
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.startsWith(QStringLiteral(" Backup was created to ")), qPrintable(copied));
    QVERIFY(copied.contains(QStringLiteral(" 1 tables were backuped.\n")));
    QVERIFY(copied.contains(QStringLiteral("\n Duration: ")));

    QFile log(logs + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) +
              QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString block = QString::fromUtf8(log.readAll());
    QVERIFY2(block.contains(QStringLiteral("Program: vaultrix\n")), qPrintable(block));
    QVERIFY(block.contains(QStringLiteral("  one: 3 rows\n")));
    QVERIFY(block.contains(QStringLiteral("Outcome: succeeded\n")));
    QVERIFY(block.contains(QStringLiteral("\nEncryption: none: the server offers no TLS\n")));
    QVERIFY(!block.contains(TTestServer::Get().Password));
    QVERIFY(answers.Messages().isEmpty());
}

VAULTRIX_UI_TEST_MAIN(TRunWindowTest)
#include "RunWindowTest.moc"
