/*
 * Builds the rows of the connection list and the list that holds them. Each row is a plain widget
 * whose labels sit at fixed offsets, filled from one profile; its address line is cut again from
 * the full text whenever the row's width changes. TConfigListView appends a list item of height
 * TopMargin + RowHeight, puts a row widget on it and maps the selection back to a row index. Rows
 * let mouse events through, so the list itself does the selecting.
 */
#include "uConfigListView.h"

#include "uConnectionInfo.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

namespace {
constexpr int TopMargin = 3;
// 58 leaves room for the 50-pixel picture and an 8-pixel gap before the text.
constexpr int TextLeft = 58;
} // namespace

QString ProfileServer(const TConnectionInfoItem *AProfile)
{
    // A null profile falls back to default-constructed options rather than failing.
    return ServerAddress(AProfile ? AProfile->ConnectOptions() : TMySqlConnectOptions());
}

// The login goes before the server and the database after it, each only when not empty: login
// "app", server part "db:3306" and database "shop" give "app@db:3306 / shop".
QString ProfileAddress(const TConnectionInfoItem *AProfile)
{
    QString address = ProfileServer(AProfile);
    if (!AProfile->SQL_Login().isEmpty())
        address.prepend(AProfile->SQL_Login() + QLatin1Char('@'));
    if (!AProfile->SQL_DBName().isEmpty())
        address += QStringLiteral(" / ") + AProfile->SQL_DBName();
    return address;
}

TConfigListViewItem::TConfigListViewItem(QWidget *AOwner) : QWidget(AOwner)
{
    // Clicks go to the list, so a click anywhere on the row selects it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("FImage"));
    FImage->setGeometry(0, TopMargin, 50, 50);
    FImage->setAlignment(Qt::AlignCenter);
    FCaption = new QLabel(this);
    FCaption->setObjectName(QStringLiteral("FCaption"));
    // The caption at +5, the address at +24, the line at +42 and the description at +46 stack
    // inside the 66-pixel row.
    FCaption->move(TextLeft, TopMargin + 5);
    FAddress = new QLabel(this);
    FAddress->setObjectName(QStringLiteral("FAddress"));
    FAddress->setTextFormat(Qt::PlainText);
    FAddress->move(TextLeft, TopMargin + 24);
    FRectangle_Line = new QFrame(this);
    FRectangle_Line->setObjectName(QStringLiteral("FRectangle_Line"));
    FRectangle_Line->setGeometry(TextLeft, TopMargin + 42, 100, 2);
    FDescription = new QLabel(QStringLiteral("Config description"), this);
    FDescription->setObjectName(QStringLiteral("FDescription"));
    FDescription->move(TextLeft, TopMargin + 46);
    QImage image;
    LoadBitmapFromResource(image, QStringLiteral("IconConfigList"));
    SetPicture(image);
}

QString TConfigListViewItem::ConnectionName() const
{
    return FCaption->text();
}

void TConfigListViewItem::SetConnectionName(const QString &AValue)
{
    FCaption->setText(AValue);
    FCaption->adjustSize();
}

QString TConfigListViewItem::Description() const
{
    return FDescription->text();
}

void TConfigListViewItem::SetDescription(const QString &AValue)
{
    FDescription->setText(AValue);
    FDescription->adjustSize();
}

void TConfigListViewItem::SetConnectionInfoItem(TConnectionInfoItem *AValue)
{
    FConnectionInfoItem = AValue;
    SetConnectionName(AValue->ConnectionName());
    SetDescription(AValue->ConnectionDescription());
    // The full address is kept apart from the label, so each resize cuts it afresh from the whole
    // text and never from an already shortened one.
    FAddressText = ProfileAddress(AValue);
    ShowAddress();
    // A profile without a picture keeps the default one.
    if (!AValue->Image().isNull())
        SetPicture(AValue->Image());
}

void TConfigListViewItem::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    ShowAddress();
}

void TConfigListViewItem::ShowAddress()
{
    // The room is the width less the text column and an 8-pixel right margin: a 300-pixel row
    // leaves 234 pixels. Before the row is laid out the room is zero or less, and the full text is
    // shown.
    const int room = width() - TextLeft - 8;
    FAddress->setText(room > 0 ? FAddress->fontMetrics().elidedText(FAddressText, Qt::ElideMiddle, room)
                               : FAddressText);
    FAddress->adjustSize();
}

QPixmap TConfigListViewItem::Picture() const
{
    return FImage->pixmap();
}

void TConfigListViewItem::SetPicture(const QImage &AImage)
{
    // The picture is fitted into 42x42 and keeps its proportions, so a 100x50 image becomes 42x21,
    // centred in the 50x50 label.
    const QSize box(42, 42);
    FImage->setPixmap(QPixmap::fromImage(AImage.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TConfigListView::TConfigListView(QWidget *AOwner) : QListWidget(AOwner)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With no horizontal scrolling the rows take the viewport's width, so long addresses are cut
    // short instead of scrolled.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

TConfigListViewItem *TConfigListView::AddItem(const QString &AConnectionName)
{
    auto *item = new QListWidgetItem(this);
    // A width of 0 lets the list's own width decide; only the height is fixed.
    item->setSizeHint(QSize(0, TopMargin + RowHeight));
    // The row is made without a parent; setItemWidget gives it to the list.
    auto *row = new TConfigListViewItem;
    row->SetConnectionName(AConnectionName);
    setItemWidget(item, row);
    return row;
}

TConfigListViewItem *TConfigListView::Row(int AIndex) const
{
    return qobject_cast<TConfigListViewItem *>(itemWidget(item(AIndex)));
}

int TConfigListView::SelectedIndex() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    // Single selection means at most one row is selected, so the first one is the one.
    return selected.isEmpty() ? -1 : row(selected.constFirst());
}
