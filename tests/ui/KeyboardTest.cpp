#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigEdit.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uProgress.h"
#include "uRestorer.h"
#include "uRunner.h"
#include "uTableList.h"
#include "uVaultrix.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

// The window driven by the keyboard alone: every key goes to the control that has the focus, as a
// user's keys do, against the test server. With VAULTRIX_REAL_INPUT set (tests/ui/run-under-xvfb)
// the keys are real X key presses from xdotool.
class TKeyboardTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void AWholeBackupAndRestoreByKeys();
    void EscapeGoesBackPageByPage();
    void EscapeDuringARunAsksAndCancels();
    void TheEditorByKeys();
    void FocusFollowsTheVisualOrder();

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    QWidget *Focus() const { return QApplication::focusWidget(); }
    QString FocusName() const { return Focus() ? Focus()->objectName() : QStringLiteral("<no focus>"); }
    void WaitForConnect();
    void Press(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier);
    // Replaces the text of the focused box with AText, as select-all and typing do.
    void Type(const QString &AText);
    QStringList ResultLines() const;
    // Runs xdotool with AArguments and waits until the window has handled the key it sent.
    void RealKeys(const QStringList &AArguments);

    QTemporaryDir FFolder;
    std::unique_ptr<TScratchDatabase> FSource;
    std::unique_ptr<TScratchDatabase> FTarget;
    std::unique_ptr<TScratchDatabase> FMany;
    std::unique_ptr<TfmMain> FWindow;
    std::unique_ptr<QTimer> FRunTimer;
    const bool FRealInput = !qEnvironmentVariableIsEmpty("VAULTRIX_REAL_INPUT");
    int FKeyReleases = 0;
};

bool TKeyboardTest::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Counted at the widget that has the focus and at each parent it goes on to.
    if (AEvent->type() == QEvent::KeyRelease && AWatched->isWidgetType())
        ++FKeyReleases;
    return QObject::eventFilter(AWatched, AEvent);
}

void TKeyboardTest::RealKeys(const QStringList &AArguments)
{
    const int before = FKeyReleases;
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), AArguments), 0);
    QTRY_VERIFY_WITH_TIMEOUT(FKeyReleases > before, 10000);
}

void TKeyboardTest::initTestCase()
{
    QVERIFY(FFolder.isValid());
    InitAppSettings(FFolder.path() + QStringLiteral("/settings/"));
    FSource = std::make_unique<TScratchDatabase>(QStringLiteral("keys_source"));
    FSource->Exec(QStringLiteral("CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40))"));
    FSource->Exec(QStringLiteral("INSERT INTO customers VALUES (1, 'Ann'), (2, 'Zoë')"));
    FSource->Exec(QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, total DECIMAL(10,2))"));
    FSource->Exec(QStringLiteral("INSERT INTO orders VALUES (10, 9.99)"));
    FSource->Exec(QStringLiteral("CREATE TABLE scratch (x INT)"));
    FSource->Exec(QStringLiteral("CREATE VIEW big_orders AS SELECT id FROM orders WHERE total > 5"));
    FTarget = std::make_unique<TScratchDatabase>(QStringLiteral("keys_target"));
    FMany = std::make_unique<TScratchDatabase>(QStringLiteral("keys_many"));
    for (int i = 0; i < 30; ++i)
        FMany->Exec(QStringLiteral("CREATE TABLE t%1 (id INT); INSERT INTO t%1 VALUES (%1)").arg(i));

    TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    profiles->Clear();
    profiles->Add(FSource->MakeProfile())->SetConnectionName(QStringLiteral("source"));
    profiles->Add(FTarget->MakeProfile())->SetConnectionName(QStringLiteral("target"));
    profiles->Add(FMany->MakeProfile())->SetConnectionName(QStringLiteral("many"));
}

void TKeyboardTest::init()
{
    FWindow = std::make_unique<TfmMain>();
    FWindow->show();
    FWindow->activateWindow();
    FKeyReleases = 0;
    if (FRealInput) {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
        // No window manager under Xvfb: the window takes the X focus itself.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                               QString::number(FWindow->winId())}),
                 0);
        qApp->installEventFilter(this);
    }
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
}

void TKeyboardTest::cleanup()
{
    qApp->removeEventFilter(this);
    FRunTimer.reset();
    FWindow.reset();
}

void TKeyboardTest::cleanupTestCase()
{
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    FreeAppSettings();
}

