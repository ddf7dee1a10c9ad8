/*
 * Checks the main window: its frame and home page, the navigation to and from the connection list
 * page, the help window, writing the settings on close, and the style sheet. Every test function
 * builds a new TfmMain. init points the app settings at one temporary folder before each test, and
 * cleanup frees them afterwards, so file checks land in that folder. VisiblePages reports which
 * wizard pages are showing on the host tab, and the navigation tests compare against it. Message
 * boxes and shell requests are captured with TDialogAnswers wherever a test expects or forbids
 * them.
 */
#include "DialogAnswers.h"

#include "UiTestMain.h"
#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uHelpWindow.h"
#include "uMain.h"
#include "uStyle.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>

#include <memory>

class MainWindowTest : public QObject
{
    Q_OBJECT

  private:
    // Made once with the test object and shared by every test. Files written by one test can still
    // be there for the next, which is why some tests remove them first.
    QTemporaryDir FSettingsDir;

    // Wizard pages on the host that are showing.
    static QList<QWidget *> VisiblePages(const TfmMain &AWindow)
    {
        // Only direct children of the host count, so a page's own widgets do not. isHidden tells
        // whether the page itself was hidden, whatever the state of the window.
        QList<QWidget *> pages;
        for (QWidget *page : AWindow.tiBackupWhole->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!page->isHidden())
                pages.append(page);
        return pages;
    }

  private slots:
    void init()
    {
        QVERIFY(FSettingsDir.isValid());
        // Fails the test before the settings are pointed at the folder if the temporary folder
        // could not be made.
        InitAppSettings(FSettingsDir.path());
    }

    void cleanup() { FreeAppSettings(); }

