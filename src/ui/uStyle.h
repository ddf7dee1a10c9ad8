#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

// The style book: the sizes every page measures by, and the named styles of the sheet.

// Sizes that recur: page buttons, Back and Next, the square buttons of the caption and menu bars,
// the bars themselves, and the boxes and label column of the file rows.
inline constexpr int ButtonHeight = 30;
inline constexpr int NavButtonWidth = 80;
inline constexpr int WideButtonWidth = 120;
inline constexpr int CaptionButtonSize = 30;
inline constexpr int MenuButtonSize = 40;
inline constexpr int BarHeight = 50;
inline constexpr int EditHeight = 28;
inline constexpr int LabelColumnWidth = 64;
// The margin around the page area and inside the window's bars and dialogs.
inline constexpr int PageMargin = 10;
// Between a label and its field, and between the rows of a form.
inline constexpr int FieldSpacing = 8;
// Between two groups of label and field on one form row.
inline constexpr int FieldGap = 12;
// The label columns of the connection editor: its header (name, description), the server's rows
// and the groups below them (security, SSH tunnel).
inline constexpr int HeaderLabelWidth = 130;
inline constexpr int FormLabelWidth = 120;
inline constexpr int GroupLabelWidth = 110;
// The height of the connection editor's boxes.
inline constexpr int FormRowHeight = 25;
// The two big buttons of the home page.
inline constexpr int HomeButtonWidth = 375;
inline constexpr int HomeButtonHeight = 60;

// The one style sheet of the program; every named style is a rule on the styleLookup property.
QString StyleSheetText();

// The picture of a role (":/images/<role>.png"); a null pixmap for an unknown role.
QPixmap StyleImage(const QString &ARole);

// Names the style of AWidget; the sheet is applied again when the widget has been polished already.
void SetStyleLookup(QWidget *AWidget, const QString &AStyleLookup);
// A plain panel that draws the background of its named style.
QWidget *MakeStyledPanel(QWidget *AParent, const QString &AName, const QString &AStyleLookup);
// Makes ABar the blue menu bar, 50 high with its panel 10 in from the sides; buttons go on the panel.
QWidget *MakeMenuBarPanel(QWidget *ABar, const QString &APanelName);
// Applies the style sheet again after a property the sheet selects on has changed.
void Repolish(QWidget *AWidget);