void TKeyboardTest::Press(int AKey, Qt::KeyboardModifiers AModifiers)
{
    QWidget *focus = Focus();
    QVERIFY2(focus, "nothing has the focus");
    if (!FRealInput) {
        QTest::keyClick(focus, static_cast<Qt::Key>(AKey), AModifiers);
        WaitForConnect();
        return;
    }
    static const QHash<int, QString> names = {
        {Qt::Key_Tab, QStringLiteral("Tab")},       {Qt::Key_Backtab, QStringLiteral("shift+Tab")},
        {Qt::Key_Return, QStringLiteral("Return")}, {Qt::Key_Space, QStringLiteral("space")},
        {Qt::Key_Escape, QStringLiteral("Escape")}, {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Home, QStringLiteral("Home")},     {Qt::Key_A, QStringLiteral("a")}};
    QString name = names.value(AKey);
    QVERIFY2(!name.isEmpty(), "a key this test does not know by its X name");
    if (AModifiers.testFlag(Qt::AltModifier))
        name.prepend(QStringLiteral("alt+"));
    if (AModifiers.testFlag(Qt::ControlModifier))
        name.prepend(QStringLiteral("ctrl+"));
    RealKeys({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name});
    WaitForConnect();
}

// Enter on the connection list connects in the background; the next page comes when it is done.
void TKeyboardTest::WaitForConnect()
{
    if (FWindow->BackupWhole())
        QTRY_VERIFY(!FWindow->BackupWhole()->Connecting());
    // A run goes on its own thread; the result page comes with its end.
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Runner()->Running(), 120000);
}

void TKeyboardTest::Type(const QString &AText)
{
    Press(Qt::Key_A, Qt::ControlModifier);
    auto *box = qobject_cast<QLineEdit *>(Focus());
    QVERIFY2(box, qPrintable(FocusName()));
    if (!FRealInput) {
        QTest::keyClicks(box, AText);
        return;
    }
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), AText}),
             0);
    QTRY_COMPARE(box->text(), AText);
}

QStringList TKeyboardTest::ResultLines() const
{
    auto *memo = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    return memo && memo->isVisible() ? memo->toPlainText().split(QLatin1Char('\n'))
                                     : QStringList{QStringLiteral("<no result page>")};
}

