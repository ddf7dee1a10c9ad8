/*
 * Tests the connection profile editor against the app's profile list: which names it refuses, what
 * Back and Save write into a profile, what Cancel and Escape keep, how Test connection uses the
 * typed values, the picture chooser and the port check. Most tests build a TfrmConfigEdit on
 * GetAppSettings()->ConnectionInfoList(), choose a profile with SetConfigItemIndex (-1 for a new
 * one), type into its boxes and click, while some reach the editor through the list page from
 * OpenList. Profiles must be in the list before the index is set, since setting it loads the boxes
 * from the profile. TDialogAnswers records each message box and file dialog and gives them
 * prepared answers, and TRaised records what the editor raises on leaving. The tests that really
 * connect use a TScratchDatabase on the test server.
 */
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

// The profile editor: the names it takes, what it saves and when it asks first.
class ConnectionEditorTest : public TConnectionPagesTest
{
    Q_OBJECT

  private slots:
    void RefusedNames_data()
    {
        // The warning for a name that holds a character that would break a line or a column.
        const QString controlWarning = QStringLiteral("The profile name holds a line break, a tab or another control "
                                                      "character. Please type the name without it.");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << "" << EmptyNameWarning;
        QTest::newRow("spaces") << "   " << EmptyNameWarning;
        // Tabs and line breaks are control characters too, yet a name of only whitespace must get
        // the empty-name warning, so the blank check has to come before the control-character
        // check.
        QTest::newRow("tabs and line breaks") << "\t \r\n" << EmptyNameWarning;
        // Each would make rows of its own in vaultrix-cli's list.
        QTest::newRow("line feed") << "a\nb" << controlWarning;
        QTest::newRow("tab") << "a\tb" << controlWarning;
        QTest::newRow("escape") << "a\x1B[2Jb" << controlWarning;
        // Not an ASCII control character, but it is refused all the same.
        QTest::newRow("line separator") << "a\u2028b" << controlWarning;
    }

