/*
 * Qt Test cases for the table picker TfrmTableList. Table names come in through
 * CreateTableNameList and optional server estimates through SetTableInfo; the rows live in a
 * single QTreeView named "tvTables", with a filter line, Select all, Clear and Invert buttons, and
 * Back and Next. The helpers in the anonymous namespace find widgets by object name and pass the
 * view to the TableListDriver functions, which read the shown rows and the ticks; in the tick
 * strings, x marks a ticked row and a dot an unticked one. Next keeps the ticked names in
 * CheckedList and sends "STARTBACKUP", or warns when nothing is ticked. Back sends "BACKUPWHOLE";
 * DestroyTableList frees the rows and DestroyCheckedList frees the kept list.
 */
#include "DialogAnswers.h"
#include "TableListDriver.h"

#include "UiTestMain.h"
#include "uTableList.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

namespace {
// Builds numbered names from a prefix; for example, Names(3) gives t0, t1 and t2.
QStringList Names(int ACount, const QString &APrefix = QStringLiteral("t"))
{
    QStringList names;
    for (int i = 0; i < ACount; ++i)
        names.append(APrefix + QString::number(i));
    return names;
}

QTreeView *View(TfrmTableList &APage)
{
    return APage.findChild<QTreeView *>(QStringLiteral("tvTables"));
}

QLineEdit *Filter(TfrmTableList &APage)
{
    return APage.findChild<QLineEdit *>(QStringLiteral("edTableFilter"));
}

// Gives the text of one column for every row, in the order the view shows them.
QStringList Shown(TfrmTableList &APage, int AColumn = 0)
{
    return ShownTables(View(APage), AColumn);
}

QString Ticks(TfrmTableList &APage)
{
    return TableTicks(View(APage));
}

void Click(TfrmTableList &APage, const QString &AName)
{
    QTest::mouseClick(APage.findChild<QWidget *>(AName), Qt::LeftButton);
}

void ClickTick(TfrmTableList &APage, int AShownRow)
{
    ClickTableTick(View(APage), AShownRow);
}

// The default size is wide enough for all four columns; waiting for exposure makes geometry,
// scrolling and tooltips reflect a real on-screen window.
void Show(TfrmTableList &APage, int AWidth = 790, int AHeight = 600)
{
    APage.resize(AWidth, AHeight);
    APage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&APage));
}

struct TRecordedEvent
{
    // Kept with the event so tests can check that the page itself sent it.
    QObject *Sender;
    QString Event;
};
} // namespace

class TfrmTableListTest : public QObject
{
    Q_OBJECT

  private slots:
    void FiveThousandTablesAreRowsOfOneList();
    void ColumnsGiveKindRowsAndSize();
    void SortsByEachColumnAndHandsOnTheListOrder_data();
    void SortsByEachColumnAndHandsOnTheListOrder();
    void ButtonsActOnShownRowsAndHiddenTicksStay_data();
    void ButtonsActOnShownRowsAndHiddenTicksStay();
    void FilterHidesRowsButNextTakesEveryTick();
    void LongNamesAreCutWithTheFullNameAsTooltip();
    void NextHandsOnTickedNamesInListOrder();
    void NextWithNothingTickedWarnsAndStays_data();
    void NextWithNothingTickedWarnsAndStays();
    void RebuildingGivesFreshTickedRows();
    void BackFreesRowsButKeepsCheckedList();
    void ShowsAmpersandsAndHandsOnTheRealName();
    void SelectionLineFollowsEveryTick();
    void KeysTickFilterAndGoBack();
};

