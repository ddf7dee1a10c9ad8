#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Pieces the wizard pages share, so that every page looks and measures alike.

// A fixed-size button with its object name and named style set before it is first shown.
QPushButton *MakePageButton(QWidget *AParent, const QString &AName, const QString &AText, const char *AStyleLookup,
                            int AWidth, int AHeight);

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
