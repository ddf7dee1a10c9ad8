#include "DialogAnswers.h"

#include "UiTestMain.h"
#include "uTableList.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {
QStringList Names(int ACount, const QString &APrefix = QStringLiteral("t"))
{
    QStringList names;
    for (int i = 0; i < ACount; ++i)
        names.append(APrefix + QString::number(i));
    return names;
}

QCheckBox *Box(TfrmTableList &APage, int AIndex)
{
    return APage.findChild<QCheckBox *>(QStringLiteral("cbTable") + QString::number(AIndex));
}

QList<QCheckBox *> Boxes(TfrmTableList &APage)
{
    return APage.findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^cbTable")));
}

// The page at the window's page size, its list panel made AHeight high.
void ShowWithPanelHeight(TfrmTableList &APage, int AHeight, int AWidth = 790)
{
    APage.findChild<QWidget *>(QStringLiteral("pnlTable_Background"))->setFixedHeight(AHeight);
    APage.resize(AWidth, AHeight + 200);
    APage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&APage));
}

struct TRecordedEvent
{
    QObject *Sender;
    QString Event;
};
} // namespace

class TfrmTableListTest : public QObject
{
    Q_OBJECT

  private slots:
    void PlacesBoxesInColumnsOfPanelRows_data();
    void PlacesBoxesInColumnsOfPanelRows();
    void KeepsEveryRowAboveTheSidewaysScrollBar();
    void SelectClearAndInvertActOnEveryBox();
    void NextHandsOnTickedNamesInListOrder();
    void NextWithNothingTickedWarnsAndStays_data();
    void NextWithNothingTickedWarnsAndStays();
    void RebuildingGivesFreshTickedBoxes();
    void BackFreesBoxesButKeepsCheckedList();
    void ShowsAmpersandsAndHandsOnTheRealName();
    void ViewsAreMarkedAndTooltipsGiveRowsAndSize();
    void SelectionLineFollowsEveryTick();
};

void TfrmTableListTest::PlacesBoxesInColumnsOfPanelRows_data()
{
    QTest::addColumn<int>("panelHeight");
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("406 high: first box") << 406 << 25 << 0 << QPoint(2, 0);
    QTest::newRow("406 high: last of the first column") << 406 << 25 << 19 << QPoint(2, 380);
    QTest::newRow("406 high: second column starts at the top") << 406 << 25 << 20 << QPoint(202, 0);
    QTest::newRow("406 high: second column goes on down") << 406 << 25 << 24 << QPoint(202, 80);
    QTest::newRow("59 high: two rows") << 59 << 5 << 4 << QPoint(402, 0);
    QTest::newRow("under 20 high: the first box already moves on") << 15 << 3 << 0 << QPoint(202, 0);
    QTest::newRow("under 20 high: all stack in that column") << 15 << 3 << 2 << QPoint(202, 40);
}

void TfrmTableListTest::PlacesBoxesInColumnsOfPanelRows()
{
    QFETCH(int, panelHeight);
    QFETCH(int, tableCount);
    QFETCH(int, index);
    QFETCH(QPoint, position);

    TfrmTableList page;
    ShowWithPanelHeight(page, panelHeight);
    page.CreateTableNameList(Names(tableCount));

    QCOMPARE(page.TableCount(), tableCount);
    QCOMPARE(Boxes(page).size(), tableCount);
    QCheckBox *box = Box(page, index);
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("t") + QString::number(index));
    QCOMPARE(box->pos(), position);
    QCOMPARE(box->size(), QSize(200, 20));
    QVERIFY(box->isChecked());
}

// With more columns than the page is wide, the scroll bar takes its height from the rows.
void TfrmTableListTest::KeepsEveryRowAboveTheSidewaysScrollBar()
{
    TfrmTableList page;
    ShowWithPanelHeight(page, 266);
    page.CreateTableNameList(Names(45));

    auto *scrollBox = page.findChild<QScrollArea *>(QStringLiteral("HorzScrollBox1"));
    QTRY_VERIFY(scrollBox->horizontalScrollBar()->isVisible());
    QVERIFY(!scrollBox->verticalScrollBar()->isVisible());
    for (QCheckBox *box : Boxes(page))
        QVERIFY2(box->geometry().bottom() < scrollBox->viewport()->height(), qPrintable(box->objectName()));
    QCOMPARE(Box(page, 1)->pos(), QPoint(2, 20));
    scrollBox->horizontalScrollBar()->setValue(scrollBox->horizontalScrollBar()->maximum());
    QVERIFY(Box(page, 44)->mapTo(scrollBox->viewport(), QPoint(199, 0)).x() < scrollBox->viewport()->width());
}