// Thousands of tables are rows of one list, not a widget each, and all reach the backup.
void TfrmTableListTest::FiveThousandTablesAreRowsOfOneList()
{
    TDialogAnswers answers;
    QStringList events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    Show(page);
    const QStringList names = Names(5000, QStringLiteral("table_"));
    page.CreateTableNameList(names);
    QHash<QString, TTableInfo> info;
    for (int i = 0; i < names.size(); ++i)
        info.insert(names.at(i), {false, false, i, qint64(i) * 16384});
    page.SetTableInfo(info);

    QCOMPARE(page.TableCount(), 5000);
    // Ticks are data of the list's rows, not a check box widget per table.
    QVERIFY(page.findChildren<QCheckBox *>().isEmpty());
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblSelected"))->text(), QStringLiteral("5000 of 5000 selected"));
    QTreeView *view = View(page);
    const QModelIndex last = view->model()->index(4999, 0);
    view->scrollTo(last);
    // The view must be able to scroll the last of the 5000 rows into sight.
    QVERIFY(view->viewport()->rect().contains(view->visualRect(last)));
    QCOMPARE(last.siblingAtColumn(2).data().toString(), QStringLiteral("4,999"));
    QVERIFY(!view->horizontalScrollBar()->isVisible());

    Click(page, QStringLiteral("btnNext"));
    QVERIFY(answers.Messages().isEmpty());
    QCOMPARE(events, QStringList{QStringLiteral("STARTBACKUP")});
    // A fresh list has every row ticked, so Next hands on all 5000 names in the order given.
    QCOMPARE(*page.CheckedList(), names);
}

// The server's estimates stand in columns; a view has none and says why in its tooltip.
void TfrmTableListTest::ColumnsGiveKindRowsAndSize()
{
    TfrmTableList page;
    Show(page);
    page.CreateTableNameList(
        {QStringLiteral("orders"), QStringLiteral("order_totals"), QStringLiteral("ids"), QStringLiteral("unknown")});
    QHash<QString, TTableInfo> info;
    // 3 × 1024 × 1024 bytes shows as "3.0 MB", and 8192 bytes shows as "8.0 KB".
    info.insert(QStringLiteral("orders"), {false, false, 12345, 3 * 1024 * 1024});
    // A view carries -1 for both estimates, which shows as empty cells; "unknown" has no entry at
    // all and shows an empty kind as well.
    info.insert(QStringLiteral("order_totals"), {true, false, -1, -1});
    info.insert(QStringLiteral("ids"), {false, true, 1, 8192});
    page.SetTableInfo(info);

    // Gathers the four horizontal header titles in column order.
    const QStringList headers = [&page] {
        QStringList titles;
        for (int column = 0; column < 4; ++column)
            titles.append(View(page)->model()->headerData(column, Qt::Horizontal).toString());
        return titles;
    }();
    QCOMPARE(headers, (QStringList{"Name", "Kind", "Rows (est.)", "Size (est.)"}));
    QCOMPARE(Shown(page, 0), (QStringList{"orders", "order_totals", "ids", "unknown"}));
    QCOMPARE(Shown(page, 1), (QStringList{"Table", "View", "Sequence", ""}));
    QCOMPARE(Shown(page, 2), (QStringList{"12,345", "", "1", ""}));
    QCOMPARE(Shown(page, 3), (QStringList{"3.0 MB", "", "8.0 KB", ""}));
    const QAbstractItemModel *model = View(page)->model();
    QCOMPARE(model->index(1, 1).data(Qt::ToolTipRole).toString(),
             QStringLiteral("View: its rows are those of the tables it reads"));
    // The name column's tooltip is the name itself, as the long-name test relies on.
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("orders"));
    // Numbers line up on the right, under their right-aligned titles.
    QCOMPARE(model->index(0, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
}

void TfrmTableListTest::SortsByEachColumnAndHandsOnTheListOrder_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("shown");

    // Numbers sort as numbers (9 before 10,000), names without regard to case.
    QTest::newRow("name up") << 0 << Qt::AscendingOrder << QStringList{"alpha", "Beta", "gamma", "v_sum"};
    QTest::newRow("name down") << 0 << Qt::DescendingOrder << QStringList{"v_sum", "gamma", "Beta", "alpha"};
    // Kinds sort by their text: Sequence, then Table, then View; alpha and Beta are both tables.
    QTest::newRow("kind up") << 1 << Qt::AscendingOrder << QStringList{"gamma", "alpha", "Beta", "v_sum"};
    // The view's unknown row estimate (-1) sorts first, then 8, 9 and 10,000, numerically rather
    // than as text.
    QTest::newRow("rows up") << 2 << Qt::AscendingOrder << QStringList{"v_sum", "Beta", "alpha", "gamma"};
    QTest::newRow("rows down") << 2 << Qt::DescendingOrder << QStringList{"gamma", "alpha", "Beta", "v_sum"};
    // Sizes sort the same way: -1, then 1024, 2048 and 4096.
    QTest::newRow("size up") << 3 << Qt::AscendingOrder << QStringList{"v_sum", "alpha", "gamma", "Beta"};
}

