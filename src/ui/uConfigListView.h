#pragma once

#include <QListWidget>
#include <QWidget>

class QFrame;
class QLabel;
class TConnectionInfoItem;

// "server:port" of a profile, with the local server and the default port filled in where left empty.
QString ProfileServer(const TConnectionInfoItem *AProfile);
// "user@server:port / database": what tells two profiles apart at a glance.
QString ProfileAddress(const TConnectionInfoItem *AProfile);

// One row of the connection list: picture, name, where it connects, a short line, description.
class TConfigListViewItem : public QWidget
{
    Q_OBJECT

  public:
    explicit TConfigListViewItem(QWidget *AOwner = nullptr);

    QString ConnectionName() const;
    void SetConnectionName(const QString &AValue);
    QString Description() const;
    void SetDescription(const QString &AValue);
    // The address line under the name, cut with "…" when the row is too narrow.
    QString Address() const { return FAddressText; }
    TConnectionInfoItem *ConnectionInfoItem() const { return FConnectionInfoItem; }
    // Shows the profile's name, description and picture; the profile is not owned.
    void SetConnectionInfoItem(TConnectionInfoItem *AValue);
    // The picture as shown, scaled to the row.
    QPixmap Picture() const;

  protected:
    void resizeEvent(QResizeEvent *AEvent) override;

  private:
    void SetPicture(const QImage &AImage);
    void ShowAddress();

    QFrame *FRectangle_Line;
    QLabel *FImage;
    QLabel *FCaption;
    QLabel *FDescription;
    QLabel *FAddress;
    QString FAddressText;
    TConnectionInfoItem *FConnectionInfoItem = nullptr;
};

// The list of profiles; row i shows profile i.
class TConfigListView : public QListWidget
{
    Q_OBJECT

  public:
    static constexpr int RowHeight = 66;

    explicit TConfigListView(QWidget *AOwner = nullptr);

    // Appends a row named AConnectionName and returns it; the list owns it.
    TConfigListViewItem *AddItem(const QString &AConnectionName);
    TConfigListViewItem *Row(int AIndex) const;
    // The index of the selected row, -1 when none is.
    int SelectedIndex() const;
};