    // Each name is tried on a new profile (index -1) and on the existing "kept" (index 0), so
    // adding and editing refuse alike.
    void RefusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, warning);
        AddProfile(QStringLiteral("kept"));
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        for (int index : {-1, 0}) {
            // Cleared on each pass, so Texts holds only this pass's single warning.
            answers.Clear();
            editor.SetConfigItemIndex(index);
            editor.edtConfigName->setText(name);
            // The box keeps the name as typed, control characters included: the refusal comes only
            // on leaving.
            QCOMPARE(editor.edtConfigName->text(), name);
            QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
            QCOMPARE(answers.Texts(), QStringList{warning});
            QVERIFY(answers.Last().Type == TMsgDlgType::mtWarning);
        }
        // The editor never left, and neither a new profile was added nor "kept" renamed.
        QVERIFY(raised.Events.isEmpty());
        QCOMPARE(ProfileNames(), QStringList{QStringLiteral("kept")});
    }

    // With "other" already in the list, 1 is the index just past the end and 99 is far beyond it;
    // each must append rather than fail or overwrite.
    void NewProfileIsAppendedAsTyped_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("minus one") << -1;
        QTest::newRow("at the end") << 1;
        QTest::newRow("far beyond") << 99;
    }

    // A new profile is saved with exactly what was typed: the leading space of " same" is kept,
    // the description keeps its line break, the FTP fields stay empty and the default picture is
    // stored.
    void NewProfileIsAppendedAsTyped()
    {
        QFETCH(int, index);
        // Another profile of the same name would be refused.
        AddProfile(QStringLiteral("other"));
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        editor.SetConfigItemIndex(index);
        // A new profile starts with the default picture and passive mode off.
        QCOMPARE(editor.Picture(), DefaultPicture());
        QVERIFY(!editor.cbFTP_PassiveMode->isChecked());
        editor.edtConfigName->setText(QStringLiteral(" same"));
        editor.mmConfigDesc->setPlainText(QStringLiteral("two\nlines"));
        editor.ceSQLDB_Hostname->setText(QStringLiteral("db.example"));
        editor.ceSQLDB_Port->setText(QStringLiteral("3307"));
        editor.ceSQLDB_Login->setText(QStringLiteral("me"));
        editor.edtSQLDB_Password->setText(QStringLiteral("pw"));
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);

        // Back raises "Save config" once, with the editor itself as sender.
        QCOMPARE(raised.Events, QStringList{QStringLiteral("Save config")});
        QCOMPARE(raised.Senders, QList<QObject *>{&editor});
        QCOMPARE(ProfileNames(), (QStringList{QStringLiteral("other"), QStringLiteral(" same")}));
        // The new profile comes after "other", at index 1, whatever index the editor was given.
        const TConnectionInfoItem *saved = GetAppSettings()->ConnectionInfoList()->Items(1);
        QCOMPARE(saved->ConnectionDescription(), QStringLiteral("two\nlines"));
        QCOMPARE(saved->SQL_HostName(), QStringLiteral("db.example"));
        QCOMPARE(saved->SQL_Port(), QStringLiteral("3307"));
        QCOMPARE(saved->SQL_Login(), QStringLiteral("me"));
        QCOMPARE(saved->SQL_Passw(), QStringLiteral("pw"));
        QCOMPARE(saved->SQL_DBName(), QStringLiteral("shop"));
        QCOMPARE(saved->FTP_HostName(), QString());
        QCOMPARE(saved->FTP_DBName(), QString());
        QVERIFY(!saved->FTP_PassiveMode());
        QCOMPARE(saved->Image(), DefaultPicture());
    }

    // An existing profile with FTP fields opens on the SQL tab, yet the FTP boxes are loaded, and
    // a save driven from the SQL side must leave those fields as they were.
    void SavingAnExistingProfileKeepsItsFTPFields()
    {
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("old"));
        profile->SetSQL_HostName(QStringLiteral("h"));
        profile->SetSQL_DBName(QStringLiteral("shop"));
        profile->SetFTP_HostName(QStringLiteral("ftp.example"));
        profile->SetFTP_Port(QStringLiteral("21"));
        profile->SetFTP_Login(QStringLiteral("ftpuser"));
        profile->SetFTP_Passw(QStringLiteral("ftppw"));
        profile->SetFTP_DBName(QStringLiteral("/backups"));
        profile->SetFTP_PassiveMode(true);
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(0);
        QCOMPARE(editor.ceFTP_Hostname->text(), QStringLiteral("ftp.example"));
        QVERIFY(editor.cbFTP_PassiveMode->isChecked());
        // The FTP tab is not the one shown; its boxes are still read and written.
        QCOMPARE(editor.tcConfigEdit->currentWidget(), editor.tiSQLDB);
        editor.edtConfigName->setText(QStringLiteral("new name"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);

        QCOMPARE(ProfileNames(), QStringList{QStringLiteral("new name")});
        // Renaming the profile saves the name and writes no other field away.
        QCOMPARE(profile->SQL_HostName(), QStringLiteral("h"));
        QCOMPARE(profile->FTP_HostName(), QStringLiteral("ftp.example"));
        QCOMPARE(profile->FTP_Port(), QStringLiteral("21"));
        QCOMPARE(profile->FTP_Login(), QStringLiteral("ftpuser"));
        QCOMPARE(profile->FTP_Passw(), QStringLiteral("ftppw"));
        QCOMPARE(profile->FTP_DBName(), QStringLiteral("/backups"));
        QVERIFY(profile->FTP_PassiveMode());
        // The default picture is only shown: a profile without one stays without one.
        QVERIFY(!editor.imgConfigImage->pixmap().isNull());
        // The pixmap shown above is the default picture; it is not copied into the profile on
        // saving.
        QVERIFY(profile->Image().isNull());

        // The hidden boxes write back what they hold.
        editor.cbFTP_PassiveMode->setChecked(false);
        editor.ceFTP_Port->setText(QStringLiteral("2121"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QVERIFY(!profile->FTP_PassiveMode());
        // The port box here is the FTP one, whose value is written back as typed.
        QCOMPARE(profile->FTP_Port(), QStringLiteral("2121"));
    }

    // Cancel raises "Cancel" and leaves the profile as it was, while the box keeps the typed text
    // until SetConfigItemIndex loads the profile again.
    void CancelKeepsTheProfileAndTheTypedText()
    {
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("stored"));
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        editor.SetConfigItemIndex(0);
        editor.edtConfigName->setText(QStringLiteral("typed"));
        QTest::mouseClick(editor.btnConfig_Cancel, Qt::LeftButton);
        QCOMPARE(raised.Events, QStringList{QStringLiteral("Cancel")});
        QCOMPARE(profile->ConnectionName(), QStringLiteral("stored"));
        QCOMPARE(editor.edtConfigName->text(), QStringLiteral("typed"));
        editor.SetConfigItemIndex(0);
        QCOMPARE(editor.edtConfigName->text(), QStringLiteral("stored"));
    }

    // Rows for Test connection: an empty suffix and port keep the scratch profile's own values,
    // which reach the server; a wrong password or a port that is no number must fail.
    void TestConnectionUsesTheTypedValues_data()
    {
        QTest::addColumn<QString>("passwordSuffix");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right password") << ""
                                        << "" << true;
        QTest::newRow("wrong password") << "-wrong"
                                        << "" << false;
        // A letter o in place of a digit.
        QTest::newRow("port that is no number") << ""
                                                << "33o6" << false;
    }

    // Test connection must use the boxes as they stand, not the stored profile, and report by one
    // message box and the status label.
    void TestConnectionUsesTheTypedValues()
    {
        QFETCH(QString, passwordSuffix);
        QFETCH(QString, port);
        QFETCH(bool, connects);
        TScratchDatabase database(QStringLiteral("pages_test_connect"));
        GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        // The status before any test of the connection.
        QCOMPARE(editor.Label2->text(), QStringLiteral("Push the button ->"));
        editor.SetConfigItemIndex(0);
        // The password box starts with the profile's own password, so the suffix turns it wrong.
        editor.edtSQLDB_Password->setText(editor.edtSQLDB_Password->text() + passwordSuffix);
        if (!port.isEmpty())
            editor.ceSQLDB_Port->setText(port);
        QString statusDuringBox;
        // Records the status while the box is shown, proving it was set to Connected before the
        // message appeared.
        answers.SetOnMessage([&](const TShownMessage &) { statusDuringBox = editor.Label2->text(); });
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);

        // The connect runs in the background, so the message is waited for rather than read at
        // once.
        QTRY_COMPARE(answers.Messages().size(), 1);
        if (connects) {
            QCOMPARE(answers.Last().Text, QStringLiteral("Connected successful"));
            QVERIFY(answers.Last().Type == TMsgDlgType::mtInformation);
            QCOMPARE(editor.Label2->text(), QStringLiteral("Connected"));
            QCOMPARE(statusDuringBox, QStringLiteral("Connected"));
        } else {
            QVERIFY(answers.Last().Type == TMsgDlgType::mtError);
            const QString prefix = QStringLiteral("Failed to establish connection.\r\n\r\n");
            QVERIFY2(answers.Last().Text.startsWith(prefix), qPrintable(answers.Last().Text));
            // Something must follow the fixed prefix: the reason the connect failed.
            QVERIFY(answers.Last().Text.size() > prefix.size());
            QCOMPARE(editor.Label2->text(), QStringLiteral("Disconnected"));
        }
        // Nothing typed is saved by a test, and the wizard's own connection is not touched.
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Passw(), database.MakeProfile()->SQL_Passw());
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), nullptr);
    }

    // The status label belongs to the last test, not to the profile: choosing another profile
    // keeps it until the next test replaces it.
    void StatusStaysUntilTheNextTest()
    {
        TScratchDatabase database(QStringLiteral("pages_status"));
        GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        AddProfile(QStringLiteral("unreachable"));
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(0);
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        QTRY_COMPARE(editor.Label2->text(), QStringLiteral("Connected"));
        // Profile 1, "unreachable", is chosen, and the status still says Connected.
        editor.SetConfigItemIndex(1);
        QCOMPARE(editor.Label2->text(), QStringLiteral("Connected"));
        editor.ceSQLDB_Hostname->setText(QStringLiteral("127.0.0.1"));
        // A port where the test expects no server, so this test fails and turns the status to
        // Disconnected.
        editor.ceSQLDB_Port->setText(QStringLiteral("1"));
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        QTRY_COMPARE(editor.Label2->text(), QStringLiteral("Disconnected"));
    }

    // Clicking the picture opens a file dialog; a cancelled dialog keeps the picture, a good file
    // replaces it, a file that is no picture gives an error and keeps the last good one.
    void ChoosingAPicture()
    {
        QTemporaryDir dir;
        const QString goodFile = dir.path() + QLatin1String("/blue.png");
        // 12 by 6, so a loaded picture can be told from the default one by its size.
        QImage blue(12, 6, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(goodFile));
        // A file with a picture's extension but text inside, so it fails only on loading.
        const QString badFile = dir.path() + QLatin1String("/broken.png");
        QFile broken(badFile);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();

        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(-1);

        // An empty answer stands for the user cancelling the dialog.
        answers.AnswerFileDialog(QString()); // cancelled
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        QCOMPARE(answers.FileDialogs().size(), 1);
        QCOMPARE(answers.FileDialogs().constFirst().Kind, TFileDialogRequest::fdOpen);
        // The filter is passed in the form the dialog call takes: a caption, then the patterns
        // after the bar.
        QCOMPARE(answers.FileDialogs().constFirst().Filter, QStringLiteral("image|*.jpg; *.png; *.ico; *.bmp; *.tif"));
        QCOMPARE(editor.Picture(), DefaultPicture());

        answers.AnswerFileDialog(goodFile);
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        QCOMPARE(editor.Picture().size(), QSize(12, 6));
        QVERIFY(answers.Messages().isEmpty());

        answers.AnswerFileDialog(badFile);
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        // The error names the file that failed.
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Loading bitmap failed (%1).").arg(badFile)});
        QVERIFY(answers.Last().Type == TMsgDlgType::mtError);
        // The failed load left the blue picture in place.
        QCOMPARE(editor.Picture().size(), QSize(12, 6));

        // The profile gets the picture only on saving.
        editor.edtConfigName->setText(QStringLiteral("pictured"));
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        // The saved profile holds the blue picture, not the default one.
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->Image().pixelColor(0, 0), QColor(Qt::blue));
    }

    // ---- the editor saves, and asks before dropping what was typed ----

    // Adding, changing and deleting each reach settings.cnf at once, read back while the program runs.
    void EveryChangeOfAProfileIsWrittenAtOnce()
    {
        // Every change must reach the settings file on disk at once, not only when the program
        // ends.
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // Reads the file into a fresh TAppSettings, so it sees only what was written; each profile
        // reads as name/port, as "shop/3307".
        const auto onDisk = [this] {
            TAppSettings other(FSettingsDir->path());
            QStringList names;
            for (int i = 0; i < other.ConnectionInfoList()->Count(); ++i)
                names << other.ConnectionInfoList()->Items(i)->ConnectionName() + QLatin1Char('/') +
                             other.ConnectionInfoList()->Items(i)->SQL_Port();
            return names;
        };
        // Added, saved by Enter in a box.
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        // Typed key by key, so the editor sees the boxes changed as a user would change them.
        QTest::keyClicks(editor->edtConfigName, QStringLiteral("shop"));
        QTest::keyClicks(editor->ceSQLDB_Port, QStringLiteral("3307"));
        QTest::keyClicks(editor->ceSQLDB_RemoteDBName, QStringLiteral("shop"));
        // Enter in a box saves and closes the editor, back to the list.
        QTest::keyClick(editor->ceSQLDB_RemoteDBName, Qt::Key_Return);
        QVERIFY(!editor->isVisible());
        QCOMPARE(onDisk(), QStringList{QStringLiteral("shop/3307")});
        // Changed, saved by the Save button.
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        // The Save button is shown only when editing; it saves without leaving.
        QVERIFY(editor->btnConfig_Save->isVisible());
        editor->edtConfigName->setText(QStringLiteral("orders"));
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(onDisk(), QStringList{QStringLiteral("orders/3307")});
        // Deleted.
        answers.AnswerMessage(QMessageBox::Yes);
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        QCOMPARE(onDisk(), QStringList{});
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Delete the connection [orders]?")});
    }

    // The port box takes digits only; what it holds is saved only when it is a port from 1 to 65535.
    void PortTakesOnlyAPort_data()
    {
        // typed is what the keys type, shown what the box then holds, saved whether Save adds the
        // profile.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a port") << "3307"
                                << "3307" << true;
        // Each letter is dropped as typed, leaving the digits in order.
        QTest::newRow("letters dropped") << "33a0x7"
                                         << "3307" << true;
        QTest::newRow("sign dropped") << "-5"
                                      << "5" << true;
        // An empty port is saved as empty and means the default port, as the refusal text says.
        QTest::newRow("empty is the default") << ""
                                              << "" << true;
        // Zero and 65536 are made of digits and stay in the box; only Save refuses them.
        QTest::newRow("zero") << "0"
                              << "0" << false;
        QTest::newRow("the largest") << "65535"
                                     << "65535" << true;
        QTest::newRow("too large") << "65536"
                                   << "65536" << false;
    }

    // Keys go through the box's filter, then Save either adds the profile with the shown port or
    // warns and adds nothing.
    void PortTakesOnlyAPort()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, saved);
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        editor.SetConfigItemIndex(-1);
        editor.edtConfigName->setText(QStringLiteral("p"));
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        QTest::keyClicks(editor.ceSQLDB_Port, typed);
        QCOMPARE(editor.ceSQLDB_Port->text(), shown);
        QTest::mouseClick(editor.btnConfig_Save, Qt::LeftButton);
        if (saved) {
            QVERIFY(answers.Messages().isEmpty());
            QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Port(), shown);
        } else {
            QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Port is not valid.\r\nPlease specify a port from 1 "
                                                                 "to 65535, or leave it empty for 3306.")});
            // The editor did not leave on a refused port.
            QVERIFY(raised.Events.isEmpty());
            QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        }
    }

    // Escape leaves the editor at once when nothing was typed; with changes it asks, and Enter keeps them.
    void EscapeAsksOnlyWithChanges_data()
    {
        // NoButton means no answer is queued: no box must appear.
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("nothing typed") << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("changed, No") << true << int(QMessageBox::No) << false;
        QTest::newRow("changed, Yes") << true << int(QMessageBox::Yes) << true;
    }

    // The editor is reached through the list page, so leaving can be seen as the page coming back.
    void EscapeAsksOnlyWithChanges()
    {
        QFETCH(bool, change);
        QFETCH(int, answer);
        QFETCH(bool, leaves);
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("stored"));
        TDialogAnswers answers;
        if (answer != QMessageBox::NoButton)
            answers.AnswerMessage(static_cast<QMessageBox::StandardButton>(answer));
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        if (change)
            QTest::keyClicks(editor->ceSQLDB_Login, QStringLiteral("x"));
        QTest::keyClick(editor->ceSQLDB_Login, Qt::Key_Escape);
        if (change) {
            QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Discard the changes to this profile?")});
            // No is the default button, so Enter in the box keeps the changes.
            QCOMPARE(answers.Last().Default, QMessageBox::No);
        } else {
            QVERIFY(answers.Messages().isEmpty());
        }
        // Leaving hides the editor and shows the list page again.
        QCOMPARE(editor->isVisible(), !leaves);
        QCOMPARE(page->isVisible(), leaves);
        // The typed letter stays in the box whether the editor left or not.
        QCOMPARE(editor->ceSQLDB_Login->text(), change ? QStringLiteral("x") : QString());
        // Escape never saves: even after Yes the stored login is still empty.
        QCOMPARE(profile->SQL_Login(), QString());
    }
};

VAULTRIX_UI_TEST_MAIN(ConnectionEditorTest)
#include "ConnectionEditorTest.moc"
