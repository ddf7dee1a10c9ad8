#pragma once

#include "uConnectionWorker.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

// The tables of the backup's table page with their ticks: one row per name, in the order given,
// with the server's estimates beside it. Sorting and filtering happen in a proxy above it, so the
// ticks and the order handed to the backup never depend on what is shown.
class TTableListModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum TColumn
    {
        colName,
        colKind,
        colRows,
        colSize,
        ColumnCount
    };
    // What a column sorts by: the name, the kind's text, or the number behind the shown text.
    static constexpr int SortRole = Qt::UserRole;

    explicit TTableListModel(QObject *AParent = nullptr);

    // Every name ticked; the estimates of the previous names go.
    void SetNames(const QStringList &ANames);
    void SetInfo(const QHash<QString, TTableInfo> &AInfo);
    void Clear() { SetNames(QStringList()); }

    const QString &Name(int ARow) const { return FRows.at(ARow).Name; }
    bool IsChecked(int ARow) const { return FRows.at(ARow).Checked; }
    // Ticks or unticks the given rows with one change signal.
    void SetChecked(const QList<int> &ARows, bool AChecked);
    void Invert(const QList<int> &ARows);
    int CheckedCount() const { return FCheckedCount; }
    // The ticked names in the order given, whether shown or not.
    QStringList CheckedNames() const;

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  signals:
    void CheckedCountChanged();

  private:
    struct TRow
    {
        QString Name;
        bool Checked = true;
        bool Known = false; // the server gave its kind and estimates
        TTableInfo Info;
    };

    QString KindText(const TRow &ARow) const;
    QVariant DisplayText(const TRow &ARow, int AColumn) const;
    QVariant ToolTip(const TRow &ARow, int AColumn) const;
    QVariant SortKey(const TRow &ARow, int AColumn) const;
    // Gives each of ARows the tick ATick makes of its old one.
    void ChangeTicks(const QList<int> &ARows, const std::function<bool(bool AWas)> &ATick);

    std::vector<TRow> FRows;
    int FCheckedCount = 0;
};
