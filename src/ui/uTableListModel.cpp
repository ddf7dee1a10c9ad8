/*
 * Holds the table page's rows as a flat vector of name, tick, whether the server reported on the
 * row, and its estimates, and serves them to views through the item-model roles. SetNames resets
 * the model and ticks every row, and SetInfo fills kind and estimates in place. SetChecked and
 * Invert both go through ChangeTicks, which keeps FCheckedCount equal to the number of ticked rows
 * and sends one dataChanged and then CheckedCountChanged. Shown text and sort keys come from
 * separate helpers, so a proxy sorting on SortRole orders Rows and Size by number while the view
 * shows formatted text.
 */
#include "uTableListModel.h"

#include "uRunLog.h"
#include "uUtils.h"

#include <algorithm>

TTableListModel::TTableListModel(QObject *AParent) : QAbstractTableModel(AParent) {}

void TTableListModel::SetNames(const QStringList &ANames)
{
    // The reset wraps the whole swap, so attached views and proxies drop every old index before
    // FRows changes size.
    beginResetModel();
    FRows.clear();
    FRows.reserve(ANames.size());
    for (const QString &name : ANames)
        FRows.push_back(TRow{name, true, false, TTableInfo()});
    // Every new row starts ticked, so the count equals the row count; an empty list gives 0.
    FCheckedCount = static_cast<int>(FRows.size());
    endResetModel();
    // Sent after endResetModel, so a listener that reads CheckedCount already sees the new rows.
    emit CheckedCountChanged();
}

void TTableListModel::SetInfo(const QHash<QString, TTableInfo> &AInfo)
{
    // With no rows there is nothing to update, and the index range below would be built from row
    // -1.
    if (FRows.empty())
        return;
    for (TRow &row : FRows) {
        const auto found = AInfo.constFind(row.Name);
        // A name missing from AInfo has its estimates cleared, so nothing from an earlier call
        // stays on it.
        row.Known = found != AInfo.constEnd();
        row.Info = row.Known ? *found : TTableInfo();
    }
    // Only the Kind to Size columns change; the Name column and its tick stay out of the span.
    emit dataChanged(index(0, colKind), index(rowCount() - 1, colSize));
}

void TTableListModel::SetChecked(const QList<int> &ARows, bool AChecked)
{
    ChangeTicks(ARows, [AChecked](bool) { return AChecked; });
}

void TTableListModel::Invert(const QList<int> &ARows)
{
    ChangeTicks(ARows, [](bool AWas) { return !AWas; });
}

void TTableListModel::ChangeTicks(const QList<int> &ARows, const std::function<bool(bool AWas)> &ATick)
{
    // An empty list sends nothing, not even CheckedCountChanged.
    if (ARows.isEmpty())
        return;
    int first = ARows.constFirst();
    int last = first;
    for (int row : ARows) {
        TRow &entry = FRows.at(row);
        const bool tick = ATick(entry.Checked);
        // The count moves only when a tick really changes. For example, with 3 of 5 rows ticked,
        // SetChecked on all five adds 1 for each of the two unticked rows, which gives 5.
        if (tick != entry.Checked) {
            entry.Checked = tick;
            FCheckedCount += tick ? 1 : -1;
        }
        // The rows need not be sorted or next to each other: {7, 2, 5} signals the whole span from
        // row 2 to row 7, including the unchanged rows between them.
        first = std::min(first, row);
        last = std::max(last, row);
    }
    // One signal for the span, and only the tick role: the proxy above need not sort or filter again.
    emit dataChanged(index(first, colName), index(last, colName), {Qt::CheckStateRole});
    // Sent even when no tick changed.
    emit CheckedCountChanged();
}

QStringList TTableListModel::CheckedNames() const
{
    QStringList names;
    names.reserve(FCheckedCount);
    for (const TRow &row : FRows) {
        if (row.Checked)
            names.append(row.Name);
    }
    return names;
}

int TTableListModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TTableListModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ColumnCount;
}

QString TTableListModel::KindText(const TRow &ARow) const
{
    if (!ARow.Known)
        return QString();
    // View is tested before Sequence, so a row flagged as both shows "View".
    if (ARow.Info.View)
        return QStringLiteral("View");
    return ARow.Info.Sequence ? QStringLiteral("Sequence") : QStringLiteral("Table");
}

QVariant TTableListModel::DisplayText(const TRow &ARow, int AColumn) const
{
    switch (AColumn) {
    case colName: return ARow.Name;
    case colKind: return KindText(ARow);
    case colRows: {
        // An unknown row or a negative count leaves the cell blank.
        if (!ARow.Known || ARow.Info.Rows < 0)
            return QString();
        return GroupedNumber(ARow.Info.Rows);
    }
    case colSize: return ARow.Known && ARow.Info.Bytes >= 0 ? FormatMegabytes(ARow.Info.Bytes) : QString();
    default: return QVariant();
    }
}

QVariant TTableListModel::ToolTip(const TRow &ARow, int AColumn) const
{
    // A name too long for its column is cut with "…"; the tip gives it whole.
    if (AColumn == colName)
        return ARow.Name;
    // A view's tip shows in every column except Name, because its estimates are not its own.
    if (ARow.Known && ARow.Info.View)
        return QStringLiteral("View: its rows are those of the tables it reads");
    return QVariant();
}

QVariant TTableListModel::SortKey(const TRow &ARow, int AColumn) const
{
    switch (AColumn) {
    case colName: return ARow.Name;
    case colKind: return KindText(ARow);
    // Unknown rows sort as -1, below every count of zero or more, so they come first in ascending
    // order.
    case colRows: return ARow.Known ? ARow.Info.Rows : qint64(-1);
    case colSize: return ARow.Known ? ARow.Info.Bytes : qint64(-1);
    default: return QVariant();
    }
}

QVariant TTableListModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= rowCount())
        return QVariant();
    const TRow &row = FRows.at(AIndex.row());
    switch (ARole) {
    case Qt::DisplayRole: return DisplayText(row, AIndex.column());
    case Qt::ToolTipRole: return ToolTip(row, AIndex.column());
    case Qt::CheckStateRole:
        return AIndex.column() == colName ? QVariant(row.Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::TextAlignmentRole:
        // Rows, Size and any later column are right-aligned so that the digits line up.
        return AIndex.column() >= colRows ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case SortRole: return SortKey(row, AIndex.column());
    default: return QVariant();
    }
}

bool TTableListModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    // Only ticks in the Name column can be edited; any other role or column is refused with false.
    if (ARole != Qt::CheckStateRole || AIndex.column() != colName || !AIndex.isValid())
        return false;
    // Going through SetChecked keeps the count and the signals the same as for the bulk actions.
    // Any value other than Qt::Checked, PartiallyChecked included, unticks the row.
    SetChecked({AIndex.row()}, AValue.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TTableListModel::flags(const QModelIndex &AIndex) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(AIndex);
    if (AIndex.isValid() && AIndex.column() == colName)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TTableListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal)
        return QVariant();
    if (ARole == Qt::DisplayRole) {
        // The titles follow the TColumn order, so a new column needs its title added here too.
        static const char *const titles[] = {"Name", "Kind", "Rows (est.)", "Size (est.)"};
        return ASection >= 0 && ASection < ColumnCount ? QVariant(QString::fromLatin1(titles[ASection])) : QVariant();
    }
    if (ARole == Qt::ToolTipRole && (ASection == colRows || ASection == colSize))
        return QStringLiteral("The server's estimate, which may be far from the real count for InnoDB tables");
    if (ARole == Qt::TextAlignmentRole && ASection >= colRows)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}
