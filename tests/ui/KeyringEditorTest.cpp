/*
 * Drives the connection editor and the connection list through a real main window to check how the
 * keyring check box stores, moves and removes a profile's password, and what the editor shows when
 * no session bus can be reached. Each test builds a new window with OpenActiveList and clicks
 * through to the list page. TypeKeyringProfile fills and saves a profile using the keyboard. The
 * results are read back from three places: the shared test keyring's Lookup, the profile list in
 * the app settings, and the bytes of the connections file on disk. The keyring tests skip when the
 * shared keyring reports an error.
 */
#include "ConnectionPagesSupport.h"
#include "DialogAnswers.h"
#include "TestKeyring.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigEdit.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uKeyringBox.h"
#include "uMain.h"
#include "uPasswordStore.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// The editor's "Remember password in the keyring" box and the list page, on a keyring of the test's own
// (gnome-keyring on a bus of its own), and without one.
class KeyringEditorTest : public TConnectionPagesTest
{
    Q_OBJECT

  private:
    // Keys are sent to whatever widget holds keyboard focus, as a user's keys would be, so the tab
    // order itself is under test.
    static QWidget *Focus() { return QApplication::focusWidget(); }
    // One keyring for every test of the class; the tests that need it skip when its Error() is not
    // empty.
    static const TTestKeyring &Keyring() { return TTestKeyring::Shared(); }
    static TConnectionInfoList *Profiles() { return GetAppSettings()->ConnectionInfoList(); }

    // Assigning FWindow destroys any window left by an earlier test, so each test starts on the
    // home page; the Backup button then leads to the connection list page that is returned.
    TfrBackupWhole *OpenActiveList()
    {
        FWindow = std::make_unique<TfmMain>();
        FWindow->show();
        FWindow->activateWindow();
        // Tab and Space only reach widgets of an active window, so activation is waited for; a
        // failure only warns and does not end the test.
        if (!QTest::qWaitForWindowActive(FWindow.get()))
            qWarning("the window did not become active");
        QTest::mouseClick(FWindow->btnHome_BackupWhole, Qt::LeftButton);
        return FWindow->BackupWhole();
    }

    // Types a profile into AEditor with the box ticked by keyboard (Tab from the password, Space), and saves.
    static void TypeKeyringProfile(TfrmConfigEdit *AEditor, const QString &AName, const QString &APassword)
    {
        AEditor->edtConfigName->setText(AName);
        AEditor->ceSQLDB_Hostname->setText(QStringLiteral("db.example"));
        AEditor->ceSQLDB_Login->setText(QStringLiteral("ann"));
        AEditor->ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        AEditor->edtSQLDB_Password->setFocus();
        // keyClicks types one character at a time into the field, so the editor sees user edits
        // and not only a setText.
        QTest::keyClicks(AEditor->edtSQLDB_Password, APassword);
        // Tab from the password must land on the keyring box; if the tab order changes, the
        // QCOMPARE fails here.
        QTest::keyClick(Focus(), Qt::Key_Tab);
        QCOMPARE(Focus(), AEditor->KeyringBox->cbSQLDB_Keyring);
        QTest::keyClick(Focus(), Qt::Key_Space);
        QVERIFY(AEditor->KeyringBox->cbSQLDB_Keyring->isChecked());
        QTest::mouseClick(AEditor->btnConfig_Save, Qt::LeftButton);
    }

