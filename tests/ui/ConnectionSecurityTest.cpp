/*
 * Drives the connection editor's TLS and SSH groups by keys and clicks. It runs against a private
 * TLS-only server built once in initTestCase, and in one test against a private sshd. Some tests
 * open the editor the way the main window's Add button does, keeping the window in FWindow. Others
 * build a standalone TfrmConfigEdit over the settings' profile list. TDialogAnswers records
 * message boxes and file dialogs, so a refused save or a question can be read back through Last()
 * or Texts(), and saved profiles are checked through GetAppSettings()->ConnectionInfoList().
 */
#include "ConnectionPagesSupport.h"
#include "DialogAnswers.h"
#include "SshServer.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigEdit.h"
#include "uConnectingPanel.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uSecurityGroups.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// The editor's security group: the profile's TLS mode and files, by keyboard, saved with the profile
// and used by Test connection against a server that takes logins only over TLS.
class ConnectionSecurityTest : public TConnectionPagesTest
{
    Q_OBJECT

  private:
    // Built once for the whole class, so every row of TestConnectionUsesTheTypedTls talks to the
    // same server, with the same address and TLS files.
    std::unique_ptr<TPrivateServer> FServer;

    // Reads the application-wide focus widget, so Tab goes where a user's key would; it must not
    // be null when Tab is sent.
    static QWidget *Focus() { return QApplication::focusWidget(); }
    static void Tab() { QTest::keyClick(Focus(), Qt::Key_Tab); }

    // The editor of a new profile, over the connection list of the window, as Add shows it.
    TfrmConfigEdit *OpenNewProfile()
    {
        // Assigning here drops any window an earlier test left, together with its editor.
        FWindow = std::make_unique<TfmMain>();
        FWindow->show();
        FWindow->activateWindow();
        // A window that never becomes active is only warned about; the focus checks that follow
        // would then fail instead.
        if (!QTest::qWaitForWindowActive(FWindow.get()))
            qWarning("the window did not become active");
        // Home's Backup button leads to the connection list page, whose Add button opens the
        // editor that ConfigEdit returns.
        QTest::mouseClick(FWindow->btnHome_BackupWhole, Qt::LeftButton);
        TfrBackupWhole *page = FWindow->BackupWhole();
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        return page->ConfigEdit();
    }

  private slots:
    // Whether the server started is checked per row in TestConnectionUsesTheTypedTls, so the tests
    // that need no server still run if it failed.
    void initTestCase() { FServer = std::make_unique<TPrivateServer>(true); }

    // Tab goes from the database name through the group in the order it is shown; a mode that needs
    // no file passes its boxes by. The saved profile holds what was chosen.
    void TheGroupIsReachedByKeysAndSaved()
    {
        TfrmConfigEdit *editor = OpenNewProfile();
        QVERIFY(editor->SecurityGroups->grpSQLDB_Security->isVisible());
        // A new profile starts in Preferred mode.
        QCOMPARE(editor->SecurityGroups->cbSQLDB_TlsMode->currentText(), QStringLiteral("Preferred"));
        QTest::keyClicks(editor->edtConfigName, QStringLiteral("managed"));
        // The database box is focused directly rather than by tabbing from the name, which would
        // pass other boxes first.
        editor->ceSQLDB_RemoteDBName->setFocus();
        QTest::keyClicks(Focus(), QStringLiteral("shop"));
        Tab();
        QCOMPARE(Focus(), editor->SecurityGroups->cbSQLDB_TlsMode);
        // Preferred uses no CA: Tab goes on to the client certificate.
        Tab();
        QCOMPARE(Focus(), editor->SecurityGroups->edtSQLDB_TlsCert);
        // Backtab returns to the mode box; two Down presses then select Verify CA, which lies two
        // places after Preferred in the list.
        QTest::keyClick(Focus(), Qt::Key_Backtab);
        QTest::keyClick(Focus(), Qt::Key_Down);
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(editor->SecurityGroups->cbSQLDB_TlsMode->currentText(), QStringLiteral("Verify CA"));
        // With Verify CA, the CA box and its button join the chain ahead of the certificate. The
        // chain ends at the SSH check box and Test connection because the tunnel's boxes are still
        // off.
        const QString chain[] = {"edtSQLDB_TlsCa",  "btnSQLDB_TlsCa",  "edtSQLDB_TlsCert", "btnSQLDB_TlsCert",
                                 "edtSQLDB_TlsKey", "btnSQLDB_TlsKey", "cbSQLDB_Ssh",      "btnSQLDB_TestConnect"};
        for (const QString &name : chain) {
            Tab();
            QCOMPARE(Focus()->objectName(), name);
        }

        // Verify CA without the CA file is refused on saving, and the CA box takes the keys.
        TDialogAnswers answers;
        // The recorder must exist before the click so that the refusal box is captured and can be
        // read back.
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QVERIFY2(answers.Last().Text.startsWith(QStringLiteral("TLS mode verify-ca checks the server's certificate "
                                                               "against a CA file")),
                 qPrintable(answers.Last().Text));
        QCOMPARE(Focus(), editor->SecurityGroups->edtSQLDB_TlsCa);
        // A count of 0 shows that the refused save stored nothing.
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        QTest::keyClicks(Focus(), QStringLiteral("/etc/ca.pem"));
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 1);
        const TTlsOptions saved = GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Tls();
        QCOMPARE(int(saved.Mode), int(TTlsMode::VerifyCa));
        QCOMPARE(saved.CaFile, QStringLiteral("/etc/ca.pem"));

