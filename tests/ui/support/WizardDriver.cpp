/*
 * Drives the main window through the backup and restore wizard against the test server.
 * initTestCase builds three scratch databases and one profile for each, once per run. init and
 * cleanup give each test a new, exposed window. Click presses the visible widget of a name, then
 * waits until background connecting and any run are over, so StartWizard and RunBackupTo can chain
 * clicks safely. ActDuringRun hooks the runner's step signal to act once in the middle of a run.
 */
#include "WizardDriver.h"

#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uProgress.h"
#include "uRunner.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

QStringList CreatedTables(const QString &AFileName)
{
    QFile file(AFileName);
    // A missing file gives a one-entry placeholder list, so a comparison fails and shows it rather
    // than matching an empty expectation.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList names;
    // MultilineOption lets ^ match at every line start, and the pattern is static so it is
    // compiled once. For example, a line "CREATE TABLE `orders` (" adds "orders".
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
    // The host and the port string are joined with a colon, for example "localhost" and "3306"
    // give "localhost:3306".
    return server.Host + QLatin1Char(':') + server.Port;
}

void WriteScript(const QString &AFileName, const QByteArray &AText)
{
    QFile file(AFileName);
    // QVERIFY returns only from this helper, so the calling test carries on after a failed open.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AText);
}

void TWizardTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    // The settings subfolder is made first, then passed with a trailing slash.
    QVERIFY(QDir(FFolder.path()).mkdir(QStringLiteral("settings")));
    InitAppSettings(FFolder.path() + QStringLiteral("/settings/"));

    FSource = std::make_unique<TScratchDatabase>(QStringLiteral("e2e_source"));
    FSource->Exec(QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40), note TEXT)"));
    // The rows hold a NULL, an embedded quote, backslash escapes and non-ASCII text, orders refers
    // to customers by a foreign key, and tags has binary and empty VARBINARY values, so the dump
    // has values that need escaping.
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
    // The target already has a customers table with other columns, so a restore there meets an
    // existing table of that name.
    FTarget->Exec(QStringLiteral("CREATE TABLE customers (stale INT)"));

    FMany = std::make_unique<TScratchDatabase>(QStringLiteral("e2e_many"));
    // The %1 padding gives names t00 to t44, so sorting them by name keeps numeric order; i = 7
    // makes t07 holding the value 7.
    for (int i = 0; i < 45; ++i)
        FMany->Exec(
            QStringLiteral("CREATE TABLE t%1 (id INT); INSERT INTO t%1 VALUES (%1)").arg(i, 2, 10, QLatin1Char('0')));

    TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    // Clearing first leaves the source, target and many profiles at indexes 0, 1 and 2 of the
    // settings list.
    profiles->Clear();
    profiles->Add(FSource->MakeProfile());
    profiles->Add(FTarget->MakeProfile());
    profiles->Add(FMany->MakeProfile());
}

void TWizardTest::init()
{
    FWindow = std::make_unique<TfmMain>();
    FWindow->show();
    // Waits until the window is really on screen, so clicks and grabs reach it.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TWizardTest::cleanup()
{
    // Drops ActDuringRun's hook before the window whose runner it listens to is destroyed.
    QObject::disconnect(FRunAction);
    FWindow.reset();
}

void TWizardTest::cleanupTestCase()
{
    // The worker's connection is closed and its profile cleared before FreeAppSettings, so the
    // worker keeps no pointer into the profiles that are released.
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    FreeAppSettings();
}

void TWizardTest::Click(const QString &AName) const
{
    QWidget *widget = Find(AName);
    // Find returns only a visible widget, so a hidden page's button of the same name gives this
    // failure.
    QVERIFY2(widget, qPrintable(QStringLiteral("no visible ") + AName));
    QTest::mouseClick(widget, Qt::LeftButton);
    // Next on the connection list connects in the background; the next page comes when it is done.
    if (FWindow->BackupWhole())
        QTRY_VERIFY(!FWindow->BackupWhole()->Connecting());
    // A run goes on its own thread; the result page comes with its end.
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Runner()->Running(), 120000);
}

void TWizardTest::StartWizard(bool ARestore, int AProfile)
{
    // Home is clicked only while enabled, so a start from the home page skips it.
    if (FWindow->btnHome->isEnabled())
        Click(QStringLiteral("btnHome"));
    Click(ARestore ? QStringLiteral("btnHome_RestoreWhole") : QStringLiteral("btnHome_BackupWhole"));
    QVERIFY(FWindow->BackupWhole()->isVisible());
    // The row is selected before Next, which connects with that profile; Click waits until
    // connecting ends.
    FWindow->BackupWhole()->ConfigListView()->setCurrentRow(AProfile);
    Click(QStringLiteral("btnNext"));
}

void TWizardTest::RunBackupTo(const QString &AFileName, bool AIncludeRoutines)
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

QStringList TWizardTest::ResultLines() const
{
    auto *memo = Find<QPlainTextEdit>(QStringLiteral("Memo1"));
    // Split on newlines gives one entry per line; with no result page, a placeholder makes
    // comparisons fail with a visible reason.
    return memo ? memo->toPlainText().split(QLatin1Char('\n')) : QStringList{QStringLiteral("<no result page>")};
}

void TWizardTest::Snapshot(const QString &AName) const
{
    const QString folder = qEnvironmentVariable("VAULTRIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QCoreApplication::sendPostedEvents(); // pending layouts, as the screen would show them
    FWindow->grab().save(folder + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

bool TWizardTest::ResultButtonsShown() const
{
    // True only when both result buttons are visible at once.
    return Find(QStringLiteral("btnOpenFile")) && Find(QStringLiteral("btnShowInFolder"));
}

void TWizardTest::ActDuringRun(int AStep, std::function<void()> AAction)
{
    // Reset so FActedAt stays -1 unless the action runs, and tests can read whether it ran and at
    // which step.
    FActedAt = -1;
    // The run's steps reach the window one at a time while the engine waits for them: an action
    // taken there comes before the next step.
    QObject::disconnect(FRunAction);
    FRunAction = connect(FWindow->Runner(), &TRunner::stepReached, this, [this, AStep, AAction] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        // For example, with AStep 3 and a maximum of 10, progress values 1 and 2 are skipped and 3
        // acts. If the run jumps straight to 10, it never acts and FActedAt stays -1.
        if (FActedAt >= 0 || !progress || !progress->isVisible() || progress->ProgressValue() < AStep ||
            progress->ProgressValue() == progress->ProgressMax())
            return;
        // Set before AAction runs, so a step signal that arrives inside AAction's own event loop
        // cannot run it a second time.
        FActedAt = AStep;
        AAction();
    });
}
