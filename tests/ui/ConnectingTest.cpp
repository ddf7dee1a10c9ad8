#include "ConnectionPagesSupport.h"
#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uConfigEdit.h"
#include "uConnectingPanel.h"
#include "uConnectionWorker.h"
#include "uRunLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

// Connecting in the background from the list and the editor.
class ConnectingTest : public TConnectionPagesTest
{
    Q_OBJECT

  private slots:
    // Next on the list and Test connection in the editor connect on a thread of their own: the page
    // says where it connects, a second click starts nothing, and Cancel, Escape or leaving the page
    // drop the attempt at once without a word, leaving nothing connected.
    void ConnectingShowsWhereAndCancelStopsAtOnce_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<QString>("how");
        QTest::newRow("next, cancel") << false << "cancel";
        QTest::newRow("next, escape") << false << "escape";
        QTest::newRow("next, back") << false << "back";
        QTest::newRow("test, cancel") << true << "cancel";
        QTest::newRow("test, escape") << true << "escape";
    }

    void ConnectingShowsWhereAndCancelStopsAtOnce()
    {
        QFETCH(bool, editor);
        QFETCH(QString, how);
        TSilentPort silent;
        GetConnectionWorker()->Connection()->Close();
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("silent"));
        profile->SetSQL_HostName(QStringLiteral("127.0.0.1"));
        profile->SetSQL_Port(silent.Port());
        profile->SetSQL_DBName(QStringLiteral("shop"));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        if (editor)
            QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TRaised raised;
        page->SetOnBack(raised.Recorder());
        QWidget *keys = page;
        QPushButton *start = page->btnNext;
        TConnectingPanel *panel = page->pnlConnecting;
        if (editor) {
            keys = page->ConfigEdit();
            start = page->ConfigEdit()->btnSQLDB_TestConnect;
            panel = page->ConfigEdit()->pnlConnecting;
        }
        QVERIFY(!panel->isVisible());
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(panel->Busy());
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->lblConnecting->text(),
                 QStringLiteral("Connecting to 127.0.0.1:%1%2").arg(silent.Port(), QChar(0x2026)));
        QVERIFY(!start->isEnabled());
        // Offscreen the window is never active, so the focus is read as the window keeps it.
        QCOMPARE(FWindow->focusWidget(), panel->btnConnectCancel);
        // The window turns meanwhile: a queued call runs while the connect still waits.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(panel->Busy());
        QTest::mouseClick(start, Qt::LeftButton); // off: nothing happens

        if (how == QLatin1String("cancel"))
            QTest::mouseClick(panel->btnConnectCancel, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(FWindow->focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(page->btnBack, Qt::LeftButton);
        QVERIFY(!panel->Busy());
        QVERIFY(!panel->isVisible());
        QVERIFY(start->isEnabled());
        QVERIFY(answers.Messages().isEmpty());
        QCOMPARE(raised.Events, how == QLatin1String("back") ? QStringList{QStringLiteral("HOME")} : QStringList{});
        QVERIFY(!GetConnectionWorker()->Connection()->Connected());
        // Escape only dropped the attempt: the page is still there.
        if (how != QLatin1String("back"))
            QVERIFY(keys->isVisible());
    }

    // Each failure names the server and port, says what to check, and keeps the client's own text.
    void FailuresNameTheServerAndSayWhatToCheck_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("refused") << "port"
                                 << "the connection was refused. Is the server running, and is the port right?";
        QTest::newRow("unknown host") << "host"
                                      << "no host of that name was found. Check the spelling of the server address.";
        QTest::newRow("access denied") << "password"
                                       << "access denied. Check the user name (login) and the password.";
        QTest::newRow("no such database") << "database"
                                          << "there is no database";
    }

    void FailuresNameTheServerAndSayWhatToCheck()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        TScratchDatabase database(QStringLiteral("pages_failure_words"));
        std::unique_ptr<TConnectionInfoItem> profile = database.MakeProfile();
        std::unique_ptr<TSilentPort> closed;
        if (fault == QLatin1String("port")) {
            closed = std::make_unique<TSilentPort>(false); // bound, not listening: refused
            profile->SetSQL_Port(closed->Port());
        } else if (fault == QLatin1String("host")) {
            profile->SetSQL_HostName(QStringLiteral("no-such-host.invalid"));
        } else if (fault == QLatin1String("password")) {
            profile->SetSQL_Passw(profile->SQL_Passw() + QLatin1String("-wrong"));
        } else {
            profile->SetSQL_DBName(database.Name() + QLatin1String("_missing"));
        }
        const QString server = ServerAddress(profile->ConnectOptions());
        GetAppSettings()->ConnectionInfoList()->Add(std::move(profile));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QTRY_COMPARE(answers.Messages().size(), 1);
        const QString text = answers.Last().Text;
        const QString head = ConnectFailed + QStringLiteral("Could not connect to ") + server + QStringLiteral(": ");
        QVERIFY2(text.startsWith(head + words), qPrintable(text));
        // The client's own text follows in brackets.
        QVERIFY2(text.endsWith(QLatin1Char(')')) && text.indexOf(QLatin1String(" ("), head.size()) > 0,
                 qPrintable(text));
        QCOMPARE(GetConnectionWorker()->Connection()->Connected(), false);
        QVERIFY(page->btnNext->isEnabled());
    }
};

VAULTRIX_UI_TEST_MAIN(ConnectingTest)
#include "ConnectingTest.moc"
