// Shared helpers of the page tests live beside this file.

#include "TableListDriver.h"

#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

QStringList ShownTables(const QTreeView *AView, int AColumn)
{
    QStringList texts;
    const QAbstractItemModel *model = AView->model();
    // Rows are read through the view's model, so they come in shown order: sorted and filtered.
    // Only top-level rows are read.
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, AColumn).data().toString());
    return texts;
}

QString TableTicks(const QTreeView *AView)
{
    // Goes beneath the proxy to the source model, so every table gets a mark in source order, even
    // one filtered out. The view's model must be a QSortFilterProxyModel, or the cast yields null.
    const QAbstractItemModel *tables = qobject_cast<QSortFilterProxyModel *>(AView->model())->sourceModel();
    QString marks;
    for (int row = 0; row < tables->rowCount(); ++row)
        marks +=
            tables->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? QLatin1Char('x') : QLatin1Char('.');
    return marks;
}

void ClickTableTick(QTreeView *AView, int AShownRow)
{
    const QModelIndex index = AView->model()->index(AShownRow, 0);
    // Scrolling first keeps the row inside the viewport, so visualRect gives a place that can be
    // clicked.
    AView->scrollTo(index);
    // Where the view's delegate draws the mark.
    QStyleOptionViewItem option;
    option.initFrom(AView->viewport());
    option.rect = AView->visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // The style is asked for the indicator's rectangle within the row's rectangle. Clicking its
    // centre toggles the tick rather than just selecting the row.
    const QRect mark = AView->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, AView);
    QTest::mouseClick(AView->viewport(), Qt::LeftButton, {}, mark.center());
}

bool ClickTableTick(QTreeView *AView, const QString &ATable)
{
    // The name is matched in column 0 of the shown rows only, so a filtered-out table gives -1 and
    // false.
    const int row = static_cast<int>(ShownTables(AView).indexOf(ATable));
    if (row < 0)
        return false;
    ClickTableTick(AView, row);
    return true;
}
