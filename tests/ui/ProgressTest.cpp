#include "UiTestMain.h"
#include "uMain.h"
#include "uProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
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

    QCOMPARE(cancels, QList<QObject *>{&page});
    QCOMPARE(page.ProgressValue(), 10);
    QCOMPARE(page.ProgressMax(), 10);
    QVERIFY(!page.btnProgressCancel()->isEnabled());
    QVERIFY(events.isEmpty());
    page.acNextUpdate(&page);
    QVERIFY(!page.btnProgressCancel()->isEnabled());

    // The next run starts with a new maximum, and Cancel works again.
    page.btnProgressCancel()->setEnabled(true);
    page.SetProgressMax(4);
    page.SetProgressValue(1);
    QVERIFY(page.btnProgressCancel()->isEnabled());
    QTest::mouseClick(page.btnProgressCancel(), Qt::LeftButton);
    QCOMPARE(cancels.size(), 2);
}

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

void TfrmProgressTest::NextRaisesTheResultOfTheRunningWizard()
{
    QList<QPair<QObject *, QString>> events;
    TfrmProgress page;

    page.acNextExecute(&page); // no OnBack yet: nothing happens

    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    RestoreMode = false;
    page.acNextExecute(&page);
    RestoreMode = true;
    page.acNextExecute(&page);
    RestoreMode = false;

    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).first, &page);
    QCOMPARE(events.at(0).second, QStringLiteral("BACKUPRESULT"));
    QCOMPARE(events.at(1).second, QStringLiteral("RESTORERESULT"));
}

VAULTRIX_UI_TEST_MAIN(TfrmProgressTest)
#include "ProgressTest.moc"
