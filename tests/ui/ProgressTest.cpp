/*
 * Drives the progress page through its setters and button clicks, then checks what the bar, the
 * Cancel and Next buttons and the two detail labels show. SetProgressMax and SetProgressValue set
 * the step count. SetFineProgress moves the bar inside the current step until -1 ends it.
 * ShowDetail fills the table and statistics lines, and ClearDetail empties them. Cancel is checked
 * to call its handler once per click and to fill the bar. acNextExecute raises a result event
 * through OnBack, and SetRestoreMode chooses which one.
 */
#include "UiTestMain.h"
#include "uProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Finds a push button among the page's children by object name; the tests use it for the Next
// button.
QPushButton *Button(TfrmProgress &APage, const char *AName)
{
    return APage.findChild<QPushButton *>(QLatin1String(AName));
}
} // namespace

class TfrmProgressTest : public QObject
{
    Q_OBJECT

  private slots:
    void StartsWithNextHiddenAndDisabled();
    void CancelOnlyWhileTheBarIsNotFull_data();
    void CancelOnlyWhileTheBarIsNotFull();
    void CancelCallsTheEngineOnceAndFillsTheBar();
    void CancelWithoutEngineStillFillsTheBar();
    void NextRaisesTheResultOfTheRunningWizard();
    void ARunsShareMovesTheBarInsideAStep();
    void DetailLinesSayWhereTheRunStands_data();
    void DetailLinesSayWhereTheRunStands();
};

void TfrmProgressTest::StartsWithNextHiddenAndDisabled()
{
    TfrmProgress page;
    page.show();
    QVERIFY(Button(page, "btnProgress_Next")->isHidden());
    QVERIFY(!Button(page, "btnProgress_Next")->isEnabled());
    QVERIFY(page.lblCaption()->text().isEmpty());
    QCOMPARE(page.ProgressValue(), 0);
    QVERIFY(page.btnProgressCancel()->isEnabled());
}

// Each row gives a maximum and a value to set, the value the page should report back, and whether
// Cancel stays enabled. Next is expected to be enabled exactly when Cancel is not. Setting 11 on a
// maximum of 10 reads back as 10, and 0 of 0 counts as full.
void TfrmProgressTest::CancelOnlyWhileTheBarIsNotFull_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shownValue");
    QTest::addColumn<bool>("cancelEnabled");

    QTest::newRow("3 of 10") << 10 << 3 << 3 << true;
    QTest::newRow("10 of 10") << 10 << 10 << 10 << false;
    QTest::newRow("0 of 0") << 0 << 0 << 0 << false;
    QTest::newRow("a value past the end is the end") << 10 << 11 << 10 << false;
}

void TfrmProgressTest::CancelOnlyWhileTheBarIsNotFull()
{
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, shownValue);
    QFETCH(bool, cancelEnabled);

    TfrmProgress page;
    page.show();
    page.SetProgressMax(maximum);
    page.SetProgressValue(value);

    QCOMPARE(page.ProgressValue(), shownValue);
    QCOMPARE(page.btnProgressCancel()->isEnabled(), cancelEnabled);
    QCOMPARE(Button(page, "btnProgress_Next")->isEnabled(), !cancelEnabled);
    // QProgressBar would turn an empty range into a running busy indicator.
    auto *bar = page.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    QVERIFY(bar->maximum() > 0);
    // The bar shows full exactly when Cancel is off, so in the 0 of 0 row it sits at its own
    // positive maximum.
    QCOMPARE(bar->value() == bar->maximum(), !cancelEnabled);
}

// Cancel does not leave the page: the runner does that once the engine has stopped.
void TfrmProgressTest::CancelCallsTheEngineOnceAndFillsTheBar()
{
    QList<QObject *> cancels;
    QStringList events;
    TfrmProgress page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    page.SetOnCancelButtonPressed([&cancels](QObject *Sender) { cancels.append(Sender); });
    page.show();
    page.SetProgressMax(10);
    page.SetProgressValue(3);

    QTest::mouseClick(page.btnProgressCancel(), Qt::LeftButton);

    // The handler gets the page itself as sender, exactly once.
    QCOMPARE(cancels, QList<QObject *>{&page});
    // Cancel moves the value to the maximum, here from 3 to 10, and leaves the maximum unchanged.
    QCOMPARE(page.ProgressValue(), 10);
    QCOMPARE(page.ProgressMax(), 10);
    QVERIFY(!page.btnProgressCancel()->isEnabled());
    QVERIFY(events.isEmpty());
    // Updating the Next action after a cancel does not turn Cancel back on.
    page.acNextUpdate(&page);
    QVERIFY(!page.btnProgressCancel()->isEnabled());

    // The next run starts with a new maximum, and Cancel works again.
    page.btnProgressCancel()->setEnabled(true);
    page.SetProgressMax(4);
    page.SetProgressValue(1);
    // A new maximum of 4 with a value of 1 keeps the re-enabled Cancel on, so a second click
    // reaches the handler again.
    QVERIFY(page.btnProgressCancel()->isEnabled());
    QTest::mouseClick(page.btnProgressCancel(), Qt::LeftButton);
    QCOMPARE(cancels.size(), 2);
}

// With no cancel handler set, the click still fills the bar (2 of 5 becomes 5 of 5) and turns
// Cancel off.
void TfrmProgressTest::CancelWithoutEngineStillFillsTheBar()
{
    TfrmProgress page;
    page.show();
    page.SetProgressMax(5);
    page.SetProgressValue(2);

    QTest::mouseClick(page.btnProgressCancel(), Qt::LeftButton);

    QCOMPARE(page.ProgressValue(), 5);
    QVERIFY(!page.btnProgressCancel()->isEnabled());
}

