/*
 * Backup wizard page that lists the database's tables with a tick each, for choosing which ones to
 * back up. TTableListModel holds the names, estimates and ticks, and a QSortFilterProxyModel
 * between it and the view sorts the rows and filters them by name. The tool buttons act only on
 * the rows the proxy shows, mapped back to model rows, so hidden tables keep their ticks. Next
 * copies the ticked names into FCheckedList and hands up "STARTBACKUP"; Back empties the list and
 * hands up "BACKUPWHOLE".
 */
#include "uTableList.h"

#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uTableListModel.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <iterator>

TfrmTableList::TfrmTableList(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmTableList"));
    QBoxLayout *page = MakePageLayout(this);

    Label1 =
        MakeLabel(this, QStringLiteral("Label1"),
                  QStringLiteral("All tables of your database are listed below. Select those you want to backup."));
    Label1->setFixedHeight(ButtonHeight);
    Label1->setContentsMargins(2, 0, 0, 0);
    page->addWidget(Label1);
    // Created top to bottom, so that Tab follows the eye: filter, list, tool buttons, Back, Next.
    page->addWidget(MakeFilterRow());
    // The model and the proxy must exist before MakeTableView, which sets the proxy on the model
    // and the view on the proxy.
    FModel = new TTableListModel(this);
    FShown = new QSortFilterProxyModel(this);
    MakeTableView();
    page->addWidget(tvTables, 1);
    page->addWidget(MakeToolRow());
    btnBack = MakeBackButton(this);
    btnNext = MakeNextButton(this);
    page->addWidget(MakeButtonRow(this, {btnBack, btnNext}));
    QWidget *chain[] = {edTableFilter, tvTables, btnTablesList_SelectAll, btnTablesList_Clear, btnTablesList_Invert,
                        btnBack,       btnNext};
    // Links each widget to the next one: the seven widgets give six calls, from the filter to the
    // list and on to Next.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    connect(edTableFilter, &QLineEdit::textChanged, this, [this](const QString &AText) { FilterChanged(AText); });
    // The count label follows every change of ticks, whichever button or key made it.
    connect(FModel, &TTableListModel::CheckedCountChanged, this, [this] { ShowSelection(); });
    connect(btnTablesList_SelectAll, &QPushButton::clicked, this, [this] { acSelectAllExecute(this); });
    connect(btnTablesList_Clear, &QPushButton::clicked, this, [this] { acClearAllExecute(this); });
    connect(btnTablesList_Invert, &QPushButton::clicked, this, [this] { acInvertExecute(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { acBackExecute(this); });
    connect(btnNext, &QPushButton::clicked, this, [this] { acNextExecute(this); });
    // Escape goes through Escape(), so a filled filter is emptied before the page is left.
    new TPageKeys(
        this, btnNext, [this]() -> QWidget * { return tvTables; }, [this] { Escape(); });
}

TfrmTableList::~TfrmTableList() = default;

QWidget *TfrmTableList::MakeFilterRow()
{
    QWidget *row = MakeWidget(this, QStringLiteral("pnlTableFilter"));
    QHBoxLayout *layout = MakeHBox(row, QMargins(2, 0, 2, 4));
    edTableFilter = new QLineEdit(row);
    edTableFilter->setObjectName(QStringLiteral("edTableFilter"));
    edTableFilter->setPlaceholderText(QStringLiteral("Filter tables"));
    edTableFilter->setToolTip(QStringLiteral("Shows the tables whose name holds this text; hidden tables keep "
                                             "their ticks and are backed up when ticked"));
    edTableFilter->setClearButtonEnabled(true);
    edTableFilter->setFixedHeight(EditHeight);
    // Lets the page's eventFilter take Down from the filter box into the list.
    edTableFilter->installEventFilter(this);
    layout->addWidget(edTableFilter);
    return row;
}

QWidget *TfrmTableList::MakeToolRow()
{
    QWidget *tools = MakeWidget(this, QStringLiteral("pnlTableTools"));
    tools->setFixedHeight(34);
    QHBoxLayout *layout = MakeHBox(tools, QMargins(2, 2, 2, 2), 4);
    // Joined to each button's verb, e.g. "Ticks the tables the list shows; those the filter hides
    // keep their ticks".
    const QString onShown = QStringLiteral(" the tables the list shows; those the filter hides keep their ticks");
    btnTablesList_SelectAll = MakeButton(tools, QStringLiteral("btnTablesList_SelectAll"), QStringLiteral("Select all"),
                                         QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnTablesList_SelectAll->setToolTip(QStringLiteral("Ticks") + onShown);
    btnTablesList_Clear = MakeButton(tools, QStringLiteral("btnTablesList_Clear"), QStringLiteral("Clear all"),
                                     QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnTablesList_Clear->setToolTip(QStringLiteral("Unticks") + onShown);
    btnTablesList_Invert = MakeButton(tools, QStringLiteral("btnTablesList_Invert"), QStringLiteral("Invert"),
                                      QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnTablesList_Invert->setToolTip(QStringLiteral("Turns the tick of") + onShown);
    layout->addWidget(btnTablesList_SelectAll);
    layout->addWidget(btnTablesList_Clear);
    layout->addWidget(btnTablesList_Invert);
    layout->addStretch(1);
    lblSelected = new QLabel(tools);
    lblSelected->setObjectName(QStringLiteral("lblSelected"));
    layout->addWidget(lblSelected);
    return tools;
}

// A model and a view, so that thousands of tables cost no widget each.
void TfrmTableList::MakeTableView()
{
    FShown->setSourceModel(FModel);
    // Columns sort by the model's SortRole, not by their shown text, and the filter matches the
    // name column alone, ignoring case.
    FShown->setSortRole(TTableListModel::SortRole);
    FShown->setSortCaseSensitivity(Qt::CaseInsensitive);
    FShown->setFilterKeyColumn(TTableListModel::colName);
    FShown->setFilterCaseSensitivity(Qt::CaseInsensitive);

    tvTables = new QTreeView(this);
    tvTables->setObjectName(QStringLiteral("tvTables"));
    tvTables->setModel(FShown);
    tvTables->setRootIsDecorated(false);
    tvTables->setUniformRowHeights(true);
    tvTables->setAllColumnsShowFocus(true);
    tvTables->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvTables->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Names that differ only at their end stay apart.
    tvTables->setTextElideMode(Qt::ElideMiddle);
    tvTables->installEventFilter(this);
    QHeaderView *header = tvTables->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TTableListModel::colName, QHeaderView::Stretch);
    header->setSortIndicatorClearable(true); // a third click gives back the server's order
    // Column -1 means no sort, so rows first appear in the model's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    tvTables->setSortingEnabled(true);
}

// The estimate columns as wide as their widest likely text; the name takes the rest.
void TfrmTableList::SizeColumns()
{
    // Polishing first makes the font metrics those of the style sheet's font.
    tvTables->ensurePolished();
    const QFontMetrics metrics = tvTables->fontMetrics();
    constexpr int Padding = 28; // cell margins and the sort arrow
    const QPair<int, QString> widest[] = {{TTableListModel::colKind, QStringLiteral("Sequence")},
                                          {TTableListModel::colRows, QStringLiteral("9,999,999,999")},
                                          {TTableListModel::colSize, QStringLiteral("9999.9 MB")}};
    // Each column gets the wider of its sample and its header title plus 28: a sample 70 wide
    // beside a title 40 wide makes the section 98.
    for (const auto &[column, sample] : widest) {
        const QString title = FModel->headerData(column, Qt::Horizontal).toString();
        tvTables->header()->resizeSection(
            column, qMax(metrics.horizontalAdvance(sample), metrics.horizontalAdvance(title)) + Padding);
    }
}

int TfrmTableList::TableCount() const
{
    return FModel->rowCount();
}

void TfrmTableList::CreateTableNameList(const QStringList &ATableList)
{
    // Emptying first clears the filter and the sort, so the new names show unfiltered in the order
    // given.
    DestroyTableList();
    FModel->SetNames(ATableList);
    SizeColumns();
    tvTables->scrollToTop();
    // The first row becomes current so that Space works at once; an empty list is left without
    // one.
    if (FShown->rowCount() > 0)
        tvTables->selectionModel()->setCurrentIndex(FShown->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TfrmTableList::SetTableInfo(const QHash<QString, TTableInfo> &AInfo)
{
    FModel->SetInfo(AInfo);
}

QList<int> TfrmTableList::ShownRows() const
{
    QList<int> rows;
    const int count = FShown->rowCount();
    rows.reserve(count);
    // Proxy rows are mapped to model rows in their shown order; the buttons pass these to the
    // model.
    for (int i = 0; i < count; ++i)
        rows.append(FShown->mapToSource(FShown->index(i, 0)).row());
    return rows;
}

void TfrmTableList::FilterChanged(const QString &AText)
{
    // Blanks around the text are ignored, and empty text shows every table.
    FShown->setFilterFixedString(AText.trimmed());
    // The row under the cursor may have gone; Space must act on a row that is shown.
    if (!tvTables->currentIndex().isValid() && FShown->rowCount() > 0)
        tvTables->selectionModel()->setCurrentIndex(FShown->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ShowSelection();
}

QString TfrmTableList::SelectionText() const
{
    // With 3 of 10 ticked and a filter leaving 4 rows, this reads "3 of 10 selected, 4 shown".
    QString text = QString::number(FModel->CheckedCount()) + QStringLiteral(" of ") +
                   QString::number(FModel->rowCount()) + QStringLiteral(" selected");
    if (FShown->rowCount() < FModel->rowCount())
        text += QStringLiteral(", ") + QString::number(FShown->rowCount()) + QStringLiteral(" shown");
    return text;
}

void TfrmTableList::ShowSelection()
{
    // An empty list shows a blank label, not "0 of 0 selected".
    lblSelected->setText(TableCount() > 0 ? SelectionText() : QString());
}

void TfrmTableList::ToggleSelectedRows()
{
    const QModelIndex current = tvTables->currentIndex();
    if (!current.isValid())
        return;
    // Every row takes the opposite of the current row's tick: with the current row ticked, all
    // selected rows end unticked.
    const bool tick = !FModel->IsChecked(FShown->mapToSource(current).row());
    QList<int> rows;
    for (const QModelIndex &index : tvTables->selectionModel()->selectedRows())
        rows.append(FShown->mapToSource(index).row());
    // The current row is added only when it is outside the selection, so Space always acts on it
    // and never lists it twice.
    if (!tvTables->selectionModel()->isRowSelected(current.row(), current.parent()))
        rows.append(FShown->mapToSource(current).row());
    FModel->SetChecked(rows, tick);
}

bool TfrmTableList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() != QEvent::KeyPress)
        return QWidget::eventFilter(AWatched, AEvent);
    const auto *key = static_cast<QKeyEvent *>(AEvent);
    // The view's own Space ticks only when the focus sits on the name's cell.
    if (AWatched == tvTables && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        ToggleSelectedRows();
        return true;
    }
    // Down leaves the filter only when some row is shown; otherwise the box keeps the key.
    if (AWatched == edTableFilter && key->key() == Qt::Key_Down && FShown->rowCount() > 0) {
        tvTables->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// Escape first empties the filter, then goes back.
void TfrmTableList::Escape()
{
    if (!edTableFilter->text().isEmpty()) {
        edTableFilter->clear();
        return;
    }
    acBackExecute(this);
}

void TfrmTableList::DestroyTableList()
{
    edTableFilter->clear();
    // The sort indicator goes back to none, so the next list starts in the given order.
    tvTables->header()->setSortIndicator(-1, Qt::AscendingOrder);
    FModel->Clear();
    lblSelected->clear();
}

void TfrmTableList::DestroyCheckedList()
{
    FCheckedList.reset();
}

void TfrmTableList::acSelectAllExecute(QObject *)
{
    FModel->SetChecked(ShownRows(), true);
}

void TfrmTableList::acClearAllExecute(QObject *)
{
    FModel->SetChecked(ShownRows(), false);
}

void TfrmTableList::acInvertExecute(QObject *)
{
    FModel->Invert(ShownRows());
}

void TfrmTableList::acBackExecute(QObject *)
{
    // The list and the filter are emptied before the page is left, so a later visit starts fresh.
    DestroyTableList();
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPWHOLE"));
}

void TfrmTableList::acNextExecute(QObject *)
{
    // Replaced on every Next; when nothing is ticked it stays an empty list and the page does not
    // change.
    FCheckedList = std::make_unique<QStringList>(FModel->CheckedNames());
    if (FCheckedList->isEmpty()) {
        ShowWarning(QStringLiteral("Please check tables for backup"));
        return;
    }
    if (FOnBack)
        FOnBack(this, QStringLiteral("STARTBACKUP"));
}