    // Reads the connections file as it is on disk, or an empty array if it cannot be opened, so
    // the tests can check what is written in clear.
    QByteArray ProfilesFile() const
    {
        QFile file(GetAppSettings()->ConnectionsFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private slots:
    // Runs first, before the shared keyring puts its bus into the environment.
    void WithoutAKeyringTheBoxIsOffAndSaidOnce()
    {
        // Both values are saved so they can be put back at the end. With both unset, the process
        // has no session bus address for the editor to use.
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString note = QStringLiteral("The password is kept in settings.cnf, which only you can read, because "
                                            "there is no desktop session bus (D-Bus).");
        TfrBackupWhole *page = OpenActiveList();
        TfrmConfigEdit *editor = nullptr;
        // Opens the add editor twice. The first editor is cancelled; the second stays open for the
        // Tab check below.
        for (int visit = 0; visit < 2; ++visit) {
            QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
            editor = page->ConfigEdit();
            QVERIFY(!editor->KeyringBox->cbSQLDB_Keyring->isEnabled());
            QVERIFY(!editor->KeyringBox->cbSQLDB_Keyring->isChecked());
            QCOMPARE(editor->KeyringBox->cbSQLDB_Keyring->toolTip(), note);
            // Said in the editor the first time only; the box keeps it as its tip.
            QCOMPARE(editor->KeyringBox->lblSQLDB_KeyringNote->isVisible(), visit == 0);
            if (visit == 0)
                QCOMPARE(editor->KeyringBox->lblSQLDB_KeyringNote->text(), note);
            if (visit == 0)
                QTest::mouseClick(editor->btnConfig_Cancel, Qt::LeftButton);
        }
        // Tab passes the box by.
        editor->edtSQLDB_Password->setFocus();
        // The disabled box takes no focus, so Tab from the password goes straight to the database
        // name.
        QTest::keyClick(Focus(), Qt::Key_Tab);
        QCOMPARE(Focus(), editor->ceSQLDB_RemoteDBName);
        // Only variables that had a value are put back, so the shared keyring and later tests see
        // the environment as it was.
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime);
    }

    // Saved with the box: the password is in the keyring, not in settings.cnf; the editor shows it
    // again; a rename moves the entry, clearing the box takes it back into the file.
    void TheBoxKeepsThePasswordInTheKeyringAndFollowsTheProfile()
    {
        if (!Keyring().Error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no keyring for the test: ") + Keyring().Error()));
        // Made before the window so every message box in the test is answered and recorded; an
        // empty Texts() means no message was shown.
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenActiveList();
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        QVERIFY(editor->KeyringBox->cbSQLDB_Keyring->isEnabled());
        QVERIFY(editor->KeyringBox->lblSQLDB_KeyringNote->isHidden());
        TypeKeyringProfile(editor, QStringLiteral("kept"), QStringLiteral("pw-kept"));
        QCOMPARE(answers.Texts(), QStringList{});
        QCOMPARE(Profiles()->Count(), 1);
        TConnectionInfoItem *profile = Profiles()->Items(0);
        // The list's profile keeps only the flag and an empty password; the password itself is
        // under the keyring key.
        QVERIFY(profile->SQL_PasswordInKeyring());
        QCOMPARE(profile->SQL_Passw(), QString());
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3306/kept")), QStringLiteral("pw-kept"));
        // The file must not hold the password, and it must hold the flag written as the string
        // "true".
        QVERIFY(!ProfilesFile().contains("pw-kept"));
        QVERIFY(ProfilesFile().contains("\"SQL Password In Keyring\":\"true\""));

        // Edit opens the same editor object, which reads the password back from the keyring;
        // loading it must not count as a change.
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        QVERIFY(editor->KeyringBox->cbSQLDB_Keyring->isChecked());
        QCOMPARE(editor->edtSQLDB_Password->text(), QStringLiteral("pw-kept"));
        QVERIFY(!editor->Modified());
        editor->edtConfigName->setText(QStringLiteral("renamed"));
        editor->ceSQLDB_Port->setText(QStringLiteral("3307"));
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{});
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3306/kept")), std::nullopt);
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3307/renamed")), QStringLiteral("pw-kept"));

        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        // Unticking and saving takes the entry out of the keyring and puts the password back into
        // the profile and the file.
        editor->KeyringBox->cbSQLDB_Keyring->setChecked(false);
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3307/renamed")), std::nullopt);
        // profile was taken after the first save and is read again here, so saving an edit is
        // expected to update the same list item.
        QVERIFY(!profile->SQL_PasswordInKeyring());
        QCOMPARE(profile->SQL_Passw(), QStringLiteral("pw-kept"));
        QVERIFY(ProfilesFile().contains("\"SQL Passw\":\"pw-kept\""));
    }

    // Deleting the profile on the list deletes its entry.
    void DeletingTheProfileDeletesItsEntry()
    {
        if (!Keyring().Error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no keyring for the test: ") + Keyring().Error()));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenActiveList();
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TypeKeyringProfile(page->ConfigEdit(), QStringLiteral("doomed"), QStringLiteral("pw-doomed"));
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3306/doomed")), QStringLiteral("pw-doomed"));
        // The delete confirmation is answered Yes in advance; its text is checked below.
        answers.AnswerMessage(QMessageBox::Yes);
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        QCOMPARE(Profiles()->Count(), 0);
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Delete the connection [doomed]?")});
        QCOMPARE(Keyring().Lookup(QStringLiteral("ann@db.example:3306/doomed")), std::nullopt);
    }

    // Next reads the password from the keyring and connects to the real server with it; an entry that
    // is gone is said in words and nothing connects.
    void NextConnectsWithTheKeyringsPassword()
    {
        if (!Keyring().Error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no keyring for the test: ") + Keyring().Error()));
        // A scratch database on the test server gives a profile that really connects. Its password
        // is moved into the keyring under KeyringKey before the profile joins the list, so the
        // keyring holds the only copy.
        TScratchDatabase database(QStringLiteral("keyring_next"));
        std::unique_ptr<TConnectionInfoItem> made = database.MakeProfile();
        made->SetConnectionName(QStringLiteral("from keyring"));
        made->SetSQL_PasswordInKeyring(true);
        QVERIFY(Keyring().Store(KeyringKey(*made), made->SQL_Passw()));
        made->SetSQL_Passw(QString());
        // Add takes ownership of the profile; the returned pointer is used to inspect the list's
        // item.
        TConnectionInfoItem *profile = Profiles()->Add(std::move(made));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenActiveList();
        QStringList events;
        // Records every event the page sends back; TABLELIST is the only one expected after a
        // successful connect.
        page->SetOnBack([&events](QObject *, const QString &AEvent) { events << AEvent; });
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        // Connecting takes time, so QTRY_COMPARE polls until the event arrives.
        QTRY_COMPARE(events, QStringList{QStringLiteral("TABLELIST")});
        QCOMPARE(answers.Texts(), QStringList{});
        QVERIFY(GetConnectionWorker()->Connection()->Connected());
        QCOMPARE(profile->SQL_Passw(), QString()); // the list's profile never holds it

        // The entry is removed and the connection closed, so that the next Next press must fail on
        // the missing key.
        QVERIFY(Keyring().Clear(KeyringKey(*profile)));
        GetConnectionWorker()->Connection()->Close();
        events.clear();
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        // Checked at once, without waiting: the missing entry must be reported before any
        // connection starts.
        QCOMPARE(events, QStringList{});
        QVERIFY(!page->Connecting());
        QCOMPARE(answers.Texts().size(), 1);
        QVERIFY2(
            answers.Last().Text.contains(
                QStringLiteral(
                    "The password for profile \"from keyring\" is kept in the keyring under \"%1\", but the keyring "
                    "holds no such entry.")
                    .arg(KeyringKey(*profile))),
            qPrintable(answers.Last().Text));

        // The editor says so too, and the box stays on so that typing the password stores it anew.
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        QVERIFY(editor->KeyringBox->cbSQLDB_Keyring->isChecked());
        QCOMPARE(editor->edtSQLDB_Password->text(), QString());
        QCOMPARE(editor->KeyringBox->lblSQLDB_KeyringNote->text(),
                 QStringLiteral("The password was kept in the keyring, but the keyring holds no such entry. Type it "
                                "again."));
    }

    // With VAULTRIX_SCREENSHOT_DIR set, saves the editor with the box and with the note (for looking at it).
    void Screenshot()
    {
        // Without the variable, this test only skips.
        const QString folder = qEnvironmentVariable("VAULTRIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("VAULTRIX_SCREENSHOT_DIR is not set");
        TfrBackupWhole *page = OpenActiveList();
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        editor->edtConfigName->setText(QStringLiteral("Shop"));
        editor->ceSQLDB_Hostname->setText(QStringLiteral("db.example.com"));
        editor->ceSQLDB_Login->setText(QStringLiteral("ann"));
        editor->edtSQLDB_Password->setText(QStringLiteral("secret"));
        editor->ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        // Focus on the box so that its focus frame appears in the picture.
        editor->KeyringBox->cbSQLDB_Keyring->setFocus();
        // Delivers pending layout and paint events, so the grab shows the texts just set.
        QCoreApplication::sendPostedEvents();
        QVERIFY(FWindow->grab().save(folder + QStringLiteral("/keyring-box.png")));
        // The note and the disabled box are set by hand, so the no-bus look can be pictured
        // without unsetting the bus.
        editor->KeyringBox->lblSQLDB_KeyringNote->setText(QStringLiteral(
            "The password is kept in settings.cnf, which only you can read, because there is no desktop session bus "
            "(D-Bus)."));
        editor->KeyringBox->lblSQLDB_KeyringNote->show();
        editor->KeyringBox->cbSQLDB_Keyring->setEnabled(false);
        // At the minimum size the picture shows whether the note still fits.
        FWindow->resize(FWindow->minimumSize());
        QCoreApplication::sendPostedEvents();
        QVERIFY(FWindow->grab().save(folder + QStringLiteral("/keyring-note-small.png")));
    }
};

VAULTRIX_UI_TEST_MAIN(KeyringEditorTest)
#include "KeyringEditorTest.moc"