// acNextExecute raises BACKUPRESULT or RESTORERESULT through OnBack, with the page as sender,
// depending on SetRestoreMode. Of the three calls, the first comes before OnBack is set, so only
// two events arrive.
void TfrmProgressTest::NextRaisesTheResultOfTheRunningWizard()
{
    QList<QPair<QObject *, QString>> events;
    TfrmProgress page;

    page.acNextExecute(&page); // no OnBack yet: nothing happens

    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    page.SetRestoreMode(false);
    page.acNextExecute(&page);
    page.SetRestoreMode(true);
    page.acNextExecute(&page);

    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).first, &page);
    QCOMPARE(events.at(0).second, QStringLiteral("BACKUPRESULT"));
    QCOMPARE(events.at(1).second, QStringLiteral("RESTORERESULT"));
}

// One table of one: the step says 1 of 1 from the table's start, the share says how far it got.
void TfrmProgressTest::ARunsShareMovesTheBarInsideAStep()
{
    TfrmProgress page;
    page.show();
    auto *bar = page.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    page.SetProgressMax(1);
    // A share of 0 is set before the value, so step 1 of 1 counts from the step's start: the bar
    // stays at 0 and Cancel stays on.
    page.SetFineProgress(0);
    page.SetProgressValue(1);
    QCOMPARE(bar->value(), 0);
    QVERIFY(page.btnProgressCancel()->isEnabled());
    page.SetFineProgress(0.42);
    // A share of 0.42 puts the bar at 42 percent of its own scale, computed as maximum*42/100 in
    // integer arithmetic.
    QCOMPARE(bar->value(), bar->maximum() * 42 / 100);
    page.SetFineProgress(1.0);
    // Even a share of 1.0 stops short of full while the share is active.
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(page.btnProgressCancel()->isEnabled());
    // The last step, or a cancel, ends the share: the bar is full and Cancel goes.
    page.SetFineProgress(-1);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!page.btnProgressCancel()->isEnabled());
    // After the share has ended, a new share of 0.5 and a value of 0 are set. A Cancel click still
    // fills the bar and reports value 1, the maximum.
    page.SetFineProgress(0.5);
    page.SetProgressValue(0);
    QTest::mouseClick(page.btnProgressCancel(), Qt::LeftButton);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(page.ProgressValue(), 1);
}

// Each row gives a run detail and the two label texts expected for it. An estimate of -1 means
// none, and the table line then drops the "of about" part. Bytes are always 12*1024*1024
// (12,582,912), shown as 12.0 MB, written for a backup and read for a restore.
void TfrmProgressTest::DetailLinesSayWhereTheRunStands_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("estimate");
    QTest::addColumn<double>("share");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("tableLine");
    QTest::addColumn<QString>("statsLine");
    // Separator between the figures of the statistics line: a middle dot with three spaces on each
    // side.
    const QString dot = QStringLiteral("   \u00b7   ");
    // The expected time left fits elapsed time scaled by the unfinished share: 30 s at 0.25 gives
    // 30/0.25 - 30 = 90 s, shown as 1:30 min.
    QTest::newRow("backup inside a table")
        << false << "orders" << qint64(1234567) << qint64(2000000) << 0.25 << qint64(30000)
        << "Table orders: 1,234,567 rows of about 2,000,000"
        << QStringLiteral("12.0 MB written") + dot + "30.0 s elapsed" + dot + "about 1:30 min left";
    // With no estimate and 1.5 s elapsed, the expected line has no time left even though the share
    // is 0.5.
    QTest::newRow("too early for an estimate")
        << false << "orders" << qint64(0) << qint64(-1) << 0.5 << qint64(1500) << "Table orders: 0 rows"
        << QStringLiteral("12.0 MB written") + dot + "1.5 s elapsed";
    // At a share of 0.5, 4 s elapsed gives 4/0.5 - 4 = 4.0 s left, in seconds because it is under
    // a minute.
    QTest::newRow("restore naming its table")
        << true << "orders" << qint64(77) << qint64(-1) << 0.5 << qint64(4000)
        << QStringLiteral("Table orders \u2013 77 statements run")
        << QStringLiteral("12.0 MB read") + dot + "4.0 s elapsed" + dot + "about 4.0 s left";
    // An empty table name drops the "Table" prefix, a share of 0 gives no time left, and 100 ms
    // stays in milliseconds.
    QTest::newRow("restore before any table")
        << true << "" << qint64(3) << qint64(-1) << 0.0 << qint64(100) << "3 statements run"
        << QStringLiteral("12.0 MB read") + dot + "100 ms elapsed";
}

// ShowDetail takes the elapsed time in milliseconds and the restore flag. QTEST compares each
// label with its column, and ClearDetail must empty the table line again.
void TfrmProgressTest::DetailLinesSayWhereTheRunStands()
{
    QFETCH(bool, restore);
    QFETCH(QString, table);
    QFETCH(qint64, rows);
    QFETCH(qint64, estimate);
    QFETCH(double, share);
    QFETCH(qint64, elapsed);
    TfrmProgress page;
    TRunDetail detail;
    detail.Table = table;
    detail.Rows = rows;
    detail.TotalRows = rows;
    detail.EstimatedRows = estimate;
    detail.Bytes = 12 * 1024 * 1024;
    detail.Fraction = share;
    page.ShowDetail(detail, elapsed, restore);
    QTEST(page.lblProgressTable()->text(), "tableLine");
    QTEST(page.lblProgressStats()->text(), "statsLine");
    page.ClearDetail();
    QVERIFY(page.lblProgressTable()->text().isEmpty());
}

VAULTRIX_UI_TEST_MAIN(TfrmProgressTest)
#include "ProgressTest.moc"