void TfrmTableListTest::SortsByEachColumnAndHandsOnTheListOrder()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, shown);

    TfrmTableList page;
    // A no-op callback, because Next sends an event and this test does not check it.
    page.SetOnBack([](QObject *, const QString &) {});
    Show(page);
    const QStringList given{"gamma", "alpha", "v_sum", "Beta"};
    page.CreateTableNameList(given);
    QHash<QString, TTableInfo> info;
    info.insert(QStringLiteral("gamma"), {false, true, 10000, 2048});
    info.insert(QStringLiteral("alpha"), {false, false, 9, 1024});
    info.insert(QStringLiteral("v_sum"), {true, false, -1, -1});
    info.insert(QStringLiteral("Beta"), {false, false, 8, 4096});
    page.SetTableInfo(info);
    QCOMPARE(Shown(page), given); // the server's order until a title is clicked

    View(page)->sortByColumn(column, order);
    QCOMPARE(Shown(page), shown);
    // Unticks whichever row is on top after sorting; the expected list removes that name from the
    // given order, so CheckedList ignores the sort.
    ClickTick(page, 0);
    QCOMPARE(Shown(page), shown); // a tick does not move its row
    Click(page, QStringLiteral("btnNext"));
    QStringList ticked = given;
    ticked.removeOne(shown.at(0));
    QCOMPARE(*page.CheckedList(), ticked);

    // A third click on the title gives back the server's order.
    View(page)->header()->setSortIndicator(-1, Qt::AscendingOrder);
    QCOMPARE(Shown(page), given);
}

void TfrmTableListTest::ButtonsActOnShownRowsAndHiddenTicksStay_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("ticks");

    // Before each button: "x.x.x." over orders, order_items, customers, cust_notes, logs, Orders_Old.
    QTest::newRow("no filter: select all")
        << QStringLiteral("") << QStringLiteral("btnTablesList_SelectAll") << QStringLiteral("xxxxxx");
    QTest::newRow("no filter: clear all")
        << QStringLiteral("") << QStringLiteral("btnTablesList_Clear") << QStringLiteral("......");
    QTest::newRow("no filter: invert") << QStringLiteral("") << QStringLiteral("btnTablesList_Invert")
                                       << QStringLiteral(".x.x.x");
    QTest::newRow("order: select all") << QStringLiteral("order") << QStringLiteral("btnTablesList_SelectAll")
                                       << QStringLiteral("xxx.xx");
    // The filter ignores case: "ORDER" matches orders, order_items and Orders_Old (rows 0, 1 and
    // 5), and Clear unticks only those, so x.x.x. becomes ..x.x.
    QTest::newRow("ORDER: clear all") << QStringLiteral("ORDER") << QStringLiteral("btnTablesList_Clear")
                                      << QStringLiteral("..x.x.");
    // Blanks around the filter are ignored: " cust " shows customers and cust_notes, and Invert
    // flips rows 2 and 3, so x.x.x. becomes x..xx.
    QTest::newRow("cust: invert") << QStringLiteral(" cust ") << QStringLiteral("btnTablesList_Invert")
                                  << QStringLiteral("x..xx.");
    // With no row shown, Select all changes nothing.
    QTest::newRow("nothing shown: select all")
        << QStringLiteral("zzz") << QStringLiteral("btnTablesList_SelectAll") << QStringLiteral("x.x.x.");
}

