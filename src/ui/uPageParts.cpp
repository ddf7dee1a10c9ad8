/*
 * Builds the widgets and layouts the pages share. Each maker creates its object under the given
 * parent, sets the object name and sizes from the style constants, and returns it for the caller
 * to place. The button row and the file row are small widgets that own the parts laid out in them.
 * The corner grip is a QSizeGrip plus an event filter, owned by the grip, that moves the grip
 * whenever its parent is resized.
 */
#include "uPageParts.h"

#include "uStyle.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizeGrip>

QPushButton *MakeButton(QWidget *AParent, const QString &AName, const QString &AText, const QString &AStyleLookup,
                        int AWidth, int AHeight)
{
    auto *button = new QPushButton(AText, AParent);
    button->setObjectName(AName);
    // The named style is set here, before the button is sized or shown.
    SetStyleLookup(button, AStyleLookup);
    button->setFixedSize(AWidth, AHeight);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *MakeBackButton(QWidget *AParent)
{
    return MakeButton(AParent, QStringLiteral("btnBack"), QStringLiteral("< Back"), QStringLiteral("btnBackStyle1"),
                      NavButtonWidth, ButtonHeight);
}

QPushButton *MakeNextButton(QWidget *AParent)
{
    return MakeButton(AParent, QStringLiteral("btnNext"), QStringLiteral("Next >"), QStringLiteral("blue_button_style"),
                      NavButtonWidth, ButtonHeight);
}

QWidget *MakeWidget(QWidget *AParent, const QString &AName)
{
    auto *widget = new QWidget(AParent);
    widget->setObjectName(AName);
    return widget;
}

namespace {
template <class TLayout> TLayout *MakeBox(QWidget *AWidget, const QMargins &AMargins, int ASpacing)
{
    auto *layout = new TLayout(AWidget);
    layout->setContentsMargins(AMargins);
    // A negative spacing leaves the style's default. MakeVBox defaults to 0 and MakeHBox to -1, so
    // called without a spacing the two differ.
    if (ASpacing >= 0)
        layout->setSpacing(ASpacing);
    return layout;
}
} // namespace

QVBoxLayout *MakeVBox(QWidget *AWidget, const QMargins &AMargins, int ASpacing)
{
    return MakeBox<QVBoxLayout>(AWidget, AMargins, ASpacing);
}

QHBoxLayout *MakeHBox(QWidget *AWidget, const QMargins &AMargins, int ASpacing)
{
    return MakeBox<QHBoxLayout>(AWidget, AMargins, ASpacing);
}

QLabel *MakeLabel(QWidget *AParent, const QString &AName, const QString &AText, int AWidth)
{
    auto *label = new QLabel(AText, AParent);
    // With an empty name the label keeps no object name. A width of 0 or less leaves the width to
    // the layout.
    if (!AName.isEmpty())
        label->setObjectName(AName);
    if (AWidth > 0)
        label->setFixedWidth(AWidth);
    return label;
}

QLineEdit *MakeEdit(QWidget *AParent, const QString &AName, int AWidth)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(AName);
    edit->setFixedHeight(FormRowHeight);
    if (AWidth > 0)
        edit->setFixedWidth(AWidth);
    return edit;
}

QWidget *MakeButtonRow(QWidget *AParent, const QList<QPushButton *> &AButtons)
{
    auto *row = new QWidget(AParent);
    row->setFixedHeight(BarHeight);
    auto *layout = new QHBoxLayout(row);
    // The margins are 0 on the left and 10 elsewhere. The leading stretch pushes every button to
    // the right end, in the order of AButtons.
    layout->setContentsMargins(0, 10, 10, 10);
    layout->setSpacing(10);
    layout->addStretch(1);
    for (QPushButton *button : AButtons) {
        // Reparenting moves each button into the row, so from here on the row owns it, not its
        // former parent.
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

TFileRow MakeFileRow(QWidget *AParent, const QString &AEditName, const QString &ABrowseName)
{
    TFileRow parts;
    parts.Row = new QWidget(AParent);
    parts.Row->setFixedHeight(32);
    auto *layout = new QHBoxLayout(parts.Row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    parts.Label = MakeLabel(parts.Row, QStringLiteral("lblSelectFile"), QStringLiteral("Select file"));
    parts.Label->setFixedSize(LabelColumnWidth, ButtonHeight);
    // 20 before the label, 1 between the label and the box, and 10 on each side of the browse
    // button. Only the path box has stretch 1, so it alone grows with the row.
    layout->addSpacing(20);
    layout->addWidget(parts.Label);
    layout->addSpacing(1);

    parts.Edit = new QLineEdit(parts.Row);
    parts.Edit->setObjectName(AEditName);
    parts.Edit->setFixedHeight(EditHeight);
    layout->addWidget(parts.Edit, 1);

    // The browse button is ButtonHeight wide and EditHeight high, the same height as the path box
    // beside it.
    parts.Browse = MakeButton(parts.Row, ABrowseName, QStringLiteral("..."), QStringLiteral("btnBackStyle1"),
                              ButtonHeight, EditHeight);
    layout->addSpacing(10);
    layout->addWidget(parts.Browse);
    layout->addSpacing(10);
    return parts;
}

QBoxLayout *MakePageLayout(QWidget *APage)
{
    return MakeVBox(APage, QMargins(PageMargin, 5, PageMargin, 5));
}

namespace {
// Keeps a size grip in the bottom right corner of the widget it watches.
class TCornerKeeper : public QObject
{
  public:
    TCornerKeeper(QSizeGrip *AGrip, QWidget *AWatched) : QObject(AGrip), FGrip(AGrip)
    {
        // The keeper is the grip's child and is deleted with it. It watches AWatched, which
        // MakeCornerGrip passes as the grip's parent.
        AWatched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize) {
            const auto *watched = static_cast<QWidget *>(AWatched);
            FGrip->adjustSize();
            // Placed 1 in from the right and bottom edges. For an 800×600 parent and a 16×16 grip,
            // this moves the grip to (783, 583). raise keeps it above the other children.
            FGrip->move(watched->width() - FGrip->width() - 1, watched->height() - FGrip->height() - 1);
            FGrip->raise();
        }
        // The event is passed on, never eaten, so the watched widget still handles its resize.
        return QObject::eventFilter(AWatched, AEvent);
    }

  private:
    QSizeGrip *FGrip;
};
} // namespace

QSizeGrip *MakeCornerGrip(QWidget *AParent)
{
    auto *grip = new QSizeGrip(AParent);
    grip->setObjectName(QStringLiteral("SizeGrip"));
    // The keeper is not stored, because the grip owns it. The grip moves into the corner at the
    // parent's next resize.
    new TCornerKeeper(grip, AParent);
    return grip;
}
