#pragma once

#include <QListWidget>
#include <QWidget>

class QFrame;
class QLabel;
class TConnectionInfoItem;

// One row of the connection list: picture, name, a short line, description.
class TConfigListViewItem : public QWidget
{
    Q_OBJECT

  public:
    explicit TConfigListViewItem(QWidget *AOwner = nullptr);

    QString ConnectionName() const;
    void SetConnectionName(const QString &AValue);
    QString Description() const;
    void SetDescription(const QString &AValue);
    TConnectionInfoItem *ConnectionInfoItem() const { return FConnectionInfoItem; }
    // Shows the profile's name, description and picture; the profile is not owned.
    void SetConnectionInfoItem(TConnectionInfoItem *AValue);
    // The picture as shown, scaled to the row.
    QPixmap Picture() const;

  private:
    void SetPicture(const QImage &AImage);

    QFrame *FRectangle_Line;
    QLabel *FImage;
    QLabel *FCaption;
    QLabel *FDescription;
    TConnectionInfoItem *FConnectionInfoItem = nullptr;
};

// The list of profiles; row i shows profile i.
class TConfigListView : public QListWidget
{
    Q_OBJECT

  public:
    static constexpr int RowHeight = 50;

    explicit TConfigListView(QWidget *AOwner = nullptr);

    // Appends a row named AConnectionName and returns it; the list owns it.
    TConfigListViewItem *AddItem(const QString &AConnectionName);
    TConfigListViewItem *Row(int AIndex) const;
    // The index of the selected row, -1 when none is.
    int SelectedIndex() const;
};