void TfrmTableListTest::ButtonsActOnShownRowsAndHiddenTicksStay()
{
    QFETCH(QString, filter);
    QFETCH(QString, button);
    QFETCH(QString, ticks);

    TfrmTableList page;
    Show(page);
    page.CreateTableNameList({"orders", "order_items", "customers", "cust_notes", "logs", "Orders_Old"});
    // A fresh list is all ticked, so clicking rows 1, 3 and 5 unticks them.
    for (int row : {1, 3, 5})
        ClickTick(page, row);
    QCOMPARE(Ticks(page), QStringLiteral("x.x.x."));
    QTest::keyClicks(Filter(page), filter);

    Click(page, button);

    QCOMPARE(Ticks(page), ticks);
    Filter(page)->clear();
    // Clearing the filter shows all rows again but changes no tick.
    QCOMPARE(Ticks(page), ticks);
    QVERIFY(page.findChild<QWidget *>(button)->toolTip().contains(QStringLiteral("the filter hides keep their ticks")));
}

// The filter only hides: ticks of hidden rows stay, and Next takes every ticked row.
void TfrmTableListTest::FilterHidesRowsButNextTakesEveryTick()
{
    TfrmTableList page;
    page.SetOnBack([](QObject *, const QString &) {});
    Show(page);
    page.CreateTableNameList({"wp_posts", "wp_users", "shop_orders", "shop_items", "audit"});
    QCOMPARE(Filter(page)->placeholderText(), QStringLiteral("Filter tables"));
    // Unticks wp_users before the filter hides it.
    ClickTick(page, 1);
    QTest::keyClicks(Filter(page), QStringLiteral("Shop"));

    QCOMPARE(Shown(page), (QStringList{"shop_orders", "shop_items"}));
    // "Shop" matches both shop_ tables regardless of case; the selection line adds how many rows
    // are shown while the filter hides some.
    QCOMPARE(page.SelectionText(), QStringLiteral("4 of 5 selected, 2 shown"));
    // Row 1 of the shown rows is shop_items, so it is unticked while the hidden wp_users stays
    // unticked too.
    ClickTick(page, 1);
    QCOMPARE(page.SelectionText(), QStringLiteral("3 of 5 selected, 2 shown"));
    Click(page, QStringLiteral("btnNext"));
    QCOMPARE(*page.CheckedList(), (QStringList{"wp_posts", "shop_orders", "audit"}));

    Filter(page)->clear();
    QCOMPARE(Shown(page).size(), 5);
    QCOMPARE(Ticks(page), QStringLiteral("x.x.x"));
    QCOMPARE(page.SelectionText(), QStringLiteral("3 of 5 selected"));
}

// A name wider than its column is cut, not pushed past a sideways scroll bar; its tooltip is whole.
void TfrmTableListTest::LongNamesAreCutWithTheFullNameAsTooltip()
{
    TfrmTableList page;
    // A 600-pixel width is too narrow for the long name, so the text must be cut.
    Show(page, 600);
    const QString longName = QStringLiteral("customer_order_line_items_archive_2019_to_2023_with_tax_details_v2");
    page.CreateTableNameList({QStringLiteral("short"), longName});
    QTreeView *view = View(page);
    const QModelIndex index = view->model()->index(1, 0);

    QVERIFY(view->visualRect(index).width() < view->fontMetrics().horizontalAdvance(longName));
    QVERIFY(view->textElideMode() != Qt::ElideNone);
    // The columns together fill exactly the viewport width, which leaves no room for a sideways
    // scroll bar.
    QCOMPARE(view->header()->length(), view->viewport()->width());
    QVERIFY(!view->horizontalScrollBar()->isVisible());

    const QPoint at = view->visualRect(index).center();
    // Sends the help event a hovering mouse would send over the middle of the long name's cell.
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    // QTRY_COMPARE keeps running the event loop until the tooltip text matches or the wait times
    // out.
    QTRY_COMPARE(QToolTip::text(), longName);
    // Hidden so the tooltip does not stay up into the next test.
    QToolTip::hideText();
}