void TfrmTableListTest::SelectClearAndInvertActOnEveryBox()
{
    TfrmTableList page;
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(Names(4));
    auto ticked = [&page] {
        QString marks;
        for (int i = 0; i < page.TableCount(); ++i)
            marks += Box(page, i)->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
        return marks;
    };

    QCOMPARE(ticked(), QStringLiteral("xxxx"));
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnTablesList_Clear")), Qt::LeftButton);
    QCOMPARE(ticked(), QStringLiteral("...."));
    Box(page, 1)->setChecked(true);
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnTablesList_Invert")), Qt::LeftButton);
    QCOMPARE(ticked(), QStringLiteral("x.xx"));
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnTablesList_SelectAll")), Qt::LeftButton);
    QCOMPARE(ticked(), QStringLiteral("xxxx"));
}

// The list follows the order of the names given, not the order of the ticks.
void TfrmTableListTest::NextHandsOnTickedNamesInListOrder()
{
    TDialogAnswers answers;
    QList<TRecordedEvent> events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(
        {QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("mid"), QStringLiteral("beta")});
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnTablesList_Clear")), Qt::LeftButton);
    for (int index : {3, 0, 2})
        QTest::mouseClick(Box(page, index), Qt::LeftButton, {}, QPoint(8, 10)); // on the tick mark

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnNext")), Qt::LeftButton);

    QVERIFY(answers.Messages().isEmpty());
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).Sender, &page);
    QCOMPARE(events.at(0).Event, QStringLiteral("STARTBACKUP"));
    QVERIFY(page.CheckedList());
    QCOMPARE(*page.CheckedList(), (QStringList{QStringLiteral("zeta"), QStringLiteral("mid"), QStringLiteral("beta")}));
    // The backup file page follows; the boxes go, the list stays for the backup.
    page.DestroyTableList();
    QCOMPARE(page.TableCount(), 0);
    QVERIFY(Boxes(page).isEmpty());
    QCOMPARE(page.CheckedList()->size(), 3);
    page.DestroyCheckedList();
    QVERIFY(!page.CheckedList());
}

void TfrmTableListTest::NextWithNothingTickedWarnsAndStays_data()
{
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<QString>("beforeNext");

    QTest::newRow("database without tables") << 0 << QString();
    QTest::newRow("all cleared") << 3 << QStringLiteral("btnTablesList_Clear");
    QTest::newRow("all ticked, then inverted") << 3 << QStringLiteral("btnTablesList_Invert");
}

void TfrmTableListTest::NextWithNothingTickedWarnsAndStays()
{
    QFETCH(int, tableCount);
    QFETCH(QString, beforeNext);

    TDialogAnswers answers;
    QStringList events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(Names(tableCount));
    QCOMPARE(Boxes(page).size(), tableCount);
    if (!beforeNext.isEmpty())
        QTest::mouseClick(page.findChild<QWidget *>(beforeNext), Qt::LeftButton);

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnNext")), Qt::LeftButton);

    QCOMPARE(answers.Messages().size(), 1);
    QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
    QCOMPARE(answers.Last().Text, QStringLiteral("Please check tables for backup"));
    QVERIFY(events.isEmpty());
    QVERIFY(page.CheckedList());
    QVERIFY(page.CheckedList()->isEmpty());
    QCOMPARE(page.TableCount(), tableCount);
}

// Coming back from the file page or the connection list builds the boxes anew, all ticked.
void TfrmTableListTest::RebuildingGivesFreshTickedBoxes()
{
    TfrmTableList page;
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(Names(30, QStringLiteral("old")));
    Box(page, 0)->setChecked(false);
    Box(page, 25)->setChecked(false);

    page.DestroyTableList();
    page.CreateTableNameList(Names(3, QStringLiteral("new")));

    const QList<QCheckBox *> boxes = Boxes(page);
    QCOMPARE(boxes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(Box(page, i)->text(), QStringLiteral("new") + QString::number(i));
        QVERIFY(Box(page, i)->isChecked());
    }
    QVERIFY(!Box(page, 25));
}