void TKeyboardTest::AWholeBackupAndRestoreByKeys()
{
    TDialogAnswers answers;
    const QString script = FFolder.path() + QStringLiteral("/by keys.sql");

    // Home: the two buttons are in the Tab chain; Space presses Backup.
    QCOMPARE(FocusName(), QStringLiteral("btnHome_BackupWhole"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("btnHome_RestoreWhole"));
    Press(Qt::Key_Backtab);
    QCOMPARE(FocusName(), QStringLiteral("btnHome_BackupWhole"));
    Press(Qt::Key_Space);

    // Connection list: the list has the focus with the first profile; Enter is Next.
    QCOMPARE(Focus(), FWindow->BackupWhole()->ConfigListView());
    Press(Qt::Key_Return);

    // Tables: the list has the focus on its first row; Down walks the rows; Space unticks one.
    auto *tables = FWindow->findChild<TfrmTableList *>();
    QVERIFY(tables && tables->isVisible());
    QCOMPARE(tables->TableCount(), 4);
    QCOMPARE(FocusName(), QStringLiteral("tvTables"));
    QCOMPARE(tables->SelectionText(), QStringLiteral("4 of 4 selected"));
    for (int i = 0; i < 3; ++i)
        Press(Qt::Key_Down);
    QCOMPARE(qobject_cast<QTreeView *>(Focus())->currentIndex().data().toString(), QStringLiteral("scratch"));
    Press(Qt::Key_Space);
    QCOMPARE(tables->SelectionText(), QStringLiteral("3 of 4 selected"));
    Press(Qt::Key_Return); // from the list: the page's Next

    // Backup file: the path box has the focus; Enter presses Start backup, and the run goes.
    QCOMPARE(FocusName(), QStringLiteral("ceFileBackupPath"));
    Type(script);
    Press(Qt::Key_Return);
    QVERIFY2(answers.Messages().isEmpty(), qPrintable(answers.Texts().join(QLatin1Char('\n'))));
    QCOMPARE(ResultLines().value(1), QStringLiteral(" 3 tables were backuped."));
    QFile written(script);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY(text.contains("CREATE TABLE `customers`"));
    QVERIFY(!text.contains("CREATE TABLE `scratch`"));

    // Result: the report has the focus, Tab reaches the buttons; Enter on Show in folder opens it.
    QCOMPARE(FocusName(), QStringLiteral("Memo1"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("btnCopyReport"));
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("btnShowInFolder"));
    Press(Qt::Key_Return);
    QCOMPARE(answers.ShellTargets().size(), 1);

    // Alt+Home: the home page, with Backup focused again.
    Press(Qt::Key_Home, Qt::AltModifier);
    QTRY_COMPARE(FWindow->TabControl1->currentWidget(), FWindow->tiHome);
    QCOMPARE(FocusName(), QStringLiteral("btnHome_BackupWhole"));

    // The restore: Tab to Restore, Enter; Down picks the second profile; Enter is Next.
    Press(Qt::Key_Tab);
    Press(Qt::Key_Return);
    QVERIFY(FWindow->RestoreMode());
    QCOMPARE(Focus(), FWindow->BackupWhole()->ConfigListView());
    Press(Qt::Key_Down);
    QCOMPARE(FWindow->BackupWhole()->ConfigListView()->SelectedIndex(), 1);
    Press(Qt::Key_Return);
    QCOMPARE(FocusName(), QStringLiteral("ceFileRestoreName"));
    Type(script);
    answers.AnswerMessage(QMessageBox::Yes);
    // The second run too puts the focus on Cancel, so that Escape and Enter reach the run.
    QString focusDuringRun;
    FRunTimer = std::make_unique<QTimer>();
    FRunTimer->setInterval(0);
    connect(FRunTimer.get(), &QTimer::timeout, this, [&] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        if (focusDuringRun.isEmpty() && progress && progress->isVisible())
            focusDuringRun = FocusName();
    });
    FRunTimer->start();
    Press(Qt::Key_Return);
    FRunTimer->stop();
    QCOMPARE(focusDuringRun, QStringLiteral("btnProgressCancel"));
    QCOMPARE(answers.Messages().size(), 1);
    QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Run [") + script));
    QCOMPARE(ResultLines(), QStringList{QStringLiteral(" Database was restored successfully.")});
    QCOMPARE(FTarget->Rows(QStringLiteral("SHOW TABLES")), QStringLiteral("big_orders\ncustomers\norders"));
    QCOMPARE(FTarget->Rows(QStringLiteral("SELECT name FROM customers ORDER BY id")), QStringLiteral("Ann\nZoë"));
}

// Escape is Back on each page of the wizard, down to the home page.
void TKeyboardTest::EscapeGoesBackPageByPage()
{
    Press(Qt::Key_Space);
    Press(Qt::Key_Return);
    QCOMPARE(FocusName(), QStringLiteral("tvTables"));
    Press(Qt::Key_Return);
    QCOMPARE(FocusName(), QStringLiteral("ceFileBackupPath"));
    Press(Qt::Key_Escape);
    QCOMPARE(FocusName(), QStringLiteral("tvTables"));
    Press(Qt::Key_Escape);
    QCOMPARE(Focus(), FWindow->BackupWhole()->ConfigListView());
    Press(Qt::Key_Escape);
    QCOMPARE(FWindow->TabControl1->currentWidget(), FWindow->tiHome);
    QCOMPARE(FocusName(), QStringLiteral("btnHome_BackupWhole"));

    // The restore file page goes back to the list the same way.
    Press(Qt::Key_Tab);
    Press(Qt::Key_Space);
    Press(Qt::Key_Return);
    QCOMPARE(FocusName(), QStringLiteral("ceFileRestoreName"));
    Press(Qt::Key_Escape);
    QCOMPARE(Focus(), FWindow->BackupWhole()->ConfigListView());
}

// During a run Escape asks whether to stop it; No goes on, Yes cancels.
void TKeyboardTest::EscapeDuringARunAsksAndCancels()
{
    TDialogAnswers answers;
    Press(Qt::Key_Space);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    Press(Qt::Key_Return);
    Type(FFolder.path() + QStringLiteral("/stopped.sql"));

    answers.AnswerMessage(QMessageBox::No);
    answers.AnswerMessage(QMessageBox::Yes);
    int escapes = 0;
    // A zero timer fires whenever the run lets the window turn, that is inside its steps.
    FRunTimer = std::make_unique<QTimer>();
    FRunTimer->setInterval(0);
    connect(FRunTimer.get(), &QTimer::timeout, this, [&] {
        auto *progress = FWindow->findChild<TfrmProgress *>();
        if (!progress || !progress->isVisible() || progress->ProgressValue() < 2 + escapes * 3)
            return;
        if (QApplication::focusWidget() != progress->btnProgressCancel())
            return;
        ++escapes;
        QTest::keyClick(progress->btnProgressCancel(), Qt::Key_Escape);
        if (escapes == 2)
            FRunTimer->stop();
    });
    FRunTimer->start();
    Press(Qt::Key_Return);

    QCOMPARE(escapes, 2);
    const QString question = QStringLiteral("A backup is running. Stop it? The backup will not be finished.");
    QCOMPARE(answers.Texts(), (QStringList{question, question}));
    QCOMPARE(answers.Last().Default, QMessageBox::No);
    QVERIFY(GetVaultrix()->WasCanceled());
    QCOMPARE(ResultLines().value(0), QStringLiteral("Backup process was canceled by user"));
}

// The editor opens with the name box focused, Tab leaves the description, a name in use and a
// missing database are refused, and Escape leaves without saving once the user agrees.
void TKeyboardTest::TheEditorByKeys()
{
    TDialogAnswers answers;
    Press(Qt::Key_Space);
    TfrBackupWhole *page = FWindow->BackupWhole();
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("btnWhole_AddConfig"));
    Press(Qt::Key_Space);
    TfrmConfigEdit *editor = page->ConfigEdit();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(Focus(), editor->edtConfigName);
    QVERIFY(editor->Label2->text().isEmpty());
    QTest::keyClicks(Focus(), QStringLiteral(" Source "));
    Press(Qt::Key_Tab);
    QCOMPARE(Focus(), editor->mmConfigDesc);
    QTest::keyClicks(Focus(), QStringLiteral("copy"));
    Press(Qt::Key_Tab);
    QCOMPARE(Focus(), editor->ceSQLDB_Hostname);
    QCOMPARE(editor->mmConfigDesc->toPlainText(), QStringLiteral("copy"));

    // Back to the Save button in the editor's bar: Shift+Tab past the description, name, picture and Cancel.
    for (int i = 0; i < 5; ++i)
        Press(Qt::Key_Backtab);
    QCOMPARE(Focus(), editor->btnConfig_Save);
    Press(Qt::Key_Space);
    QCOMPARE(answers.Texts(), QStringList{QStringLiteral("A profile named \"source\" already exists (names that "
                                                         "differ only in upper and lower case or in spaces at either "
                                                         "end are the same name). Please choose another name.")});
    QCOMPARE(Focus(), editor->edtConfigName);
    Type(QStringLiteral("copy of source"));
    for (int i = 0; i < 3; ++i)
        Press(Qt::Key_Backtab);
    Press(Qt::Key_Return);
    QCOMPARE(answers.Texts().value(1),
             QStringLiteral("Database name is empty.\r\nPlease specify the database to back up or restore."));
    QCOMPARE(Focus(), editor->ceSQLDB_RemoteDBName);
    QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 3);

    // What was typed is dropped only when the question is answered Yes.
    answers.AnswerMessage(QMessageBox::Yes);
    Press(Qt::Key_Escape);
    QCOMPARE(answers.Texts().value(2), QStringLiteral("Discard the changes to this profile?"));
    QVERIFY(!editor->isVisible());
    QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 3);
    QCOMPARE(Focus(), page->ConfigListView());

    // Delete by keys: the question names the profile and Enter would answer No.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QStringLiteral("btnWhole_DeleteConfig"));
    Press(Qt::Key_Return);
    QCOMPARE(answers.Last().Text, QStringLiteral("Delete the connection [many]?"));
    QCOMPARE(answers.Last().Default, QMessageBox::No);
    QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 3);
}