// The list follows the order of the names given, not the order of the ticks.
void TfrmTableListTest::NextHandsOnTickedNamesInListOrder()
{
    TDialogAnswers answers;
    QList<TRecordedEvent> events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    Show(page);
    page.CreateTableNameList(
        {QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("mid"), QStringLiteral("beta")});
    // Clearing first leaves only the three clicks below ticked: beta, then zeta, then mid.
    Click(page, QStringLiteral("btnTablesList_Clear"));
    for (int row : {3, 0, 2})
        ClickTick(page, row);

    Click(page, QStringLiteral("btnNext"));

    QVERIFY(answers.Messages().isEmpty());
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).Sender, &page);
    QCOMPARE(events.at(0).Event, QStringLiteral("STARTBACKUP"));
    QVERIFY(page.CheckedList());
    QCOMPARE(*page.CheckedList(), (QStringList{QStringLiteral("zeta"), QStringLiteral("mid"), QStringLiteral("beta")}));
    // The backup file page follows; the rows go, the list stays for the backup.
    page.DestroyTableList();
    // The rows are freed, but the list Next built is kept until DestroyCheckedList.
    QCOMPARE(page.TableCount(), 0);
    QCOMPARE(View(page)->model()->rowCount(), 0);
    QCOMPARE(page.CheckedList()->size(), 3);
    page.DestroyCheckedList();
    // After DestroyCheckedList, CheckedList gives a null pointer.
    QVERIFY(!page.CheckedList());
}

void TfrmTableListTest::NextWithNothingTickedWarnsAndStays_data()
{
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<QString>("beforeNext");

    // No tables at all, so Next has nothing ticked without any button being pressed.
    QTest::newRow("database without tables") << 0 << QString();
    QTest::newRow("all cleared") << 3 << QStringLiteral("btnTablesList_Clear");
    // A fresh list is all ticked, so Invert leaves nothing ticked.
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
    Show(page);
    page.CreateTableNameList(Names(tableCount));
    QCOMPARE(Shown(page).size(), tableCount);
    if (!beforeNext.isEmpty())
        Click(page, beforeNext);

    Click(page, QStringLiteral("btnNext"));

    QCOMPARE(answers.Messages().size(), 1);
    QCOMPARE(answers.Last().Type, TMsgDlgType::mtWarning);
    QCOMPARE(answers.Last().Text, QStringLiteral("Please check tables for backup"));
    QVERIFY(events.isEmpty());
    // A refused Next still leaves an empty CheckedList rather than a null one, and keeps every
    // row.
    QVERIFY(page.CheckedList());
    QVERIFY(page.CheckedList()->isEmpty());
    QCOMPARE(page.TableCount(), tableCount);
}

// Coming back from the file page or the connection list builds the list anew: all ticked, no
// filter, the server's order.
void TfrmTableListTest::RebuildingGivesFreshTickedRows()
{
    TfrmTableList page;
    Show(page);
    page.CreateTableNameList(Names(30, QStringLiteral("old")));
    // Ticks, a sort and a filter that the rebuild below must all discard.
    ClickTick(page, 0);
    ClickTick(page, 25);
    View(page)->sortByColumn(0, Qt::DescendingOrder);
    QTest::keyClicks(Filter(page), QStringLiteral("old2"));

    page.DestroyTableList();
    page.CreateTableNameList(Names(3, QStringLiteral("new")));

    QCOMPARE(Shown(page), Names(3, QStringLiteral("new")));
    QCOMPARE(Ticks(page), QStringLiteral("xxx"));
    QVERIFY(Filter(page)->text().isEmpty());
    // -1 means no column is sorted, which is the server's order.
    QCOMPARE(View(page)->header()->sortIndicatorSection(), -1);
}

void TfrmTableListTest::BackFreesRowsButKeepsCheckedList()
{
    TDialogAnswers answers;
    QList<TRecordedEvent> events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *Sender, const QString &AEvent) { events.append({Sender, AEvent}); });
    Show(page);
    page.CreateTableNameList(Names(2));
    // Builds CheckedList from t0 and t1; the rebuild that follows does not replace it, because
    // only Next does.
    Click(page, QStringLiteral("btnNext"));
    page.CreateTableNameList(Names(5));

    Click(page, QStringLiteral("btnBack"));

    // The first event is the STARTBACKUP from the earlier Next.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(1).Sender, &page);
    QCOMPARE(events.at(1).Event, QStringLiteral("BACKUPWHOLE"));
    QCOMPARE(page.TableCount(), 0);
    QVERIFY(Shown(page).isEmpty());
    QCOMPARE(*page.CheckedList(), Names(2));
}