        // Off sends no certificate: its boxes are off too.
        editor->SetConfigItemIndex(0);
        QCOMPARE(editor->SecurityGroups->edtSQLDB_TlsCa->text(), QStringLiteral("/etc/ca.pem"));
        // Passing int(TTlsMode::Off) as a combo index relies on the list order matching the enum's
        // values; the same holds at the other setCurrentIndex calls.
        editor->SecurityGroups->cbSQLDB_TlsMode->setCurrentIndex(int(TTlsMode::Off));
        for (QWidget *box : {static_cast<QWidget *>(editor->SecurityGroups->edtSQLDB_TlsCa),
                             static_cast<QWidget *>(editor->SecurityGroups->edtSQLDB_TlsCert),
                             static_cast<QWidget *>(editor->SecurityGroups->btnSQLDB_TlsKey)})
            QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));
        // Changing only the mode is enough to mark the editor modified.
        QVERIFY(editor->Modified());
    }

    // Each row gives a mode, a CA file name for the server's TlsFile, and the text expected. A
    // text starting with "Encryption: " marks a row that should connect.
    void TestConnectionUsesTheTypedTls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("says");
        QTest::newRow("preferred") << int(TTlsMode::Preferred) << QString()
                                   << "Encryption: TLS 1.3, TLS_AES_256_GCM_SHA384, certificate not verified";
        QTest::newRow("verify-ca") << int(TTlsMode::VerifyCa) << "ca.pem"
                                   << "Encryption: TLS 1.3, TLS_AES_256_GCM_SHA384, certificate verified (server "
                                      "name not checked)";
        // Only the fixed text up to the bracket is matched.
        QTest::newRow("wrong CA") << int(TTlsMode::VerifyCa) << "other-ca.pem"
                                  << "the server's certificate could not be verified with the CA file [";
        QTest::newRow("off") << int(TTlsMode::Off) << QString()
                             << "the server takes this login only over an encrypted connection (TLS)";
    }

    void TestConnectionUsesTheTypedTls()
    {
        QFETCH(int, mode);
        QFETCH(QString, ca);
        QFETCH(QString, says);
        // Fails every row with the server's own error text if it could not start.
        QVERIFY2(FServer->Error().isEmpty(), qPrintable(FServer->Error()));
        TDialogAnswers answers;
        // A standalone editor on an empty new profile, never shown; the fields are filled with
        // setText, not keys.
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(-1);
        const TTestServer &server = FServer->Address();
        editor.ceSQLDB_Hostname->setText(server.Host);
        editor.ceSQLDB_Port->setText(server.Port);
        editor.ceSQLDB_Login->setText(server.User);
        editor.edtSQLDB_Password->setText(server.Password);
        editor.SecurityGroups->cbSQLDB_TlsMode->setCurrentIndex(mode);
        // An empty CA name leaves the box blank; otherwise TlsFile gives the path of the server's
        // file with that name.
        if (!ca.isEmpty())
            editor.SecurityGroups->edtSQLDB_TlsCa->setText(FServer->TlsFile(ca));
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        // Test connection runs in the background; the busy panel clears when it ends, waited for
        // up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!editor.pnlConnecting->Busy(), 30000);
        // On success the details sit in the status label's tooltip; on failure they are in the
        // last message box.
        const bool connects = says.startsWith(QLatin1String("Encryption: "));
        QCOMPARE(editor.Label2->text(), connects ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
        const QString shown = connects ? editor.Label2->toolTip() : answers.Last().Text;
        QVERIFY2(shown.contains(says), qPrintable(shown));
    }

    // The SSH tunnel's boxes are off, and passed by Tab, until "Connect through SSH" is on; then Tab
    // goes through them as shown. The profile keeps the tunnel, and drops it with the box off.
    void TheSshGroupIsReachedByKeysAndSaved()
    {
        TfrmConfigEdit *editor = OpenNewProfile();
        QVERIFY(editor->SecurityGroups->grpSQLDB_Ssh->isVisible());
        QVERIFY(!editor->SecurityGroups->edtSQLDB_SshHost->isEnabled());
        QTest::keyClicks(editor->edtConfigName, QStringLiteral("far"));
        editor->ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        // Focus starts on the last TLS button, so one Tab must reach the SSH check box.
        editor->SecurityGroups->btnSQLDB_TlsKey->setFocus();
        Tab();
        QCOMPARE(Focus(), editor->SecurityGroups->cbSQLDB_Ssh);
        // Space toggles the focused check box, which turns on the tunnel's boxes.
        QTest::keyClick(Focus(), Qt::Key_Space);
        QVERIFY(editor->SecurityGroups->cbSQLDB_Ssh->isChecked());
        const QString chain[] = {"edtSQLDB_SshHost", "edtSQLDB_SshPort", "edtSQLDB_SshUser",
                                 "edtSQLDB_SshKey",  "btnSQLDB_SshKey",  "btnSQLDB_TestConnect"};
        for (const QString &name : chain) {
            Tab();
            QCOMPARE(Focus()->objectName(), name);
        }

        // The box on with no host is refused on saving, and the host box takes the keys.
        TDialogAnswers answers;
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QVERIFY2(answers.Last().Text.startsWith(QStringLiteral("SSH host is empty.")), qPrintable(answers.Last().Text));
        QCOMPARE(Focus(), editor->SecurityGroups->edtSQLDB_SshHost);
        QTest::keyClicks(Focus(), QStringLiteral("bastion.example"));
        editor->SecurityGroups->edtSQLDB_SshUser->setText(QStringLiteral("ops"));
        // Queues the path the next file dialog returns, so the key button fills its box without a
        // real dialog.
        answers.AnswerFileDialog(QStringLiteral("/home/ops/.ssh/id_db"));
        QTest::mouseClick(editor->SecurityGroups->btnSQLDB_SshKey, Qt::LeftButton);
        QCOMPARE(editor->SecurityGroups->edtSQLDB_SshKey->text(), QStringLiteral("/home/ops/.ssh/id_db"));
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 1);
        // Port is left at its default, so the equality also requires that the editor saved the
        // default port.
        TSshTunnelOptions expected;
        expected.Host = QStringLiteral("bastion.example");
        expected.User = QStringLiteral("ops");
        expected.KeyFile = QStringLiteral("/home/ops/.ssh/id_db");
        QVERIFY(GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Ssh() == expected);

        editor->SetConfigItemIndex(0);
        QVERIFY(editor->SecurityGroups->cbSQLDB_Ssh->isChecked() &&
                editor->SecurityGroups->edtSQLDB_SshKey->isEnabled());
        editor->SecurityGroups->cbSQLDB_Ssh->setChecked(false);
        QVERIFY(!editor->SecurityGroups->edtSQLDB_SshKey->isEnabled());
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        // Unticking the box and saving leaves the stored tunnel disabled.
        QVERIFY(!GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Ssh().Enabled());
    }

    // Test connection through a private sshd: a host key not yet known is shown with its fingerprint;
    // No leaves known_hosts alone, Yes writes it there and connects.
    void TestConnectionAsksForAnUnknownHostKey()
    {
        TSshServer sshd;
        // TSshServer gives a reason in Skip() when it cannot run sshd; the test is then skipped,
        // not failed.
        if (!sshd.Skip().isEmpty())
            QSKIP(qPrintable(QStringLiteral("sshd cannot run here: ") + sshd.Skip()));
        const TSshEnvironment environment(sshd);
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(-1);
        const TTestServer &server = TTestServer::Get();
        editor.ceSQLDB_Hostname->setText(QStringLiteral("127.0.0.1"));
        editor.ceSQLDB_Port->setText(server.Port);
        editor.ceSQLDB_Login->setText(server.User);
        editor.edtSQLDB_Password->setText(server.Password);
        const TSshTunnelOptions ssh = sshd.Options();
        editor.SecurityGroups->cbSQLDB_Ssh->setChecked(true);
        editor.SecurityGroups->edtSQLDB_SshHost->setText(ssh.Host);
        editor.SecurityGroups->edtSQLDB_SshPort->setText(ssh.Port);
        editor.SecurityGroups->edtSQLDB_SshUser->setText(ssh.User);
        editor.SecurityGroups->edtSQLDB_SshKey->setText(ssh.KeyFile);

        // No answer is queued, so the host-key question is left unanswered. Two messages are then
        // expected: the first carries the fingerprint, the last says the key is not known.
        TDialogAnswers answers;
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!editor.pnlConnecting->Busy(), 30000);
        QCOMPARE(answers.Messages().size(), 2);
        QVERIFY2(answers.Texts().at(0).contains(sshd.HostFingerprint()), qPrintable(answers.Texts().at(0)));
        QVERIFY2(answers.Last().Text.contains(QStringLiteral("host key is not known yet")),
                 qPrintable(answers.Last().Text));
        QCOMPARE(editor.Label2->text(), QStringLiteral("Disconnected"));
        // Declining leaves the sshd's known_hosts file uncreated.
        QVERIFY(!QFile::exists(sshd.KnownHosts()));

        // Clears the first attempt's messages and queues Yes for the host-key question of the
        // second.
        answers.Clear();
        answers.AnswerMessage(QMessageBox::Yes);
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(editor.Label2->text(), QStringLiteral("Connected"), 30000);
        // The tooltip ends with the tunnel's address, showing that the connection went through
        // SSH.
        QVERIFY2(editor.Label2->toolTip().endsWith(QStringLiteral(", through SSH ") + SshAddress(ssh)),
                 qPrintable(editor.Label2->toolTip()));
        QVERIFY(QFile::exists(sshd.KnownHosts()));
    }

    // With VAULTRIX_SCREENSHOT_DIR set, saves the editor as the window shows it (for looking at it).
    void Screenshot()
    {
        // Runs only when the folder variable is set; otherwise the test is skipped.
        const QString folder = qEnvironmentVariable("VAULTRIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("VAULTRIX_SCREENSHOT_DIR is not set");
        TfrmConfigEdit *editor = OpenNewProfile();
        editor->edtConfigName->setText(QStringLiteral("Managed database"));
        editor->ceSQLDB_Hostname->setText(QStringLiteral("db.example.com"));
        editor->ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        editor->SecurityGroups->cbSQLDB_TlsMode->setCurrentIndex(int(TTlsMode::VerifyCa));
        editor->SecurityGroups->edtSQLDB_TlsCa->setText(QStringLiteral("/home/ann/certs/ca.pem"));
        editor->SecurityGroups->cbSQLDB_Ssh->setChecked(true);
        editor->SecurityGroups->edtSQLDB_SshHost->setText(QStringLiteral("bastion.example.com"));
        editor->SecurityGroups->edtSQLDB_SshUser->setText(QStringLiteral("ann"));
        editor->SecurityGroups->cbSQLDB_TlsMode->setFocus();
        // Delivers pending posted events before grabbing, so the picture shows the latest values
        // and focus.
        QCoreApplication::sendPostedEvents();
        QVERIFY(FWindow->grab().save(folder + QStringLiteral("/connection-security.png")));
        // The boxes scroll to the one Tab reaches.
        editor->SecurityGroups->edtSQLDB_SshHost->setFocus();
        // From the host box, four Tabs pass port, user and key box to land on the key button.
        for (int i = 0; i < 4; ++i)
            Tab();
        QCOMPARE(Focus(), editor->SecurityGroups->btnSQLDB_SshKey);
        QCoreApplication::sendPostedEvents();
        QVERIFY(FWindow->grab().save(folder + QStringLiteral("/connection-ssh.png")));
        // The smallest window still shows the whole group and the Test connection row.
        FWindow->resize(FWindow->minimumSize());
        QCoreApplication::sendPostedEvents();
        QVERIFY(FWindow->grab().save(folder + QStringLiteral("/connection-security-small.png")));
    }
};

// Supplies the test executable's main for this class.
VAULTRIX_UI_TEST_MAIN(ConnectionSecurityTest)
#include "ConnectionSecurityTest.moc"