void TfrmTableListTest::BackFreesBoxesButKeepsCheckedList()
{
    TDialogAnswers answers;
    QList<TRecordedEvent> events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(Names(2));
    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnNext")), Qt::LeftButton);
    page.CreateTableNameList(Names(5));

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnBack")), Qt::LeftButton);

    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(1).Sender, &page);
    QCOMPARE(events.at(1).Event, QStringLiteral("BACKUPWHOLE"));
    QCOMPARE(page.TableCount(), 0);
    QVERIFY(Boxes(page).isEmpty());
    QCOMPARE(*page.CheckedList(), Names(2));
}

void TfrmTableListTest::ShowsAmpersandsAndHandsOnTheRealName()
{
    TfrmTableList page;
    page.SetOnBack([](QObject *, const QString &) {});
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList({QStringLiteral("R&D"), QStringLiteral("a&&b")});

    QTest::mouseClick(page.findChild<QWidget *>(QStringLiteral("btnNext")), Qt::LeftButton);

    QCOMPARE(Box(page, 0)->text(), QStringLiteral("R&&D"));
    QCOMPARE(*page.CheckedList(), (QStringList{QStringLiteral("R&D"), QStringLiteral("a&&b")}));
}

// Views carry a lighter "(view)" after the name; every box's tooltip tells what the server knows.
void TfrmTableListTest::ViewsAreMarkedAndTooltipsGiveRowsAndSize()
{
    TfrmTableList page;
    ShowWithPanelHeight(page, 406);
    page.CreateTableNameList(
        {QStringLiteral("orders"), QStringLiteral("order_totals"), QStringLiteral("ids"), QStringLiteral("unknown")});
    QHash<QString, TTableInfo> info;
    info.insert(QStringLiteral("orders"), {false, false, 12345, 3 * 1024 * 1024});
    info.insert(QStringLiteral("order_totals"), {true, false, -1, -1});
    info.insert(QStringLiteral("ids"), {false, true, 1, 8192});
    page.SetTableInfo(info);

    QCOMPARE(Box(page, 0)->toolTip(), QStringLiteral("orders\nTable: about 12,345 rows, 3.0 MB"));
    QCOMPARE(Box(page, 1)->toolTip(), QStringLiteral("order_totals\nView: its rows are those of the tables it reads"));
    QCOMPARE(Box(page, 2)->toolTip(), QStringLiteral("ids\nSequence: about 1 rows, 8.0 KB"));
    QCOMPARE(Box(page, 3)->toolTip(), QStringLiteral("unknown"));
    // The name stays the box's text; the mark sits after it, inside the box.
    QCOMPARE(Box(page, 1)->text(), QStringLiteral("order_totals"));
    auto *mark = Box(page, 1)->findChild<QLabel *>(QStringLiteral("lblViewMark"));
    QVERIFY(mark && mark->isVisible());
    QCOMPARE(mark->text(), QStringLiteral("(view)"));
    QVERIFY(mark->x() > Box(page, 1)->fontMetrics().horizontalAdvance(QStringLiteral("order_totals")));
    QVERIFY(mark->geometry().right() < Box(page, 1)->width());
    QVERIFY(!Box(page, 0)->findChild<QLabel *>(QStringLiteral("lblViewMark")));
}

// "n of m selected" follows every tick, the buttons and a rebuild.
void TfrmTableListTest::SelectionLineFollowsEveryTick()
{
    TfrmTableList page;
    ShowWithPanelHeight(page, 406);
    auto *line = page.findChild<QLabel *>(QStringLiteral("lblSelected"));
    page.CreateTableNameList(Names(5));
    QCOMPARE(line->text(), QStringLiteral("5 of 5 selected"));
    QTest::mouseClick(Box(page, 1), Qt::LeftButton, {}, QPoint(8, 10));
    QCOMPARE(line->text(), QStringLiteral("4 of 5 selected"));
    page.acInvertExecute(&page);
    QCOMPARE(line->text(), QStringLiteral("1 of 5 selected"));
    page.acClearAllExecute(&page);
    QCOMPARE(line->text(), QStringLiteral("0 of 5 selected"));
    page.CreateTableNameList(Names(2));
    QCOMPARE(page.SelectionText(), QStringLiteral("2 of 2 selected"));
    page.DestroyTableList();
    QVERIFY(line->text().isEmpty());
}

VAULTRIX_UI_TEST_MAIN(TfrmTableListTest)
#include "TableListTest.moc"
