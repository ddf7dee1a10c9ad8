/*
 * Qt Test cases for the connection list that the main window's Backup and Restore buttons open,
 * built on TConnectionPagesTest, from which FWindow and FSettingsDir are inherited. Each slot adds
 * profiles to the global settings, opens the list with OpenList, and drives it with simulated
 * clicks and keys. It then checks the rows, which buttons are enabled, the message boxes captured
 * by a TDialogAnswers, the page events recorded by a TRaised, and the profile held by the global
 * connection worker. A TDialogAnswers is made before the step whose box it must see. Connecting
 * after Next runs in the background, so its results are awaited with the QTRY_ macros.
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

// The connection list the Backup and Restore buttons show.
class ConnectionListTest : public TConnectionPagesTest
{
    Q_OBJECT

  private slots:
    // With no profiles only Add is enabled, and Next stops at a single warning box while the page
    // stays shown.
    void EmptyListOffersOnlyAdd()
    {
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

    // With two profiles but no selection, Next warns and hands no profile to the connection
    // worker, whose item stays null.
    void NextWithoutSelectionWarns()
    {
        AddProfile(QStringLiteral("a"));
        AddProfile(QStringLiteral("b"));
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        // Opening the list selects the first row, so the selection can only be cleared after
        // OpenList.
        page->ConfigListView()->clearSelection();
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QCOMPARE(answers.Texts(), QStringList{NoSelectionWarning});
        QVERIFY(page->isVisible());
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), nullptr);
    }

    // Each row takes its name, description, address and picture from its profile, and every
    // rebuild of the list puts the selection back on row 0.
    void RowsShowTheProfilesAndEveryRebuildSelectsTheFirst()
    {
        AddProfile(QStringLiteral("Shop"), QStringLiteral("Orders"));
        TConnectionInfoItem *second = AddProfile(QStringLiteral("Test"));
        // Image() is assigned through, so the picture is stored in the profile itself; filling the
        // 8 by 4 image red lets pixel (0,0) prove that the row shows it.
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
        // Row 0 has no picture of its own, yet its picture is not null.
        QCOMPARE(list->Row(1)->Picture().toImage().pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(!list->Row(0)->Picture().isNull()); // the default picture
        QCOMPARE(list->SelectedIndex(), 0);

        // Row 1 is chosen by hand and SynchroConfigList then rebuilds the rows: the selection does
        // not survive a rebuild and returns to 0, and Edit and Delete stay enabled because a row
        // is selected.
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
        // The row's labels are found by their object names FAddress, FCaption and FDescription, so
        // renaming them in the row breaks these checks.
        auto *shown = row->findChild<QLabel *>(QStringLiteral("FAddress"));
        QCOMPARE(shown->text(), row->Address());
        // Under the name, above the description.
        QVERIFY(shown->y() > row->findChild<QLabel *>(QStringLiteral("FCaption"))->geometry().bottom());
        QVERIFY(shown->geometry().bottom() < row->findChild<QLabel *>(QStringLiteral("FDescription"))->y());
        // A narrow row shortens the line rather than cutting it off.
        row->resize(120, row->height());
        // At 120 pixels the address no longer fits, and the shown text then carries the ellipsis
        // character U+2026.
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
        // Saving profile 0 under its own name raises no box. It is the only save here that gets
        // through, which gives the single "Save config" event.
        editor.SetConfigItemIndex(0);
        QTest::mouseClick(editor.btnConfig_Back, Qt::LeftButton);
        QVERIFY(answers.Messages().isEmpty());
        // Index -1 makes the following saves a new profile, so each of the three names clashes
        // with a stored one. The warning quotes the stored spelling: " local DEMO " is refused as
        // "Local demo", and "other" as "Other".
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
        // The three names are equal once trimmed and compared without case, yet AddProfile stores
        // all of them, as a settings file read from disk could.
        for (const QString &name : {QStringLiteral("shop"), QStringLiteral("Shop "), QStringLiteral("Shop")})
            AddProfile(name)->SetSQL_DBName(QStringLiteral("db"));
        TDialogAnswers answers;
        TfrmConfigEdit editor(GetAppSettings()->ConnectionInfoList());
        TRaised raised;
        editor.SetOnBack(raised.Recorder());
        // Each profile is saved from the last to the first with only its description edited and
        // its name unchanged. None is refused, and three events are raised.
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
        // Profile 0 is renamed to the unique "Shop 2" and saved. Then "SHOP" is no longer its own
        // stored name and clashes with the two left, so one warning quoting "Shop" is shown.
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
        // The click goes to the viewport at a point inside row 1's rectangle, as a real click on
        // the row would.
        const QRect second = list->visualItemRect(list->item(1));
        // On the name label: the row's parts let the click through to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(70, 12));
        QCOMPARE(list->SelectedIndex(), 1);
    }

    // The escape row answers NoButton, a box closed without a button; like No, it keeps all three
    // profiles.
    void DeleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"a", "c"};
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"a", "b", "c"};
        QTest::newRow("escape") << int(QMessageBox::NoButton) << QStringList{"a", "b", "c"};
    }

    // Row 1 ("b") is chosen before Delete. The box names it, and after any answer the selection
    // ends on row 0.
    void DeleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        for (const char *name : {"a", "b", "c"})
            AddProfile(QString::fromLatin1(name));
        TDialogAnswers answers;
        answers.AnswerMessage(static_cast<QMessageBox::StandardButton>(answer));
        TfrBackupWhole *page = OpenList();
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

    // No row is chosen by hand, because opening the list selected the only one. Once it is deleted
    // the page matches an empty list: no rows, Edit and Delete disabled.
    void DeletingTheOnlyProfileDisablesEditAndDelete()
    {
        AddProfile(QStringLiteral("only"));
        TDialogAnswers answers;
        answers.AnswerMessage(QMessageBox::Yes);
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnWhole_DeleteConfig, Qt::LeftButton);
        QCOMPARE(GetAppSettings()->ConnectionInfoList()->Count(), 0);
        QCOMPARE(page->ConfigListView()->count(), 0);
        QVERIFY(!page->btnWhole_EditConfig->isEnabled());
        QVERIFY(!page->btnWhole_DeleteConfig->isEnabled());
    }

    // Add puts the editor inside the window's ltMain_Menu and hides ltMain and ltMenu; index -1
    // and an empty name box mark a new profile.
    void AddCoversTheWindowAndSavingAppendsTheProfile()
    {
        AddProfile(QStringLiteral("first"));
        TfrBackupWhole *page = OpenList();
        QTest::mouseClick(page->btnWhole_AddConfig, Qt::LeftButton);
        TfrmConfigEdit *editor = page->ConfigEdit();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->parentWidget(), FWindow->ltMain_Menu);
        QVERIFY(!FWindow->ltMain->isVisible());
        QVERIFY(!FWindow->ltMenu->isVisible());
        QCOMPARE(editor->ConfigItemIndex(), -1);
        QCOMPARE(editor->edtConfigName->text(), QString());

        // A name and a database name are typed and Back saves. This hides the editor, shows the
        // list again with the new profile last, and selects row 0.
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
        // A second Add returns the same editor object, with its name box emptied again.
        QCOMPARE(page->ConfigEdit(), editor);
        QCOMPARE(editor->edtConfigName->text(), QString());
    }

    // The window writes only its own changes, into what the file holds when it closes.
    void ClosingKeepsAProfileAnotherProgramAddedMeanwhile()
    {
        // "first" is written to the folder and the settings are reloaded from it, so the window
        // starts from exactly what the file holds.
        AddProfile(QStringLiteral("first"));
        QVERIFY(GetAppSettings()->SaveConnectionsToFile());
        InitAppSettings(FSettingsDir->path());
        TfrBackupWhole *page = OpenList();
        {
            // A second TAppSettings on the same folder plays another program: it adds and saves a
            // profile and is destroyed before the window saves anything.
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
        // After the window closes, a fresh reader of the folder finds the file's profile, the
        // other program's and the window's, in that order.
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
        // A profile is saved into a new subfolder "named", and the global settings are freed so
        // that they are loaded anew.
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
        // The variable is set only around OpenList, so the settings must be loaded while the
        // window opens. The list then shows that folder's profile, and closing writes Settings.ini
        // there.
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
        // The text is not valid JSON: after the item for profile "a" a stray string follows, and
        // the braces are never closed.
        file.write("{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"}\"x\"");
        file.close();
        // The box comes when the list opens, not from InitAppSettings. It names the file and its
        // ".damaged" copy, and the readable profile "a" is still listed.
        InitAppSettings(FSettingsDir->path());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        QCOMPARE(RowNames(page->ConfigListView()), QStringList{QStringLiteral("a")});
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
        QVERIFY(answers.Last().Text.contains(fileName + QStringLiteral(" could not be read completely")));
        QVERIFY(answers.Last().Text.contains(fileName + QStringLiteral(".damaged")));

        // Going Home and opening Backup again shows the list a second time without a second box.
        QTest::mouseClick(FWindow->btnHome, Qt::LeftButton);
        QTest::mouseClick(FWindow->btnHome_BackupWhole, Qt::LeftButton);
        QCOMPARE(answers.Messages().size(), 1);
    }

    // Edit loads the selected profile "b" into the editor at index 1. Cancel hides the editor,
    // keeps the stored name and selects row 0 again.
    void EditOpensTheSelectedProfileAndCancelChangesNothing()
    {
        AddProfile(QStringLiteral("a"));
        AddProfile(QStringLiteral("b"), QStringLiteral("second one"));
        TfrBackupWhole *page = OpenList();
        page->ConfigListView()->setCurrentRow(1);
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

    // The restore flag picks the Home button: backup must raise TABLELIST, and restore must raise
    // RESTOREOPTION.
    void NextConnectsAndRaisesTheWizardsNextEvent_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("event");
        QTest::newRow("backup") << false << "TABLELIST";
        QTest::newRow("restore") << true << "RESTOREOPTION";
    }

    // The reachable profile is added second and row 1 is chosen, so Next connects the selected
    // profile, not the first. The single event comes from the page, and the worker is left
    // connected with that profile.
    void NextConnectsAndRaisesTheWizardsNextEvent()
    {
        QFETCH(bool, restore);
        QFETCH(QString, event);
        TScratchDatabase database(QStringLiteral("pages_next"));
        AddProfile(QStringLiteral("other"));
        TConnectionInfoItem *profile = GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList(restore);
        TRaised raised;
        page->SetOnBack(raised.Recorder());
        page->ConfigListView()->setCurrentRow(1);
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        // Connecting runs in the background, so the test waits until the page is no longer
        // connecting.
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
        // Appending "-wrong" to the scratch database's password makes the server refuse the login.
        // Logging is switched on into a logs folder inside the temporary settings folder.
        QFETCH(bool, restore);
        TScratchDatabase database(QStringLiteral("pages_refused"));
        std::unique_ptr<TConnectionInfoItem> profile = database.MakeProfile();
        profile->SetConnectionName(QStringLiteral("refused"));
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
        // The error box arrives only after the background attempt, hence QTRY_COMPARE. No event is
        // raised and the page stays shown.
        QTRY_COMPARE(answers.Messages().size(), 1);
        QVERIFY(!page->Connecting());
        QVERIFY(answers.Last().Type == TMsgDlgType::mtError);
        QVERIFY2(answers.Last().Text.startsWith(ConnectFailed), qPrintable(answers.Last().Text));
        QVERIFY2(answers.Last().Text.contains(QLatin1String("Access denied")), qPrintable(answers.Last().Text));
        QVERIFY(raised.Events.isEmpty());
        QVERIFY(page->isVisible());
        QCOMPARE(GetConnectionWorker()->ConnectionInfoItem(), stored); // the worker keeps the profile

        // Today's run log in that folder must hold one block marked backup or restore, with the
        // program, profile, database, one error and a failed outcome.
        QFile log(RunLogFileName(logs, QDate::currentDate()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString block = QString::fromUtf8(log.readAll());
        for (const QString &part :
             {QStringLiteral("=== ") + (restore ? QStringLiteral("restore ") : QStringLiteral("backup ")),
              QStringLiteral("\nProgram: vaultrix\n"), QStringLiteral("\nProfile: refused\n"),
              QStringLiteral("\nDatabase: ") + database.Name() + QLatin1Char('\n'), QStringLiteral("\nErrors: 1\n  "),
              QStringLiteral("Access denied"), QStringLiteral("\nOutcome: failed\n")})
            QVERIFY2(block.contains(part), qPrintable(part + QStringLiteral(" in\n") + block));
        // A single "=== " header shows that the failed start wrote exactly one block.
        QCOMPARE(block.count(QStringLiteral("=== ")), 1);
    }

    // The page-event callback throws once the connection is made. The page catches it and shows
    // the exception text after the connect-failure prefix.
    void FailureWhileTheNextPageIsMadeIsReportedHere()
    {
        TScratchDatabase database(QStringLiteral("pages_event_fails"));
        GetAppSettings()->ConnectionInfoList()->Add(database.MakeProfile());
        TDialogAnswers answers;
        TfrBackupWhole *page = OpenList();
        page->SetOnBack([](QObject *, const QString &) { throw std::runtime_error("tables are gone"); });
        QTest::mouseClick(page->btnNext, Qt::LeftButton);
        QTRY_COMPARE(answers.Texts(), QStringList{ConnectFailed + QLatin1String("tables are gone")});
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc output is included at the end.
VAULTRIX_UI_TEST_MAIN(ConnectionListTest)
#include "ConnectionListTest.moc"
