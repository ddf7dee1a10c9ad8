#include "DialogAnswers.h"

#include "UiTestMain.h"
#include "uStartBackup.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

class TfrmStartBackupTest : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void ProposesTheDefaultNameOnceAtCreation();
    void StartTestsTheTrimmedPathAndHandsOnTheText_data();
    void StartTestsTheTrimmedPathAndHandsOnTheText();
    void BrowseReplacesThePathOnlyWhenConfirmed();
    void BackListsTheTablesAgain();
    void IncludeRoutinesIsTickedUntilTheUserUnticksIt();

  private:
    QDateTime FNow;
};

void TfrmStartBackupTest::init()
{
    FNow = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    SetBackupClock([this] { return FNow; });
}

void TfrmStartBackupTest::cleanup()
{
    SetBackupClock({});
}

// A later visit keeps the first proposal, even once the clock has moved on.
void TfrmStartBackupTest::ProposesTheDefaultNameOnceAtCreation()
{
    const QString proposed = GetDefaultBackupFileName();
    TfrmStartBackup page;
    QCOMPARE(page.ceFileBackupPath()->text(), proposed);
    QVERIFY(proposed.endsWith(QStringLiteral(".sql")));

    FNow = FNow.addSecs(3600);
    QVERIFY(GetDefaultBackupFileName() != proposed);
    page.hide();
    page.show();
    QCOMPARE(page.ceFileBackupPath()->text(), proposed);
}

void TfrmStartBackupTest::StartTestsTheTrimmedPathAndHandsOnTheText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks only") << QStringLiteral("    ") << false;
    QTest::newRow("tabs and line breaks") << QStringLiteral("\t\r\n \x01") << false;
    QTest::newRow("plain path") << QStringLiteral("/tmp/x.sql") << true;
    QTest::newRow("blanks around the path") << QStringLiteral("  /tmp/x.sql \t") << true;
    QTest::newRow("a folder that cannot be written") << QStringLiteral("/proc/no/x.sql") << true;
}

// Whether the path can be written is the backup's business; here only emptiness counts.
void TfrmStartBackupTest::StartTestsTheTrimmedPathAndHandsOnTheText()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);

    TDialogAnswers answers;
    QStringList events;
    TfrmStartBackup page;
    page.SetOnBack([&](QObject *Sender, const QString &AEvent) {
        QCOMPARE(Sender, &page);
        events.append(AEvent);
    });
    page.ceFileBackupPath()->setText(path);

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnStartBackup")), Qt::LeftButton);

    if (accepted) {
        QCOMPARE(events, QStringList{QStringLiteral("BACKUPPROGRESS")});
        QVERIFY(answers.Messages().isEmpty());
    } else {
        QVERIFY(events.isEmpty());
        QCOMPARE(answers.Messages().size(), 1);
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
        QCOMPARE(answers.Last().Text, QStringLiteral("Please specify file name"));
    }
    QCOMPARE(page.ceFileBackupPath()->text(), path);
}

void TfrmStartBackupTest::BrowseReplacesThePathOnlyWhenConfirmed()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString typed = folder.path() + QStringLiteral("/mine.sql");
    const QString chosen = folder.path() + QStringLiteral("/other/chosen.sql");
    TDialogAnswers answers;
    TfrmStartBackup page;
    page.ceFileBackupPath()->setText(typed);
    QWidget *browse = page.findChild<QWidget *>(QStringLiteral("btnOpenBackupFile"));

    answers.AnswerFileDialog(QString());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileBackupPath()->text(), typed);

    answers.AnswerFileDialog(chosen);
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(page.ceFileBackupPath()->text(), chosen);

    QCOMPARE(answers.FileDialogs().size(), 2);
    const TFileDialogRequest &request = answers.FileDialogs().at(0);
    QCOMPARE(request.Kind, TFileDialogRequest::fdSave);
    QVERIFY(request.Title.isEmpty());
    QCOMPARE(QDir(request.Folder).canonicalPath(), QDir(folder.path()).canonicalPath());
    QCOMPARE(request.FileName, QStringLiteral("mine.sql"));
}

void TfrmStartBackupTest::BackListsTheTablesAgain()
{
    QStringList events;
    TfrmStartBackup page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.ceFileBackupPath()->setText(QStringLiteral("kept.sql"));

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnBack")), Qt::LeftButton);

    QCOMPARE(events, QStringList{QStringLiteral("TABLELIST")});
    QCOMPARE(page.ceFileBackupPath()->text(), QStringLiteral("kept.sql"));
}

// The page only holds the choice; the runner hands it to the engine when the backup starts.
void TfrmStartBackupTest::IncludeRoutinesIsTickedUntilTheUserUnticksIt()
{
    TfrmStartBackup page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCheckBox *box = page.cbIncludeRoutines();
    QCOMPARE(box, page.findChild<QCheckBox *>(QStringLiteral("cbIncludeRoutines")));
    QCOMPARE(box->text(), QStringLiteral("Include stored routines and events"));
    QVERIFY(box->isVisible());
    QVERIFY(box->isChecked());
    QVERIFY(box->geometry().top() >= page.ceFileBackupPath()->parentWidget()->geometry().bottom());

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!box->isChecked());
    page.hide();
    page.show();
    QVERIFY(!box->isChecked());
}

VAULTRIX_UI_TEST_MAIN(TfrmStartBackupTest)
#include "StartBackupTest.moc"
