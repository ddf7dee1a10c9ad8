#pragma once

#include "uConnectionWorker.h"
#include "uEvents.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

// Backup wizard, second page: one check box per table, in columns that scroll sideways; Next hands
// the ticked names on as CheckedList.
class TfrmTableList : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmTableList(QWidget *AParent = nullptr);
    ~TfrmTableList() override;

    // Builds one ticked box per name; the page keeps no reference to ATableList.
    void CreateTableNameList(const QStringList &ATableList);
    // Marks the views and gives each box the table's estimated rows and size as its tooltip; names
    // missing from AInfo keep their plain box.
    void SetTableInfo(const QHash<QString, TTableInfo> &AInfo);
    // "n of m selected", following every tick.
    QString SelectionText() const;
    void DestroyTableList();
    void DestroyCheckedList();

    // The names ticked at the last Next, in list order; null before the first Next and after
    // DestroyCheckedList. The backup reads it while it runs, so it outlives the boxes.
    const QStringList *CheckedList() const { return FCheckedList.get(); }
    int TableCount() const { return FTableCount; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    void acSelectAllExecute(QObject *Sender);
    void acClearAllExecute(QObject *Sender);
    void acInvertExecute(QObject *Sender);
    void acBackExecute(QObject *Sender);
    void acNextExecute(QObject *Sender);

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    void PlaceTableBoxes();
    void BoxToggled(bool AChecked);
    int RowsPerColumn() const;

    QLabel *Label1;
    QPushButton *btnTablesList_SelectAll;
    QPushButton *btnTablesList_Clear;
    QPushButton *btnTablesList_Invert;
    QLabel *lblSelected;
    QWidget *pnlTable_Background;
    QScrollArea *HorzScrollBox1;
    QWidget *FBoxHost; // the scrolled content that the boxes belong to
    QPushButton *btnBack;
    QPushButton *btnNext;

    TOnBackEvent FOnBack;
    int FTableCount = 0;
    int FCheckedCount = 0;
    QVector<QCheckBox *> FTableList;
    QStringList FTableNames; // the boxes' names as given; a box shows "&" doubled
    std::unique_ptr<QStringList> FCheckedList;
};
