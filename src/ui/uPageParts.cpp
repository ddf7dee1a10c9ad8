#include "uPageParts.h"

#include "uStyle.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QPushButton *MakePageButton(QWidget *AParent, const QString &AName, const QString &AText, const char *AStyleLookup,
                            int AWidth, int AHeight)
{
    auto *button = new QPushButton(AText, AParent);
    button->setObjectName(AName);
    SetStyleLookup(button, QString::fromLatin1(AStyleLookup));
    button->setFixedSize(AWidth, AHeight);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget *MakeButtonRow(QWidget *AParent, const QList<QPushButton *> &AButtons)
{
    auto *row = new QWidget(AParent);
    row->setFixedHeight(50);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 10, 10);
    layout->setSpacing(10);
    layout->addStretch(1);
    for (QPushButton *button : AButtons) {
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

    parts.Label = new QLabel(QStringLiteral("Select file"), parts.Row);
    parts.Label->setObjectName(QStringLiteral("lblSelectFile"));
    parts.Label->setFixedSize(64, 30);
    layout->addSpacing(20);
    layout->addWidget(parts.Label);
    layout->addSpacing(1);

    parts.Edit = new QLineEdit(parts.Row);
    parts.Edit->setObjectName(AEditName);
    parts.Edit->setFixedHeight(28);
    layout->addWidget(parts.Edit, 1);

    parts.Browse = MakePageButton(parts.Row, ABrowseName, QStringLiteral("..."), "btnBackStyle1", 30, 28);
    layout->addSpacing(10);
    layout->addWidget(parts.Browse);
    layout->addSpacing(10);
    return parts;
}

QBoxLayout *MakePageLayout(QWidget *APage)
{
    auto *layout = new QVBoxLayout(APage);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(0);
    return layout;
}