void TfrmTableListTest::ShowsAmpersandsAndHandsOnTheRealName()
{
    TfrmTableList page;
    page.SetOnBack([](QObject *, const QString &) {});
    Show(page);
    // An ampersand marks a shortcut in Qt labels; here the names must show and pass on unchanged,
    // a doubled one included.
    page.CreateTableNameList({QStringLiteral("R&D"), QStringLiteral("a&&b")});

    Click(page, QStringLiteral("btnNext"));

    QCOMPARE(Shown(page), (QStringList{QStringLiteral("R&D"), QStringLiteral("a&&b")}));
    QCOMPARE(*page.CheckedList(), (QStringList{QStringLiteral("R&D"), QStringLiteral("a&&b")}));
}

// "n of m selected" follows every tick, the buttons and a rebuild.
void TfrmTableListTest::SelectionLineFollowsEveryTick()
{
    TfrmTableList page;
    Show(page);
    auto *line = page.findChild<QLabel *>(QStringLiteral("lblSelected"));
    page.CreateTableNameList(Names(5));
    QCOMPARE(line->text(), QStringLiteral("5 of 5 selected"));
    ClickTick(page, 1);
    QCOMPARE(line->text(), QStringLiteral("4 of 5 selected"));
    // Called directly with the page as sender; with t1 unticked, inverting leaves only t1 ticked.
    page.acInvertExecute(&page);
    QCOMPARE(line->text(), QStringLiteral("1 of 5 selected"));
    page.acClearAllExecute(&page);
    QCOMPARE(line->text(), QStringLiteral("0 of 5 selected"));
    page.CreateTableNameList(Names(2));
    QCOMPARE(page.SelectionText(), QStringLiteral("2 of 2 selected"));
    page.DestroyTableList();
    // Without rows the selection line is empty rather than "0 of 0 selected".
    QVERIFY(line->text().isEmpty());
}

// Space ticks the selected rows as the current one becomes; Down leaves the filter for the list;
// Escape empties the filter first, then goes back; Tab runs top to bottom.
void TfrmTableListTest::KeysTickFilterAndGoBack()
{
    QStringList events;
    TfrmTableList page;
    page.SetOnBack([&events](QObject *, const QString &AEvent) { events.append(AEvent); });
    Show(page);
    page.CreateTableNameList(Names(6));
    // Keys only reach the list once the window is active; focus starts in the list, not in the
    // filter.
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QTreeView *view = View(page);
    QTRY_COMPARE(QApplication::focusWidget(), view);

    // Space acts on the current row, t0, and unticks it.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(Ticks(page), QStringLiteral(".xxxxx"));
    // Two Shift+Down presses select t0 through t2 and make t2 the current row.
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Space); // the current row (t2) was ticked: all three untick
    QCOMPARE(Ticks(page), QStringLiteral("...xxx"));
    // The current row t2 is unticked now, so all three selected rows become ticked.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(Ticks(page), QStringLiteral("xxxxxx"));

    QStringList chain;
    Filter(page)->setFocus();
    // Eight Tab presses from the filter pass through all seven widgets and wrap back to the
    // filter.
    for (int i = 0; i < 8; ++i) {
        chain.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(chain, (QStringList{"edTableFilter", "tvTables", "btnTablesList_SelectAll", "btnTablesList_Clear",
                                 "btnTablesList_Invert", "btnBack", "btnNext", "edTableFilter"}));

    QTest::keyClicks(Filter(page), QStringLiteral("t4"));
    // Down from the filter moves focus into the list, with the first shown row, t4, as the current
    // row.
    QTest::keyClick(Filter(page), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("t4"));
    // The first Escape only empties the filter and sends no event.
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(Filter(page)->text().isEmpty());
    QCOMPARE(Shown(page).size(), 6);
    QVERIFY(events.isEmpty());
    // Return in the list acts as Next.
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(events, QStringList{QStringLiteral("STARTBACKUP")});
    // With the filter already empty, Escape goes back.
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(events, (QStringList{QStringLiteral("STARTBACKUP"), QStringLiteral("BACKUPWHOLE")}));
}

VAULTRIX_UI_TEST_MAIN(TfrmTableListTest)
#include "TableListTest.moc"