    void StartsOnTheHomePage()
    {
        TfmMain window;
        window.show();
        // 810 by 500 is the starting size; the resize test checks that the window can grow from it
        // and shrink to a minimum.
        QCOMPARE(window.size(), QSize(810, 500));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.windowTitle(), QStringLiteral("Vaultrix"));
        QCOMPARE(window.lblTitle->text(), QStringLiteral("BACKUP/RESTORE"));
        QCOMPARE(window.textVersion->text(), QStringLiteral("ver. 1.0.0.0"));
        QCOMPARE(window.TabControl1->currentWidget(), window.tiHome);
        QVERIFY(!window.btnHome->isEnabled());
        QVERIFY(window.btnMenu_Help->isEnabled());
        QCOMPARE(window.btnHome_BackupWhole->text(), QStringLiteral("Backup"));
        QCOMPARE(window.btnHome_RestoreWhole->text(), QStringLiteral("Restore"));
        QVERIFY(!window.btnHome_BackupWhole->icon().isNull());
        QVERIFY(!window.btnHome_RestoreWhole->icon().isNull());
        QCOMPARE(window.btnHome_BackupWhole->size(), QSize(375, 60));
        // No wizard page shows until a home button is pressed.
        QVERIFY(VisiblePages(window).isEmpty());
        QVERIFY(!window.RestoreMode());
    }

    void HomeButtonsStartTheirWizard_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("restoreMode");
        QTest::addColumn<QString>("heading");
        QTest::newRow("backup") << "btnHome_BackupWhole" << false << "Please select connection for BACKUP.";
        QTest::newRow("restore") << "btnHome_RestoreWhole" << true << "Please select connection for RESTORE.";
    }

    void HomeButtonsStartTheirWizard()
    {
        QFETCH(QString, button);
        QFETCH(bool, restoreMode);
        QFETCH(QString, heading);
        TfmMain window;
        window.show();
        // The opposite mode is set first, so the click must set the mode and cannot just leave it
        // as it was.
        window.SetRestoreMode(!restoreMode);
        // The button is found by its object name from the data row.
        QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(window.RestoreMode(), restoreMode);
        QCOMPARE(window.TabControl1->currentWidget(), window.tiBackupWhole);
        QVERIFY(window.btnHome->isEnabled());
        QVERIFY(window.BackupWhole());
        // Exactly one page, the list page, may be showing.
        QCOMPARE(VisiblePages(window), QList<QWidget *>{window.BackupWhole()});
        QCOMPARE(window.BackupWhole()->lblWhole_SelectConfig->text(), heading);
    }

    void HomeHidesThePagesAndTheSamePageComesBack()
    {
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnHome_BackupWhole, Qt::LeftButton);
        TfrBackupWhole *page = window.BackupWhole();
        // Going home hides the page but keeps it; the restore button below must reuse the same
        // object and change only its heading.
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
        QCOMPARE(window.TabControl1->currentWidget(), window.tiHome);
        QVERIFY(!window.btnHome->isEnabled());
        QVERIFY(!page->isVisible());
        QVERIFY(window.RestoreMode() == false);

        QTest::mouseClick(window.btnHome_RestoreWhole, Qt::LeftButton);
        QCOMPARE(window.BackupWhole(), page);
        QVERIFY(page->isVisible());
        QCOMPARE(page->lblWhole_SelectConfig->text(), QStringLiteral("Please select connection for RESTORE."));
    }

    void BackOnTheConnectionListGoesHome()
    {
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnHome_RestoreWhole, Qt::LeftButton);
        QTest::mouseClick(window.BackupWhole()->btnBack, Qt::LeftButton);
        QCOMPARE(window.TabControl1->currentWidget(), window.tiHome);
        QVERIFY(!window.btnHome->isEnabled());
        QVERIFY(VisiblePages(window).isEmpty());
        // Back goes home but keeps restore mode set.
        QVERIFY(window.RestoreMode());
    }

    void UnknownEventLeavesThePageAreaEmpty_data()
    {
        QTest::addColumn<QString>("event");
        // Events must match exactly. Other case, a leading space, empty text and the editor's save
        // event all miss, so the page is hidden and none takes its place, while the wizard tab
        // stays current.
        QTest::newRow("other case") << "backupwhole";
        QTest::newRow("padded") << " BACKUPWHOLE";
        QTest::newRow("empty") << "";
        QTest::newRow("editor's save") << "Save config";
    }

    void UnknownEventLeavesThePageAreaEmpty()
    {
        QFETCH(QString, event);
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnHome_BackupWhole, Qt::LeftButton);
        window.OnBackEvent(window.BackupWhole(), event);
        QVERIFY(VisiblePages(window).isEmpty());
        QCOMPARE(window.TabControl1->currentWidget(), window.tiBackupWhole);
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
        QCOMPARE(window.TabControl1->currentWidget(), window.tiHome);
    }

    void EventWithoutSenderShowsItsPage()
    {
        TfmMain window;
        window.show();
        window.SetRestoreMode(true);
        // No home button was pressed, so the event alone must bring up the page, placed on
        // tiBackupWhole and headed for restore.
        window.OnBackEvent(nullptr, QStringLiteral("BACKUPWHOLE"));
        QVERIFY(!window.BackupWhole()->isHidden());
        QCOMPARE(window.BackupWhole()->parentWidget(), window.tiBackupWhole);
        QCOMPARE(window.BackupWhole()->lblWhole_SelectConfig->text(),
                 QStringLiteral("Please select connection for RESTORE."));
    }

    // The shipped page in a window of the program: no browser, the sections reachable by their links.
    void HelpOpensTheShippedHelpPage()
    {
        TDialogAnswers answers;
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnMenu_Help, Qt::LeftButton);
        // The help window is found among the main window's children. No shell target recorded
        // means nothing was handed to an outside browser.
        auto *help = window.findChild<TfmHelp *>();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->parentWidget(), &window);
        QVERIFY(answers.ShellTargets().isEmpty());
        QVERIFY(answers.Messages().isEmpty());
        QTextBrowser *browser = help->tbHelp();
        QCOMPARE(browser->source(), QUrl::fromLocalFile(HelpFileName()));
        QVERIFY(browser->toPlainText().contains(QLatin1String("Vaultrix")));
        QVERIFY(browser->toPlainText().contains(QLatin1String("Alt+Home")));

        // Every link of the contents line names an anchor of the page.
        QStringList links;
        QStringList anchors;
        // Walks every text fragment. An href starting with # is an internal link, kept without the
        // #. anchorNames lists the anchors that fragment defines.
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextCharFormat format = fragment.fragment().charFormat();
                if (format.anchorHref().startsWith(QLatin1Char('#')))
                    links << format.anchorHref().mid(1);
                anchors << format.anchorNames();
            }
        // The contents line has seven internal links, and each must match some anchor.
        QCOMPARE(links.size(), 7);
        for (const QString &link : links)
            QVERIFY2(anchors.contains(link), qPrintable(link));

        // F1 brings the same window back; Escape closes it.
        help->close();
        // The F1 shortcut only reaches the active window, so the window is activated first.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F1);
        QTRY_VERIFY(help->isVisible()); // a button's shortcut presses it visibly, after a moment
        // Reopening reuses the existing help window rather than making a second one.
        QCOMPARE(window.findChildren<TfmHelp *>().size(), 1);
        QTest::keyClick(browser, Qt::Key_Escape);
        QVERIFY(!help->isVisible());
    }

    // A help page that is gone is reported, naming the file, instead of an empty window.
    void AMissingHelpPageIsReported()
    {
        TDialogAnswers answers;
        QWidget owner;
        const QString missing = FSettingsDir.filePath(QStringLiteral("no-help.html"));
        // A missing file gives nullptr and one error message naming the file. The help window is
        // still created as a child of owner, but it is not shown.
        QCOMPARE(ShowHelp(&owner, missing), nullptr);
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtError);
        QVERIFY(answers.Last().Text.startsWith(QStringLiteral("Cannot open the help page [") + missing + "]."));
        QVERIFY(!owner.findChild<TfmHelp *>()->isVisible());
    }

    void ClosingWritesBothSettingsFiles()
    {
        TAppSettings *settings = GetAppSettings();
        // A value set before the window exists must survive closing and reloading.
        settings->SetLastRestoreFileName(QStringLiteral("/tmp/last.sql"));
        // Both files are removed first, so their existence afterwards proves that closing wrote
        // them.
        QFile::remove(settings->SettingsFileName());
        QFile::remove(settings->ConnectionsFileName());
        {
            // The window lives only in this block and is destroyed before the files are checked.
            TfmMain window;
            window.show();
            QTest::mouseClick(window.btnClose, Qt::LeftButton);
            QVERIFY(!window.isVisible());
        }
        QVERIFY(QFile::exists(settings->SettingsFileName()));
        QVERIFY(QFile::exists(settings->ConnectionsFileName()));
        // Reloading from the same folder must read the saved value back.
        InitAppSettings(FSettingsDir.path());
        QCOMPARE(GetAppSettings()->LastRestoreFileName(), QStringLiteral("/tmp/last.sql"));
    }

    // A Settings.ini that is a folder cannot be written; closing says so and still closes.
    void ClosingTellsWhenTheSettingsCannotBeSaved()
    {
        TAppSettings *settings = GetAppSettings();
        QFile::remove(settings->SettingsFileName());
        // A folder under the settings file's name cannot be written as a file, so saving fails.
        QVERIFY(QDir().mkdir(settings->SettingsFileName()));
        TDialogAnswers answers;
        {
            TfmMain window;
            window.show();
            QTest::mouseClick(window.btnClose, Qt::LeftButton);
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtError);
        QVERIFY2(answers.Last().Text.startsWith(QStringLiteral("The settings could not be saved: ") +
                                                settings->SettingsFileName()),
                 qPrintable(answers.Last().Text));
        // Removes the folder so that later tests in the shared settings folder can write the file.
        QVERIFY(QDir().rmdir(settings->SettingsFileName()));
    }

    void NothingIsWrittenBeforeTheWindowCloses()
    {
        TAppSettings *settings = GetAppSettings();
        QFile::remove(settings->SettingsFileName());
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnHome_BackupWhole, Qt::LeftButton);
        QTest::mouseClick(window.btnHome, Qt::LeftButton);
        // Moving between pages writes nothing; the settings file appears only on close.
        QVERIFY(!QFile::exists(settings->SettingsFileName()));
    }

    void StyleSheetStylesEveryNamedStyle_data()
    {
        QTest::addColumn<QString>("style");
        // Each name must appear in the sheet as the selector [styleLookup="name"].
        for (const char *style :
             {"pnlBackgroundStyle1", "btnMinimizeStyle1", "btnCloseStyle1", "blue_menu_style", "btnHomeStyle1",
              "btnMenu_HelpStyle1", "ButtonMain", "pnlWhole_ConfgStyle1", "btnWhole_AddConfigStyle1",
              "btnWhole_EditConfigStyle1", "btnWhole_DeletConfigStyle1", "btnBackStyle1", "blue_button_style",
              "btnBackwardStyle", "btnCancelStyle", "btnTestConnectStyle"})
            QTest::newRow(style) << QString::fromLatin1(style);
    }

    void StyleSheetStylesEveryNamedStyle()
    {
        QFETCH(QString, style);
        QVERIFY(StyleSheetText().contains(QStringLiteral("[styleLookup=\"%1\"]").arg(style)));
    }

    void EveryPictureTheStyleSheetNamesExists()
    {
        const QString sheet = StyleSheetText();
        // Captures every resource path inside url(:/...) and checks that each loads as an image.
        // At least ten matches are required, so a sheet with no pictures, or a pattern that never
        // matches, fails.
        QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
        int count = 0;
        for (const QRegularExpressionMatch &match : url.globalMatch(sheet)) {
            QVERIFY2(!QImage(match.captured(1)).isNull(), qPrintable(match.captured(1)));
            ++count;
        }
        QVERIFY(count >= 10);
        for (const char *role : {"backup", "restore"})
            QVERIFY(!StyleImage(QString::fromLatin1(role)).isNull());
        // An unknown role gives a null image, not some default.
        QVERIFY(StyleImage(QStringLiteral("no such role")).isNull());
    }

    // The window grows from its starting size but not below a size where the pages fit; the home
    // buttons stay in the middle.
    void ResizesDownToAMinimumWithTheHomeButtonsCentred()
    {
        TfmMain window;
        window.show();
        QCOMPARE(window.minimumSize(), QSize(TfmMain::MinimumWidth, TfmMain::MinimumHeight));
        QVERIFY(window.maximumSize().width() > 810);
        // Sizes below the minimum are clamped to it.
        window.resize(300, 200);
        QCOMPARE(window.size(), window.minimumSize());
        QVERIFY(window.minimumSizeHint().width() <= TfmMain::MinimumWidth);
        window.resize(1100, 700);
        // The window system may apply a resize later, so QTRY_COMPARE waits for it.
        QTRY_COMPARE(window.size(), QSize(1100, 700));
        for (QPushButton *button : {window.btnHome_BackupWhole, window.btnHome_RestoreWhole}) {
            // Each button's centre is mapped into the home tab; within 2 pixels of the tab's
            // middle counts as centred.
            const int centre = button->mapTo(window.tiHome, button->rect().center()).x();
            QVERIFY2(qAbs(centre - window.tiHome->width() / 2) <= 2, qPrintable(QString::number(centre)));
        }
        // The window has no frame, so a size grip must be present to resize it.
        QVERIFY(window.findChild<QSizeGrip *>());
    }

    void MinimizeButtonMinimizes()
    {
        TfmMain window;
        window.show();
        QTest::mouseClick(window.btnMinimize, Qt::LeftButton);
        QVERIFY(window.windowState().testFlag(Qt::WindowMinimized));
    }
};

VAULTRIX_UI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
