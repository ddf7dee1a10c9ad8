/*
 * Loads the program's one style sheet and its pictures from the Qt resources, and ties widgets to
 * named styles through the "styleLookup" property that the sheet's rules select on. SetStyleLookup
 * sets that property for MakeStyledPanel and MakeMenuBarPanel, and calls Repolish only when a
 * widget has already been styled, so that a changed value shows.
 */
#include "uStyle.h"

#include "uPageParts.h"

#include <QFile>
#include <QHBoxLayout>
#include <QStyle>
#include <QWidget>

QString StyleSheetText()
{
    QFile file(QStringLiteral(":/vaultrix.qss"));
    // An unreadable resource gives an empty sheet, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QPixmap StyleImage(const QString &ARole)
{
    return QPixmap(QLatin1String(":/images/") + ARole + QLatin1String(".png"));
}

void SetStyleLookup(QWidget *AWidget, const QString &AStyleLookup)
{
    AWidget->setProperty("styleLookup", AStyleLookup);
    // A widget not yet polished takes the new value when it is first polished, so only one
    // polished already needs the sheet applied again.
    if (AWidget->testAttribute(Qt::WA_WState_Polished))
        Repolish(AWidget);
}

QWidget *MakeStyledPanel(QWidget *AParent, const QString &AName, const QString &AStyleLookup)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(AName);
    // A plain QWidget draws no style-sheet background without this.
    panel->setAttribute(Qt::WA_StyledBackground);
    SetStyleLookup(panel, AStyleLookup);
    return panel;
}

QWidget *MakeMenuBarPanel(QWidget *ABar, const QString &APanelName)
{
    ABar->setFixedHeight(BarHeight);
    auto *outer = new QHBoxLayout(ABar);
    outer->setContentsMargins(10, 0, 10, 0);
    QWidget *panel = MakeStyledPanel(ABar, APanelName, QStringLiteral("blue_menu_style"));
    outer->addWidget(panel);
    return panel;
}

void Repolish(QWidget *AWidget)
{
    AWidget->style()->unpolish(AWidget);
    AWidget->style()->polish(AWidget);
    AWidget->update();
}
