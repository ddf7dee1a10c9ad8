#pragma once

#include "uStyle.h"

#include <QMargins>
#include <QString>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QSizeGrip;
class QWidget;

// Pieces the window and the wizard pages share, so that every page looks and measures alike.

// Page navigation: the page raising it and the name of the next page event.
using TOnBackEvent = std::function<void(QObject *Sender, const QString &ANextEvent)>;

// A fixed-size button with its object name and named style set before it is first shown.
QPushButton *MakeButton(QWidget *AParent, const QString &AName, const QString &AText, const QString &AStyleLookup,
                        int AWidth, int AHeight);
// "< Back" and "Next >", as every page has them.
QPushButton *MakeBackButton(QWidget *AParent);
QPushButton *MakeNextButton(QWidget *AParent);
// A plain widget with its object name.
QWidget *MakeWidget(QWidget *AParent, const QString &AName);
// A column or a row laid out on AWidget with AMargins and ASpacing (-1 keeps the style's spacing).
QVBoxLayout *MakeVBox(QWidget *AWidget, const QMargins &AMargins = QMargins(), int ASpacing = 0);
QHBoxLayout *MakeHBox(QWidget *AWidget, const QMargins &AMargins = QMargins(), int ASpacing = -1);
// A label with its object name (none when AName is empty) and, when AWidth is positive, a fixed width.
QLabel *MakeLabel(QWidget *AParent, const QString &AName, const QString &AText, int AWidth = 0);
// A box of the connection editor's forms (FormRowHeight high) with its object name and, when AWidth is
// positive, a fixed width.
QLineEdit *MakeEdit(QWidget *AParent, const QString &AName, int AWidth = 0);

// The 50-high bottom row of a page, buttons aligned right, 10 above, below and right of each.
QWidget *MakeButtonRow(QWidget *AParent, const QList<QPushButton *> &AButtons);

// The 32-high "Select file" row of the two file pages: label, path box and a "..." button.
struct TFileRow
{
    QWidget *Row;
    QLabel *Label;
    QLineEdit *Edit;
    QPushButton *Browse;
};
TFileRow MakeFileRow(QWidget *AParent, const QString &AEditName, const QString &ABrowseName);

// A page fills its parent and keeps its content 10 from the left and right edges and 5 from the top
// and bottom; the returned layout stacks the page's rows.
QBoxLayout *MakePageLayout(QWidget *APage);

// A size grip that stays in the bottom right corner of AParent, for a window without a border to drag.
QSizeGrip *MakeCornerGrip(QWidget *AParent);
