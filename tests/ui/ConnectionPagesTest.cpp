/*
 * Qt Test cases for the connection pages of the main window: the profile list that Backup and
 * Restore open, the profile editor, connecting in the background, and writing profiles to disk. An
 * anonymous namespace holds the exact texts the boxes must show, helpers that add and read
 * profiles in the global settings, a loopback socket that never answers, and a recorder of page
 * events. init gives every test a new temporary settings folder and loads the settings from it.
 * cleanup destroys the window first, then clears the profile held by the global connection worker,
 * then frees the settings. TDialogAnswers records the message boxes and file dialogs that the code
 * asks for and returns the answers scripted before the click.
 */
#include "DialogAnswers.h"
#include "TestServer.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigEdit.h"
#include "uConfigListView.h"
#include "uConnectingPanel.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uRunLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// These texts are compared in full, so every "\r\n" break and every word must match what the
// application shows.
const QString EmptyListWarning = QStringLiteral("Connection list is empty.\r\nPlease add connection.");
const QString NoSelectionWarning = QStringLiteral("Connection is not selected.\r\nPlease select connection.");
const QString ConnectFailed = QStringLiteral("Failed to establish connection.\r\n\r\nError: ");
const QString EmptyNameWarning = QStringLiteral("Connection name is empty.\r\nPlease specify connection name.");

// AName is the stored profile's spelling, not the typed text. The message itself states the rule:
// names differing only in case or in spaces at either end count as one name.
QString TakenWarning(const QString &AName)
{
    return QStringLiteral("A profile named \"") + AName +
           QStringLiteral("\" already exists (names that differ only in upper and lower case or in spaces at either "
                          "end are the same name). Please choose another name.");
}

// The profile goes straight into the global list, bypassing the editor's checks, so tests can
// store duplicate names. The list owns the profile; the returned pointer stays valid until it is
// removed or the settings are freed.
TConnectionInfoItem *AddProfile(const QString &AName, const QString &ADescription = QString())
{
    auto profile = std::make_unique<TConnectionInfoItem>();
    profile->SetConnectionName(AName);
    profile->SetConnectionDescription(ADescription);
    return GetAppSettings()->ConnectionInfoList()->Add(std::move(profile));
}

// Names from the global settings in list order, for comparing against RowNames or an expected
// list.
QStringList ProfileNames()
{
    QStringList names;
    const TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    for (int i = 0; i < profiles->Count(); ++i)
        names.append(profiles->Items(i)->ConnectionName());
    return names;
}

// Names as the list view's rows hold them, one per row in row order.
QStringList RowNames(const TConfigListView *AList)
{
    QStringList names;
    for (int i = 0; i < AList->count(); ++i)
        names.append(AList->Row(i)->ConnectionName());
    return names;
}

// The picture the editor shows, and stores for a new profile, loaded from the "IconConfigList"
// resource so tests can compare images for equality.
QImage DefaultPicture()
{
    QImage image;
    LoadBitmapFromResource(image, QStringLiteral("IconConfigList"));
    return image;
}

// A port on 127.0.0.1 that takes connections into its backlog and never answers, as a server behind
// a firewall that drops packets looks to a client: a connect there waits for its time-out. Closed (and
// so the waiting connect ended) when the object goes.
class TSilentPort
{
  public:
    // The address is value-initialised, so its port is 0 and bind lets the system pick a free
    // loopback port, which getsockname reads back. If either call fails, FPort stays 0 and Port()
    // returns "0".
    explicit TSilentPort(bool AListen = true)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(FSocket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            FPort = ntohs(address.sin_port);
        // With AListen false the socket stays bound but not listening. accept is never called in
        // either case.
        if (AListen)
            ::listen(FSocket, 0);
    }
    // Copying is deleted so that exactly one object owns the descriptor and closes it once.
    ~TSilentPort() { ::close(FSocket); }
    TSilentPort(const TSilentPort &) = delete;
    TSilentPort &operator=(const TSilentPort &) = delete;
    QString Port() const { return QString::number(FPort); }

  private:
    int FSocket = -1;
    int FPort = 0;
};

// Page events a page raised, in order.
struct TRaised
{
    QList<QObject *> Senders;
    QStringList Events;
    // The returned callback holds this, so it may be called only while the TRaised lives. Senders
    // and Events grow in step, one entry each per event.
    TOnBackEvent Recorder()
    {
        return [this](QObject *Sender, const QString &ANextEvent) {
            Senders.append(Sender);
            Events.append(ANextEvent);
        };
    }
};
} // namespace

class ConnectionPagesTest : public QObject
{
    Q_OBJECT

  private:
    // Replaced by every init; a destroyed QTemporaryDir removes its folder by default.
    std::unique_ptr<QTemporaryDir> FSettingsDir;
    // Built by OpenList and reset first in cleanup, before the settings it shows are freed.
    std::unique_ptr<TfmMain> FWindow;

    // The connection list as the Backup (or Restore) button shows it.
    TfrBackupWhole *OpenList(bool ARestore = false)
    {
        // Each call builds a new main window, replacing any earlier one, and clicks Home's Backup
        // or Restore button. Both paths return the page that BackupWhole() gives.
        FWindow = std::make_unique<TfmMain>();
        FWindow->show();
        QTest::mouseClick(ARestore ? FWindow->btnHome_RestoreWhole : FWindow->btnHome_BackupWhole, Qt::LeftButton);
        return FWindow->BackupWhole();
    }

  private slots:
    // Qt Test runs init before every test function and every data row, so each starts with empty
    // settings in a new folder.
    void init()
    {
        FSettingsDir = std::make_unique<QTemporaryDir>();
        InitAppSettings(FSettingsDir->path());
    }

    // The order matters: the window goes before the settings it shows. The worker's profile
    // pointer is cleared before FreeAppSettings frees the profile it points to.
    void cleanup()
    {
        FWindow.reset();
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
        FreeAppSettings();
    }

    // ---- connection list ----

