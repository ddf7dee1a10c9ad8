#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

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
