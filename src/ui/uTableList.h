#pragma once

#include "uConnectionWorker.h"
#include "uPageParts.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;
class TTableListModel;

// Backup wizard, second page: the database's tables in a list with their kind and the server's
// estimates, sortable and filtered by name; Next hands the ticked names on as CheckedList.
class TfrmTableList : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmTableList(QWidget *AParent = nullptr);
    ~TfrmTableList() override;

    // One ticked row per name, in the order given, with no filter and no sort; the page keeps no
    // reference to ATableList.
    void CreateTableNameList(const QStringList &ATableList);
    // Gives each row its kind, estimated rows and size; names missing from AInfo keep them empty.
    void SetTableInfo(const QHash<QString, TTableInfo> &AInfo);
    // "n of m selected", following every tick; ", k shown" while the filter hides some.
    QString SelectionText() const;
    void DestroyTableList();
    void DestroyCheckedList();

    // The names ticked at the last Next, in list order, hidden by the filter or not; null before
    // the first Next and after DestroyCheckedList. The backup reads it while it runs, so it
    // outlives the rows.
    const QStringList *CheckedList() const { return FCheckedList.get(); }
    int TableCount() const;
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    // The three act on the rows the filter shows.
    void acSelectAllExecute(QObject *Sender);
    void acClearAllExecute(QObject *Sender);
    void acInvertExecute(QObject *Sender);
    void acBackExecute(QObject *Sender);
    void acNextExecute(QObject *Sender);

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    QWidget *MakeFilterRow();
    QWidget *MakeToolRow();
    void MakeTableView();
    void SizeColumns();
    // Model rows of what the filter shows, in the order shown.
    QList<int> ShownRows() const;
    void FilterChanged(const QString &AText);
    void ShowSelection();
    // Space ticks or unticks the selected rows, all as the current one becomes.
    void ToggleSelectedRows();
    void Escape();

    QLabel *Label1;
    QLineEdit *edTableFilter;
    QTreeView *tvTables;
    QPushButton *btnTablesList_SelectAll;
    QPushButton *btnTablesList_Clear;
    QPushButton *btnTablesList_Invert;
    QLabel *lblSelected;
    QPushButton *btnBack;
    QPushButton *btnNext;

    TTableListModel *FModel;
    QSortFilterProxyModel *FShown;
    TOnBackEvent FOnBack;
    std::unique_ptr<QStringList> FCheckedList;
};