    void EmptyListOffersOnlyAdd()
    {
        // An empty settings folder gives an empty list. Add is the only enabled button, and Next
        // stops at one warning box.
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        QCOMPARE(page->ConfigListView()->count(), 0);
        QVERIFY(page->btnWhole_AddConfig->isEnabled());
        QVERIFY(!page->btnWhole_EditConfig->isEnabled());
        QVERIFY(!page->btnWhole_DeleteConfig->isEnabled());
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{EmptyListWarning});
        QVERIFY(answers.Last().Type == TMsgDlgType::mtWarning);
        QVERIFY(page->isVisible());
    }

    void NextWithoutSelectionWarns()
    {
        AddProfile(QStringLiteral("a"));
        AddProfile(QStringLiteral("b"));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // OpenList leaves row 0 selected, so the selection is cleared afterwards to try Next with
        // nothing chosen.
        page->ConfigListView()->clearSelection();
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{NoSelectionWarning});
        QVERIFY(page->isVisible());
        // No profile reaches the connection worker when nothing is selected.
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), nullptr);
    }

    void RowsShowTheProfilesAndEveryRebuildSelectsTheFirst()
    {
        AddProfile(QStringLiteral("Shop"), QStringLiteral("Orders"));
        TConnectionInfoItem *second = AddProfile(QStringLiteral("Test"));
        // Image() hands back the profile's own picture for assignment. The red fill lets pixel
        // (0,0) show that the row uses it, while row 0, which has none, still gets a non-null
        // default.
        second->Image() = QImage(8, 4, QImage::Format_ARGB32);
        second->Image().fill(Qt::red);
        TfrBackupWhole *page = OpenList();
        TConfigListView *list = page->ConfigListView();
        QCOMPARE(RowNames(list), (QStringList{QStringLiteral("Shop"), QStringLiteral("Test")}));
        QCOMPARE(list->Row(0)->Description(), QStringLiteral("Orders"));
        QCOMPARE(list->Row(1)->Description(), QString()); // an empty description leaves an empty line
        QCOMPARE(list->Row(1)->ConnectionInfoItem(), second);
        // Where each connects, so that two alike profiles are told apart; the empty parts left out.
        QCOMPARE(list->Row(1)->Address(), QStringLiteral("localhost:3306"));
        QCOMPARE(list->Row(1)->Picture().toImage().pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(!list->Row(0)->Picture().isNull()); // the default picture
        QCOMPARE(list->SelectedIndex(), 0);

        // After row 1 is chosen, SynchroConfigList rebuilds the rows and selects row 0 again; Edit
        // and Delete remain enabled.
        list->setCurrentRow(1);
        QCOMPARE(list->SelectedIndex(), 1);
        page->SynchroConfigList();
        QCOMPARE(list->SelectedIndex(), 0);
        QVERIFY(page->btnWhole_EditConfig->isEnabled());
        QVERIFY(page->btnWhole_DeleteConfig->isEnabled());
    }

    void RowsNameWhereTheProfileConnects()
    {
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("Shop"), QStringLiteral("Orders"));
        profile->SetSQL_Login(QStringLiteral("backup"));
        profile->SetSQL_HostName(QStringLiteral("db.example"));
        profile->SetSQL_Port(QStringLiteral("3307"));
        profile->SetSQL_DBName(QStringLiteral("shop"));
        TfrBackupWhole *page = OpenList();
        TConfigListViewItem *row = page->ConfigListView()->Row(0);
        QCOMPARE(row->Address(), QStringLiteral("backup@db.example:3307 / shop"));
        // Labels are looked up by object name, so the names FAddress, FCaption and FDescription in
        // the row widget must stay as they are.
        auto *shown = row->findChild<QLabel *>(QStringLiteral("FAddress"));
        QCOMPARE(shown->text(), row->Address());
        // Under the name, above the description.
        QVERIFY(shown->y() > row->findChild<QLabel *>(QStringLiteral("FCaption"))->geometry().bottom());
        QVERIFY(shown->geometry().bottom() < row->findChild<QLabel *>(QStringLiteral("FDescription"))->y());
        // A narrow row shortens the line rather than cutting it off.
        row->resize(120, row->height());
        // The narrow row shows an elided address ending in the ellipsis character U+2026.
        QVERIFY(shown->text().contains(QChar(0x2026)));
    }

    // A profile keeps its own name on saving; only another profile's name is refused, in any case.
    void SavingRefusesTheNameOfAnotherProfile()
    {
        TConnectionInfoItem *first = AddProfile(QStringLiteral("Local demo"));
        first->SetSQL_DBName(QStringLiteral("demo"));
        AddProfile(QStringLiteral("Other"))->SetSQL_DBName(QStringLiteral("other"));
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        // Saving profile 0 unchanged passes without a box. It is the one save behind the single
        // "Save config" event.
        editor.SetConfigItemIndex(0);
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QVERIFY(answers.Messages().isEmpty());
        // From here every save is a new profile, and all three names are refused with the stored
        // spelling quoted, so the list keeps its two profiles.
        editor.SetConfigItemIndex(-1);
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("x"));
        for (const QString &name :
             {QStringLiteral("Local demo"), QStringLiteral(" local DEMO "), QStringLiteral("other")}) {
            editor.edtConfigName->setText(name);
            QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        }
        QCOMPARE(answers.Texts(),
                 (QStringList{TakenWarning(QStringLiteral("Local demo")), TakenWarning(QStringLiteral("Local demo")),
                              TakenWarning(QStringLiteral("Other"))}));
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
        QCOMPARE(raised.Events, QStringList{QStringLiteral("Save config")});
        QCOMPARE(ProfileNames(), (QStringList{QStringLiteral("Local demo"), QStringLiteral("Other")}));
    }

    // Profiles of one name from a file written before the rule: each still saves as it is.
    void AnUnchangedProfileIsNeverRefused()
    {
        // "shop", "Shop " and "Shop" count as one name under the rule, but AddProfile stores them
        // all.
        for (const QString &name : {QStringLiteral("shop"), QStringLiteral("Shop "), QStringLiteral("Shop")})
            AddProfile(name)->SetSQL_DBName(QStringLiteral("db"));
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        // Saving each unchanged name, with only the description edited, gives three events and no
        // box. Profile 2 keeps the new description.
        for (int index : {2, 1, 0}) {
            editor.SetConfigItemIndex(index);
            editor.mmConfigDesc->setPlainText(QStringLiteral("edited"));
            QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        }
        QCOMPARE(answers.Texts(), QStringList());
        QCOMPARE(raised.Events.size(), 3);
        QCOMPARE(ProfileNames(),
                 (QStringList{QStringLiteral("shop"), QStringLiteral("Shop "), QStringLiteral("Shop")}));
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(2)->ConnectionDescription(), QStringLiteral("edited"));

        // Once renamed, it cannot take the name back while the others hold it.
        editor.SetConfigItemIndex(0);
        // After the rename to "Shop 2" is saved, "SHOP" clashes with the other two, and one
        // warning quoting "Shop" is the only box of the test.
        editor.edtConfigName->setText(QStringLiteral("Shop 2"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        editor.edtConfigName->setText(QStringLiteral("SHOP"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{TakenWarning(QStringLiteral("Shop"))});
    }

    void ClickingARowSelectsIt()
    {
        AddProfile(QStringLiteral("a"));
        AddProfile(QStringLiteral("b"));
        TfrBackupWhole *page = OpenList();
        TConfigListView *list = page->ConfigListView();
        // The point inside row 1's rectangle is clicked on the viewport, where the list handles
        // mouse input.
        const QRect second = list->visualItemRect(list->item(1));
        // On the name label: the row's parts let the click through to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(70, 12));
        QCOMPARE(list->SelectedIndex(), 1);
    }

    // The left column holds the names expected after the answer. Yes removes "b", while No and a
    // box closed without a button keep all three.
    void DeleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"a", "c"};
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"a", "b", "c"};
        QTest::newRow("escape") << int(QMessageBox::NoButton) << QStringList{"a", "b", "c"};
    }

    void DeleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        for (const char *name : {"a", "b", "c"})
            AddProfile(QString::fromLatin1(name));
        TDialogAnswers answers;
        answers.AnswerMessage(static_cast<QMessageBox::StandardButton>(answer));
        TfrBackupWhole *page = OpenList();
        // "b" is selected so the confirmation text names it; after every answer, row 0 ends up
        // selected.
        page->ConfigListView()->setCurrentRow(1);
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        // The question names the profile, and Enter declines it.
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Delete the connection [b]?")});
        QVERIFY(answers.Last().Type == TMsgDlgType::mtConfirmation);
        QCOMPARE(answers.Last().Default, QMessageBox::No);
        QCOMPARE(ProfileNames(), left);
        QCOMPARE(RowNames(page->ConfigListView()), left);
        QCOMPARE(page->ConfigListView()->SelectedIndex(), 0);
    }

    void DeletingTheOnlyProfileDisablesEditAndDelete()
    {
        // With one profile, the Yes answer is scripted before Delete is clicked.
        AddProfile(QStringLiteral("only"));
        TDialogAnswers answers;
        answers.AnswerMessage(QMessageBox::Yes);
        TfrBackupWhole *page = OpenList();
        // Deleting the only profile empties both the settings and the rows and disables Edit and
        // Delete.
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        QCOMPARE(page->ConfigListView()->count(), 0);
        QVERIFY(!page->btnWhole_EditConfig->isEnabled());
        QVERIFY(!page->btnWhole_DeleteConfig->isEnabled());
    }

    void AddCoversTheWindowAndSavingAppendsTheProfile()
    {
        AddProfile(QStringLiteral("first"));
        TfrBackupWhole *page = OpenList();
        // The editor covers the window by living in ltMain_Menu while ltMain and ltMenu are
        // hidden.
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->parentWidget(), FWindow->ltMain_Menu);
        QVERIFY(!FWindow->ltMain->isVisible());
        QVERIFY(!FWindow->ltMenu->isVisible());
        QCOMPARE(editor->ConfigItemIndex(), -1);
        QCOMPARE(editor->edtConfigName->text(), QString());

        // A name and a database name are typed key by key. Back saves and appends "second" after
        // "first", and the list returns with row 0 selected.
        QTest::keyClicks(editor->edtConfigName, QStringLiteral("second"));
        QTest::keyClicks(editor->ceSQLDB_RemoteDBName, QStringLiteral("shop"));
        QTest::mouseClick(editor->btnConfig_Back, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QVERIFY(FWindow->ltMain->isVisible());
        QVERIFY(FWindow->ltMenu->isVisible());
        QVERIFY(page->isVisible());
        QCOMPARE(RowNames(page->ConfigListView()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(page->ConfigListView()->SelectedIndex(), 0);

        // The editor is made once.
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        // The editor is built once per page; a later Add reuses it with the name box cleared.
        QCOMPARE(page->ConfigEdit(), editor);
        QCOMPARE(editor->edtConfigName->text(), QString());
    }

    // The window writes only its own changes, into what the file holds when it closes.
    void ClosingKeepsAProfileAnotherProgramAddedMeanwhile()
    {
        // Writing "first" and reloading makes the window start from the file's content.
        AddProfile(QStringLiteral("first"));
        QVERIFY(GetAppSettings()->SaveConnectionsToFile());
        InitAppSettings(FSettingsDir->path());
        TfrBackupWhole *page = OpenList();
        {
            // Another TAppSettings on the same folder adds and saves a profile while the window is
            // open, then goes out of scope.
            TAppSettings cli(FSettingsDir->path());
            cli.ConnectionInfoList()
                ->Add(std::make_unique<TConnectionInfoItem>())
                ->SetConnectionName(QStringLiteral("from the command line"));
            QVERIFY(cli.SaveConnectionsToFile());
        }
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        QTest::keyClicks(page->ConfigEdit()->edtConfigName, QStringLiteral("from the window"));
        QTest::keyClicks(page->ConfigEdit()->ceSQLDB_RemoteDBName, QStringLiteral("shop"));
        QTest::mouseClick(page->ConfigEdit()->btnConfig_Back, Qt::LeftButton);
        // Closing writes only the window's own change, merged into the file as it now stands, so
        // all three names survive in that order.
        FWindow->close();

        TAppSettings saved(FSettingsDir->path());
        QStringList names;
        for (int i = 0; i < saved.ConnectionInfoList()->Count(); ++i)
            names << saved.ConnectionInfoList()->Items(i)->ConnectionName();
        QCOMPARE(names, (QStringList{QStringLiteral("first"), QStringLiteral("from the command line"),
                                     QStringLiteral("from the window")}));
    }

    // The window's settings folder is vaultrix-cli's: VAULTRIX_SETTINGS_DIR names it for both.
    void TheWindowKeepsItsSettingsInTheFolderTheEnvironmentNames()
    {
        // The profile is saved under the subfolder "named", and the global settings are freed so
        // the window loads them again.
        const QString folder = FSettingsDir->filePath(QStringLiteral("named"));
        QVERIFY(QDir().mkpath(folder));
        {
            TAppSettings cli(folder);
            cli.ConnectionInfoList()
                ->Add(std::make_unique<TConnectionInfoItem>())
                ->SetConnectionName(QStringLiteral("from the named folder"));
            QVERIFY(cli.SaveConnectionsToFile());
        }
        FreeAppSettings();
        // The variable must be set while OpenList runs, because the settings are loaded as the
        // window opens. Closing then writes Settings.ini into that folder.
        qputenv("VAULTRIX_SETTINGS_DIR", folder.toUtf8());
        TfrBackupWhole *page = OpenList();
        qunsetenv("VAULTRIX_SETTINGS_DIR");
        QCOMPARE(RowNames(page->ConfigListView()), QStringList{QStringLiteral("from the named folder")});
        FWindow->close();
        QVERIFY(QFile::exists(folder + QStringLiteral("/Settings.ini")));
    }

    // A profiles file that did not read cleanly is reported once, naming the file and its kept copy.
    void ADamagedProfilesFileIsReportedWhenTheListIsFirstShown()
    {
        const QString fileName = FSettingsDir->filePath(QStringLiteral("settings.cnf"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Not valid JSON: a stray string follows the profile named "a", and the braces never
        // close.
        file.write("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"}\"x\"");
        file.close();
        // The settings are loaded from the damaged file. The box appears when the list is first
        // shown, naming the file and its ".damaged" copy.
        InitAppSettings(FSettingsDir->path());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        QCOMPARE(RowNames(page->ConfigListView()), QStringList{QStringLiteral("a")});
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
        QVERIFY(answers.Last().Text.contains(fileName + QStringLiteral(" could not be read completely")));
        QVERIFY(answers.Last().Text.contains(fileName + QStringLiteral(".damaged")));

        // Returning Home and reopening Backup does not show the box a second time.
        QTest::mouseClick(FWindow->btnHome, Qt::LeftButton);
        QTest::mouseClick(FWindow->btnHome_BackupWhole, Qt::LeftButton);
        QCOMPARE(answers.Messages().size(), 1);
    }

    void EditOpensTheSelectedProfileAndCancelChangesNothing()
    {
        // Profile "b" carries a description so the editor's description box can be checked.
        AddProfile(QStringLiteral("a"));
        AddProfile(QStringLiteral("b"), QStringLiteral("second one"));
        TfrBackupWhole *page = OpenList();
        page->ConfigListView()->setCurrentRow(1);
        // Edit opens row 1 at index 1 with its name and description. Cancel then drops the typed
        // "changed", and the list selects row 0 again.
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        QCOMPARE(editor->ConfigItemIndex(), 1);
        QCOMPARE(editor->edtConfigName->text(), QStringLiteral("b"));
        QCOMPARE(editor->mmConfigDesc->toPlainText(), QStringLiteral("second one"));
        editor->edtConfigName->setText(QStringLiteral("changed"));
        QTest::mouseClick(editor->btnConfig_Cancel, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QVERIFY(FWindow->ltMain->isVisible());
        QCOMPARE(ProfileNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(page->ConfigListView()->SelectedIndex(), 0);
    }

    // The Home button decides the event: TABLELIST after Backup, RESTOREOPTION after Restore.
    void NextConnectsAndRaisesTheWizardsNextEvent_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("event");
        QTest::newRow("backup") << false << "TABLELIST";
        QTest::newRow("restore") << true << "RESTOREOPTION";
    }

    void NextConnectsAndRaisesTheWizardsNextEvent()
    {
        QFETCH(bool, restore);
        QFETCH(QString, event);
        TScratchDatabase database(QStringLiteral("pages_next"));
        AddProfile(QStringLiteral("other"));
        // The reachable scratch profile is second and row 1 is selected, so Next must connect that
        // one. The worker then holds it connected, and the page is the event's sender.
        TConnectionInfoItem *profile = GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList(restore);
        TRaised raised;
        page->SetOnBack(raised.Recorder());
        page->ConfigListView()->setCurrentRow(1);
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        // Next starts a background connect; the test waits for it to end before checking.
        QTRY_VERIFY(!page->Connecting());
        QCOMPARE(answers.Texts(), QStringList{});
        QCOMPARE(raised.Events, QStringList{event});
        QCOMPARE(raised.Senders, QList<QObject *>{page});
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), profile);
        QVERIFY(GetConnectionWorker()->Connection()->Connected());
    }

    void NextThatCannotConnectStaysWithTheError_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("backup") << false;
        QTest::newRow("restore") << true;
    }

    // The failed start is in the run log, as a backup or restore of vaultrix-cli that cannot connect.
    void NextThatCannotConnectStaysWithTheError()
    {
        QFETCH(bool, restore);
        TScratchDatabase database(QStringLiteral("pages_refused"));
        std::unique_ptr<TConnectionInfoItem> profile = database.MakeProfile();
        profile->SetConnectionName(QStringLiteral("refused"));
        // The wrong password makes the server answer "Access denied". Logging goes to a folder
        // under the temporary settings folder.
        profile->SetSQL_Passw(profile->SQL_Passw() + QLatin1String("-wrong"));
        TConnectionInfoItem *stored = GetAppSettings()->ConnectionInfoList()->Add(std::move(profile));
        const QString logs = FSettingsDir->filePath(QStringLiteral("logs"));
        GetAppSettings()->SetEnableLog(true);
        GetAppSettings()->SetLogFolder(logs);
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList(restore);
        TRaised raised;
        page->SetOnBack(raised.Recorder());
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        // One error box, prefixed with the connect-failure text. No event is raised, the page
        // stays, and the worker still holds the stored profile.
        QTRY_COMPARE(answers.Messages().size(), 1);
        QVERIFY(!page->Connecting());
        QVERIFY(answers.Last().Type == TMsgDlgType::mtError);
        QVERIFY2(answers.Last().Text.startsWith(ConnectFailed), qPrintable(answers.Last().Text));
        QVERIFY2(answers.Last().Text.contains(QLatin1String("Access denied")), qPrintable(answers.Last().Text));
        QVERIFY(raised.Events.isEmpty());
        QVERIFY(page->isVisible());
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), stored); // the worker keeps the profile

        // The run log for today in that folder must contain one block with these lines, its header
        // naming backup or restore.
        QFile log(RunLogFileName(logs, QDate::currentDate()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString block = QString::fromUtf8(log.readAll());
        for (const QString &part :
             {QStringLiteral("=== ") + (restore ? QStringLiteral("restore ") : QStringLiteral("backup ")),
              QStringLiteral("\nProgram: vaultrix\n"), QStringLiteral("\nProfile: refused\n"),
              QStringLiteral("\nDatabase: ") + database.Name() + QLatin1Char('\n'), QStringLiteral("\nErrors: 1\n  "),
              QStringLiteral("Access denied"), QStringLiteral("\nOutcome: failed\n")})
            QVERIFY2(block.contains(part), qPrintable(part + QStringLiteral(" in\n") + block));
        // Exactly one "=== " header, so the failed start is logged once.
        QCOMPARE(block.count(QStringLiteral("=== ")), 1);
    }

    void FailureWhileTheNextPageIsMadeIsReportedHere()
    {
        TScratchDatabase database(QStringLiteral("pages_event_fails"));
        GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // The callback throws after connecting. The exception's text reaches the user in the
        // connect-failure box rather than leaving the page.
        page->SetOnBack([](QObject *, const QString &) { throw std::runtime_error("tables are gone"); });
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QTRY_COMPARE(answers.Texts(), QStringList{ConnectFailed + QLatin1String("tables are gone")});
    }

    // ---- connection editor ----

    void RefusedNames_data()
    {
        // Whitespace-only names count as empty. A control character inside a name, including the
        // Unicode line separator, gets its own warning.
        const QString controlWarning = QStringLiteral("The profile name holds a line break, a tab or another control "
                                                      "character. Please type the name without it.");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << "" << EmptyNameWarning;
        QTest::newRow("spaces") << "   " << EmptyNameWarning;
        QTest::newRow("tabs and line breaks") << "\t \r\n" << EmptyNameWarning;
        // Each would make rows of its own in vaultrix-cli's list.
        QTest::newRow("line feed") << "a\nb" << controlWarning;
        QTest::newRow("tab") << "a\tb" << controlWarning;
        // The escape row holds the control character 0x1B inside the name.
        QTest::newRow("escape") << "a\x1B[2Jb" << controlWarning;
        QTest::newRow("line separator") << "a\u2028b" << controlWarning;
    }

    // Each name is tried as a new profile (-1) and as the stored one (0). The box accepts it
    // unchanged, as the text check shows, so only saving can refuse it.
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
            // The answers are cleared on each pass, so each refusal is checked on its own.
            answers.Clear();
            editor.SetConfigItemIndex(index);
            editor.edtConfigName->setText(name);
            QCOMPARE(editor.edtConfigName->text(), name);
            QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
            QCOMPARE(answers.Texts(), QStringList{warning});
            QVERIFY(answers.Last().Type == TMsgDlgType::mtWarning);
        }
        // No save got through: no event, and "kept" is unchanged.
        QVERIFY(raised.Events.isEmpty());
        QCOMPARE(ProfileNames(), QStringList{QStringLiteral("kept")});
    }

    // -1, the current count (1) and 99 all make the editor add a new profile.
    void NewProfileIsAppendedAsTyped_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("minus one") << -1;
        QTest::newRow("at the end") << 1;
        QTest::newRow("far beyond") << 99;
    }

    void NewProfileIsAppendedAsTyped()
    {
        QFETCH(int, index);
        // Another profile of the same name would be refused.
        AddProfile(QStringLiteral("other"));
        // An editor made directly, outside the window, shows the default picture and an unchecked
        // passive mode for a new profile.
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        editor.SetConfigItemIndex(index);
        QCOMPARE(editor.Picture(), DefaultPicture());
        QVERIFY(!editor.cbFTP_PassiveMode->isChecked());
        // The leading space is stored as typed, and the description may hold a line break.
        editor.edtConfigName->setText(QStringLiteral(" same"));
        editor.mmConfigDesc->setPlainText(QStringLiteral("two\nlines"));
        editor.ceSQLDB_Hostname->setText(QStringLiteral("db.example"));
        editor.ceSQLDB_Port->setText(QStringLiteral("3307"));
        editor.ceSQLDB_Login->setText(QStringLiteral("me"));
        editor.edtSQLDB_Password->setText(QStringLiteral("pw"));
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);

        // One "Save config" event from the editor, and the profile is appended second with every
        // typed SQL field.
        QCOMPARE(raised.Events, QStringList{QStringLiteral("Save config")});
        QCOMPARE(raised.Senders, QList<QObject *>{&editor});
        QCOMPARE(ProfileNames(), (QStringList{QStringLiteral("other"), QStringLiteral(" same")}));
        const TConnectionInfoItem *saved = GetAppSettings()->ConnectionInfoList()->Items(1);
        QCOMPARE(saved->ConnectionDescription(), QStringLiteral("two\nlines"));
        QCOMPARE(saved->SQL_HostName(), QStringLiteral("db.example"));
        QCOMPARE(saved->SQL_Port(), QStringLiteral("3307"));
        QCOMPARE(saved->SQL_Login(), QStringLiteral("me"));
        QCOMPARE(saved->SQL_Passw(), QStringLiteral("pw"));
        QCOMPARE(saved->SQL_DBName(), QStringLiteral("shop"));
        // FTP fields stay empty for a new profile, and its stored image becomes the default
        // picture.
        QCOMPARE(saved->FTP_HostName(), QString());
        QCOMPARE(saved->FTP_DBName(), QString());
        QVERIFY(!saved->FTP_PassiveMode());
        QCOMPARE(saved->Image(), DefaultPicture());
    }

    // The stored profile has every FTP field set. The editor loads them into its boxes but opens
    // on the SQL tab tiSQLDB.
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
        QCOMPARE(editor.tcConfigEdit->currentWidget(), editor.tiSQLDB);
        // Only the name is changed; saving keeps the SQL host and every FTP field as stored.
        editor.edtConfigName->setText(QStringLiteral("new name"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);

        QCOMPARE(ProfileNames(), QStringList{QStringLiteral("new name")});
        QCOMPARE(profile->SQL_HostName(), QStringLiteral("h"));
        QCOMPARE(profile->FTP_HostName(), QStringLiteral("ftp.example"));
        QCOMPARE(profile->FTP_Port(), QStringLiteral("21"));
        QCOMPARE(profile->FTP_Login(), QStringLiteral("ftpuser"));
        QCOMPARE(profile->FTP_Passw(), QStringLiteral("ftppw"));
        QCOMPARE(profile->FTP_DBName(), QStringLiteral("/backups"));
        QVERIFY(profile->FTP_PassiveMode());
        // The default picture is only shown: a profile without one stays without one.
        QVERIFY(!editor.imgConfigImage->pixmap().isNull());
        // The editor shows the default picture, yet the profile's image stays null after saving.
        QVERIFY(profile->Image().isNull());

        // The hidden boxes write back what they hold.
        editor.cbFTP_PassiveMode->setChecked(false);
        // Changing hidden FTP boxes and saving writes them to the profile: passive mode off, port
        // "2121".
        editor.ceFTP_Port->setText(QStringLiteral("2121"));
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QVERIFY(!profile->FTP_PassiveMode());
        QCOMPARE(profile->FTP_Port(), QStringLiteral("2121"));
    }

    // Cancel raises "Cancel" and leaves the profile as stored. The typed text stays in the box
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

    // The first row must connect. A wrong password, or a port with a letter in it, must end in the
    // error box.
    void TestConnectionUsesTheTypedValues_data()
    {
        QTest::addColumn<QString>("passwordSuffix");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right password") << ""
                                        << "" << true;
        QTest::newRow("wrong password") << "-wrong"
                                        << "" << false;
        QTest::newRow("port that is no number") << ""
                                                << "33o6" << false;
    }

    // The test box starts with the prompt text, then tries the typed values. The status label is
    // read from inside the message hook, so it must already be set when the box is shown.
    void TestConnectionUsesTheTypedValues()
    {
        QFETCH(QString, passwordSuffix);
        QFETCH(QString, port);
        QFETCH(bool, connects);
        TScratchDatabase database(QStringLiteral("pages_test_connect"));
        GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        QCOMPARE(editor.Label2->text(), QStringLiteral("Push the button ->"));
        editor.SetConfigItemIndex(0);
        // The stored password plus the suffix is typed; an empty suffix leaves the right password.
        editor.edtSQLDB_Password->setText(editor.edtSQLDB_Password->text() + passwordSuffix);
        if (!port.isEmpty())
            editor.ceSQLDB_Port->setText(port);
        QString statusDuringBox;
        answers.SetOnMessage([&](const TShownMessage &) { statusDuringBox = editor.Label2->text(); });
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);

        // The result box arrives after the background attempt: on success an information box and
        // "Connected", on failure an error box with text after the prefix and "Disconnected".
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
            QVERIFY(answers.Last().Text.size() > prefix.size());
            QCOMPARE(editor.Label2->text(), QStringLiteral("Disconnected"));
        }
        // Nothing typed is saved by a test, and the wizard's own connection is not touched.
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Passw(), database.MakeProfile()->SQL_Passw());
        // The stored password is compared with a fresh MakeProfile's, so nothing typed was saved,
        // and the global worker still has no profile.
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), nullptr);
    }

    // A successful test leaves "Connected" in the status. Choosing profile 1 does not reset it;
    // only the next test with the given address changes it to "Disconnected".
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
        editor.SetConfigItemIndex(1);
        QCOMPARE(editor.Label2->text(), QStringLiteral("Connected"));
        editor.ceSQLDB_Hostname->setText(QStringLiteral("127.0.0.1"));
        editor.ceSQLDB_Port->setText(QStringLiteral("1"));
        QTest::mouseClick(editor.btnSQLDB_TestConnect, Qt::LeftButton);
        QTRY_COMPARE(editor.Label2->text(), QStringLiteral("Disconnected"));
    }

    void ChoosingAPicture()
    {
        // A 12 by 6 blue PNG and a file named .png that holds plain text are made in a temporary
        // folder.
        QTemporaryDir dir;
        const QString goodFile = dir.path() + QLatin1String("/blue.png");
        QImage blue(12, 6, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(goodFile));
        const QString badFile = dir.path() + QLatin1String("/broken.png");
        QFile broken(badFile);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();

        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        editor.SetConfigItemIndex(-1);

        // An empty answer stands for a cancelled dialog: one open-file dialog with this filter is
        // requested, and the default picture stays.
        answers.AnswerFileDialog(QString()); // cancelled
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        QCOMPARE(answers.FileDialogs().size(), 1);
        QCOMPARE(answers.FileDialogs().constFirst().Kind, TFileDialogRequest::fdOpen);
        QCOMPARE(answers.FileDialogs().constFirst().Filter, QStringLiteral("image|*.jpg; *.png; *.ico; *.bmp; *.tif"));
        QCOMPARE(editor.Picture(), DefaultPicture());

        // The good file replaces the picture, sized 12 by 6, without any box.
        answers.AnswerFileDialog(goodFile);
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        QCOMPARE(editor.Picture().size(), QSize(12, 6));
        QVERIFY(answers.Messages().isEmpty());

        // The unreadable file gives an error box naming its path, and the blue picture stays.
        answers.AnswerFileDialog(badFile);
        QTest::mouseClick(editor.imgConfigImage, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Loading bitmap failed (%1).").arg(badFile)});
        QVERIFY(answers.Last().Type == TMsgDlgType::mtError);
        QCOMPARE(editor.Picture().size(), QSize(12, 6));

        // The profile gets the picture only on saving.
        editor.edtConfigName->setText(QStringLiteral("pictured"));
        // The chosen picture lives only in the editor: the list is still empty until saving stores
        // it in the new profile.
        editor.ceSQLDB_RemoteDBName->setText(QStringLiteral("shop"));
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->Image().pixelColor(0, 0), QColor(Qt::blue));
    }

    // ---- connecting in the background ----

    // Next on the list and Test connection in the editor connect on a thread of their own: the page
    // says where it connects, a second click starts nothing, and Cancel, Escape or leaving the page
    // drop the attempt at once without a word, leaving nothing connected.
    void ConnectingShowsWhereAndCancelStopsAtOnce_data()
    {
        // The editor column picks Test connection in the editor over Next on the list; how picks
        // Cancel, Escape or the page's Back button.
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
        // The silent port makes the connect wait instead of failing. The worker's global
        // connection, which an earlier test may have left open, is closed first so that the final
        // check is about this attempt.
        TSilentPort silent;
        GetConnectionWorker()->Connection()->Close();
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("silent"));
        profile->SetSQL_HostName(QStringLiteral("127.0.0.1"));
        profile->SetSQL_Port(silent.Port());
        profile->SetSQL_DBName(QStringLiteral("shop"));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // Edit opens the editor on the only profile, so its Test connection button uses the silent
        // port too.
        if (editor)
            QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TRaised raised;
        page->SetOnBack(raised.Recorder());
        // The keys, start button and panel are the page's for Next, or the editor's for Test
        // connection.
        QWidget *keys = page;
        QPushButton *start = page->btnNext;
        TConnectingPanel *panel = page->pnlConnecting;
        if (editor) {
            keys = page->ConfigEdit();
            start = page->ConfigEdit()->btnSQLDB_TestConnect;
            panel = page->ConfigEdit()->pnlConnecting;
        }
        QVERIFY(!panel->isVisible());
        // The click starts the attempt and shows the busy panel at once, naming host and port with
        // an ellipsis; the start button is disabled meanwhile.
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
        // A zero-delay timer runs while the connect still waits, which shows the event loop keeps
        // turning during the attempt.
        QTimer::singleShot(0, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(panel->Busy());
        // The start button is disabled, so this click starts no second attempt.
        QTest::mouseClick(start, Qt::LeftButton); // off: nothing happens

        // Cancel is clicked, Escape goes to the focused cancel button, or Back leaves the page.
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(panel->btnConnectCancel, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(FWindow->focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(page->btnBack, Qt::LeftButton);
        // Every way ends the attempt at once and silently: panel hidden, start enabled again, no
        // box, and nothing connected.
        QVERIFY(!panel->Busy());
        QVERIFY(!panel->isVisible());
        QVERIFY(start->isEnabled());
        QVERIFY(answers.Messages().isEmpty());
        // Only Back raises an event, HOME; Cancel and Escape raise none.
        QCOMPARE(raised.Events, how == QLatin1String("back") ? QStringList{QStringLiteral("HOME")} : QStringList{});
        QVERIFY(!GetConnectionWorker()->Connection()->Connected());
        // Escape only dropped the attempt: the page is still there.
        if (how != QLatin1String("back"))
            QVERIFY(keys->isVisible());
    }

    // Each failure names the server and port, says what to check, and keeps the client's own text.
    void FailuresNameTheServerAndSayWhatToCheck_data()
    {
        // Each fault is paired with the start of the advice the box must give after the server's
        // address.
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
        // Declared outside the if so the refusing socket lives until the attempt has failed.
        std::unique_ptr<TSilentPort> closed;
        if (fault == QLatin1String("port")) {
            closed = std::make_unique<TSilentPort>(false); // bound, not listening: refused
            profile->SetSQL_Port(closed->Port());
        } else if (fault == QLatin1String("host")) {
            // Names under the .invalid top-level domain do not resolve.
            profile->SetSQL_HostName(QStringLiteral("no-such-host.invalid"));
        } else if (fault == QLatin1String("password")) {
            profile->SetSQL_Passw(profile->SQL_Passw() + QLatin1String("-wrong"));
        } else {
            // A database name the scratch server does not have.
            profile->SetSQL_DBName(database.Name() + QLatin1String("_missing"));
        }
        // The expected address is read before the profile is moved into the list, after which this
        // pointer is empty.
        const QString server = ServerAddress(profile->ConnectOptions());
        GetAppSettings()->ConnectionInfoList()->Add(std::move(profile));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QTRY_COMPARE(answers.Messages().size(), 1);
        const QString text = answers.Last().Text;
        // Traced: the connect-failure prefix, "Could not connect to ", the server, ": ", then the
        // advice; the client's own text follows in brackets at the end.
        const QString head = ConnectFailed + QStringLiteral("Could not connect to ") + server + QStringLiteral(": ");
        QVERIFY2(text.startsWith(head + words), qPrintable(text));
        // The client's own text follows in brackets.
        QVERIFY2(text.endsWith(QLatin1Char(')')) && text.indexOf(QLatin1String(" ("), head.size()) > 0,
                 qPrintable(text));
        // After the failure nothing is connected and Next is enabled for another try.
        QCOMPARE(GetConnectionWorker()->Connection()->Connected(), false);
        QVERIFY(page->btnNext->isEnabled());
    }

    // ---- the editor saves, and asks before dropping what was typed ----

    // Adding, changing and deleting each reach settings.cnf at once, read back while the program runs.
    void EveryChangeOfAProfileIsWrittenAtOnce()
    {
        // Starts from the empty temporary folder; each check reads the folder anew with its own
        // TAppSettings.
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // Returns "name/port" for each profile on disk, in order, so the port shows the whole
        // profile was written.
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
        // Enter in the database box saves and closes the editor, and the file then holds
        // "shop/3307".
        TfrmConfigEdit *editor = page->ConfigEdit();
        QTest::keyClicks(editor->edtConfigName, QStringLiteral("shop"));
        QTest::keyClicks(editor->ceSQLDB_Port, QStringLiteral("3307"));
        QTest::keyClicks(editor->ceSQLDB_RemoteDBName, QStringLiteral("shop"));
        QTest::keyClick(editor->ceSQLDB_RemoteDBName, Qt::Key_Return);
        QVERIFY(!editor->isVisible());
        QCOMPARE(onDisk(), QStringList{QStringLiteral("shop/3307")});
        // Changed, saved by the Save button.
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        // Editing shows the Save button; saving the rename rewrites the entry as "orders/3307".
        QVERIFY(editor->btnConfig_Save->isVisible());
        editor->edtConfigName->setText(QStringLiteral("orders"));
        QTest::mouseClick(editor->btnConfig_Save, Qt::LeftButton);
        QCOMPARE(onDisk(), QStringList{QStringLiteral("orders/3307")});
        // Deleted.
        answers.AnswerMessage(QMessageBox::Yes);
        // Deleting after Yes leaves no profile on disk, and the box named "orders".
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        QCOMPARE(onDisk(), QStringList{});
        QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Delete the connection [orders]?")});
    }

    // The port box takes digits only; what it holds is saved only when it is a port from 1 to 65535.
    void PortTakesOnlyAPort_data()
    {
        // typed is entered key by key. shown is what the box keeps, and saved says whether Save
        // stores it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a port") << "3307"
                                << "3307" << true;
        QTest::newRow("letters dropped") << "33a0x7"
                                         << "3307" << true;
        QTest::newRow("sign dropped") << "-5"
                                      << "5" << true;
        // Empty is stored as empty; the refusal text says an empty port means 3306.
        QTest::newRow("empty is the default") << ""
                                              << "" << true;
        // Zero and 65536 are digits and stay in the box, but saving refuses them as out of range.
        QTest::newRow("zero") << "0"
                              << "0" << false;
        QTest::newRow("the largest") << "65535"
                                     << "65535" << true;
        QTest::newRow("too large") << "65536"
                                   << "65536" << false;
    }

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
        // keyClicks goes through the box's input filtering; letters and the minus sign never reach
        // it.
        QTest::keyClicks(editor.ceSQLDB_Port, typed);
        QCOMPARE(editor.ceSQLDB_Port->text(), shown);
        // A refused port shows one box, raises no event and adds no profile; an accepted one is
        // stored as shown.
        QTest::mouseClick(editor.btnConfig_Save, Qt::LeftButton);
        if (saved) {
            QVERIFY(answers.Messages().isEmpty());
            QCOMPARE(GetAppSettings()->ConnectionInfoList()->Items(0)->SQL_Port(), shown);
        } else {
            QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Port is not valid.\r\nPlease specify a port from 1 "
                                                                 "to 65535, or leave it empty for 3306.")});
            QVERIFY(raised.Events.isEmpty());
            QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        }
    }

    // Escape leaves the editor at once when nothing was typed; with changes it asks, and Enter keeps them.
    void EscapeAsksOnlyWithChanges_data()
    {
        // The answer is scripted only where a box is expected; leaves says whether Escape returns
        // to the list.
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("nothing typed") << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("changed, No") << true << int(QMessageBox::No) << false;
        QTest::newRow("changed, Yes") << true << int(QMessageBox::Yes) << true;
    }

    void EscapeAsksOnlyWithChanges()
    {
        QFETCH(bool, change);
        QFETCH(int, answer);
        QFETCH(bool, leaves);
        TConnectionInfoItem *profile = AddProfile(QStringLiteral("stored"));
        TDialogAnswers answers;
        // With nothing typed no box may appear, so no answer is queued.
        if (answer != QMessageBox::NoButton)
            answers.AnswerMessage(static_cast<QMessageBox::StandardButton>(answer));
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnWhole_EditConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        // One typed letter in the login box counts as a change.
        if (change)
            QTest::keyClicks(editor->ceSQLDB_Login, QStringLiteral("x"));
        // Escape is sent to the login box. Without changes the editor closes silently; with
        // changes it asks whether to discard, with No as the default.
        QTest::keyClick(editor->ceSQLDB_Login, Qt::Key_Escape);
        if (change) {
            QCOMPARE(answers.Texts(), QStringList{QStringLiteral("Discard the changes to this profile?")});
            QCOMPARE(answers.Last().Default, QMessageBox::No);
        } else {
            QVERIFY(answers.Messages().isEmpty());
        }
        // No keeps the editor and the typed "x". Yes returns to the list, and the profile's login
        // stays empty either way, since nothing is saved.
        QCOMPARE(editor->isVisible(), !leaves);
        QCOMPARE(page->isVisible(), leaves);
        QCOMPARE(editor->ceSQLDB_Login->text(), change ? QStringLiteral("x") : QString());
        QCOMPARE(profile->SQL_Login(), QString());
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc output is included at the end.
VAULTRIX_UI_TEST_MAIN(ConnectionPagesTest)
#include "ConnectionPagesTest.moc"