// The Tab chain of each page follows what the eye sees from the top, Back and Next last; the first
// control to take the keys is the page's list or path box.
void TKeyboardTest::FocusFollowsTheVisualOrder()
{
    auto chain = [this](int ACount) {
        QStringList names;
        for (int i = 0; i < ACount; ++i) {
            names << FocusName();
            if (i + 1 < ACount)
                Press(Qt::Key_Tab);
        }
        return names;
    };
    Press(Qt::Key_Space);
    QCOMPARE(chain(7), (QStringList{"FConfigListView", "btnWhole_AddConfig", "btnWhole_EditConfig",
                                    "btnWhole_DeleteConfig", "btnBack", "btnNext", "FConfigListView"}));
    Press(Qt::Key_Return);
    QCOMPARE(chain(8), (QStringList{"tvTables", "btnTablesList_SelectAll", "btnTablesList_Clear",
                                    "btnTablesList_Invert", "btnBack", "btnNext", "edTableFilter", "tvTables"}));
    Press(Qt::Key_Return);
    QCOMPARE(chain(7), (QStringList{"ceFileBackupPath", "btnOpenBackupFile", "cbIncludeRoutines", "cbVerifyBackup",
                                    "btnBack", "btnStartBackup", "ceFileBackupPath"}));
    auto *start = qobject_cast<QPushButton *>(FWindow->findChild<QWidget *>(QStringLiteral("btnStartBackup")));
    QVERIFY(start->isDefault());
}

VAULTRIX_UI_TEST_MAIN(TKeyboardTest)
#include "KeyboardTest.moc"
