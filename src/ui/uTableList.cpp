#include "uTableList.h"

#include "uMesssageUtils.h"
#include "uPageParts.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {
constexpr int BoxWidth = 200;
constexpr int BoxHeight = 20;
constexpr int FirstColumnX = 2;
} // namespace

TfrmTableList::TfrmTableList(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmTableList"));
    QBoxLayout *page = MakePageLayout(this);

    Label1 =
        MakeLabel(this, QStringLiteral("Label1"),
                  QStringLiteral("All tables of your database are listed below. Select those you want to backup."));
    Label1->setFixedHeight(ButtonHeight);
    Label1->setContentsMargins(2, 0, 0, 0);
    page->addWidget(Label1);

    auto *tools = new QWidget(this);
    tools->setFixedHeight(34);
    auto *toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(2, 2, 2, 2);
    toolsLayout->setSpacing(4);
    btnTablesList_SelectAll = MakeButton(tools, QStringLiteral("btnTablesList_SelectAll"), QStringLiteral("Select all"),
                                         QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnTablesList_Clear = MakeButton(tools, QStringLiteral("btnTablesList_Clear"), QStringLiteral("Clear all"),
                                     QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnTablesList_Invert = MakeButton(tools, QStringLiteral("btnTablesList_Invert"), QStringLiteral("Invert"),
                                      QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    toolsLayout->addWidget(btnTablesList_SelectAll);
    toolsLayout->addWidget(btnTablesList_Clear);
    toolsLayout->addWidget(btnTablesList_Invert);
    toolsLayout->addStretch(1);
    page->addWidget(tools);

    pnlTable_Background = new QWidget(this);
    pnlTable_Background->setObjectName(QStringLiteral("pnlTable_Background"));
    pnlTable_Background->setAttribute(Qt::WA_StyledBackground);
    auto *panelLayout = new QVBoxLayout(pnlTable_Background);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    HorzScrollBox1 = new QScrollArea(pnlTable_Background);
    HorzScrollBox1->setObjectName(QStringLiteral("HorzScrollBox1"));
    HorzScrollBox1->setFrameShape(QFrame::NoFrame);
    HorzScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HorzScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FBoxHost = new QWidget;
    FBoxHost->setObjectName(QStringLiteral("HorzScrollBox1Content"));
    HorzScrollBox1->setWidget(FBoxHost);
    panelLayout->addWidget(HorzScrollBox1);
    pnlTable_Background->installEventFilter(this);
    page->addWidget(pnlTable_Background, 1);

    btnBack = MakeBackButton(this);
    btnNext = MakeNextButton(this);
    page->addWidget(MakeButtonRow(this, {btnBack, btnNext}));

    connect(btnTablesList_SelectAll, &QPushButton::clicked, this, [this] { acSelectAllExecute(this); });
    connect(btnTablesList_Clear, &QPushButton::clicked, this, [this] { acClearAllExecute(this); });
    connect(btnTablesList_Invert, &QPushButton::clicked, this, [this] { acInvertExecute(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { acBackExecute(this); });
    connect(btnNext, &QPushButton::clicked, this, [this] { acNextExecute(this); });
}

TfrmTableList::~TfrmTableList() = default;

void TfrmTableList::CreateTableNameList(const QStringList &ATableList)
{
    DestroyTableList();
    FTableCount = static_cast<int>(ATableList.size());
    FTableList.resize(FTableCount);
    for (int j = 0; j < FTableCount; ++j) {
        // A lone "&" would become a keyboard mnemonic and vanish from the shown name.
        auto *box = new QCheckBox(QString(ATableList.at(j)).replace(QLatin1Char('&'), QLatin1String("&&")), FBoxHost);
        box->setObjectName(QStringLiteral("cbTable") + QString::number(j));
        box->setFixedSize(BoxWidth, BoxHeight);
        box->setToolTip(ATableList.at(j)); // a long name is cut at the box's width
        box->show();
        FTableList[j] = box;
    }
    FTableNames = ATableList;
    PlaceTableBoxes();
    acSelectAllExecute(this);
}

void TfrmTableList::DestroyTableList()
{
    for (int j = 0; j < FTableCount; ++j)
        delete FTableList.at(j);
    FTableList.clear();
    FTableNames.clear();
    FTableCount = 0;
    FBoxHost->resize(0, 0);
}

void TfrmTableList::DestroyCheckedList()
{
    FCheckedList.reset();
}

// Rows per column: the list panel's height in whole boxes. When the columns are wider than the
// panel, the sideways scroll bar takes its height from the panel first, so no row hides under it.
int TfrmTableList::RowsPerColumn() const
{
    const int height = pnlTable_Background->height();
    const int rows = height / BoxHeight;
    if (rows <= 0)
        return 0;
    const int columns = (FTableCount + rows - 1) / rows;
    if (FirstColumnX + columns * BoxWidth <= pnlTable_Background->width())
        return rows;
    return (height - HorzScrollBox1->horizontalScrollBar()->sizeHint().height()) / BoxHeight;
}

// Columns fill from top to bottom, then continue to the right; with no whole row the first box
// already moves on to the second column and all stack there.
void TfrmTableList::PlaceTableBoxes()
{
    const int rows = RowsPerColumn();
    int x = FirstColumnX;
    int r = 0;
    int bottom = 0;
    for (int j = 0; j < FTableCount; ++j) {
        if (r == rows) {
            x += BoxWidth;
            r = 0;
        }
        FTableList.at(j)->move(x, BoxHeight * r);
        ++r;
        bottom = qMax(bottom, BoxHeight * r);
    }
    FBoxHost->resize(FTableCount > 0 ? x + BoxWidth : 0, bottom);
}

bool TfrmTableList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == pnlTable_Background && AEvent->type() == QEvent::Resize && FTableCount > 0)
        PlaceTableBoxes();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmTableList::acSelectAllExecute(QObject *)
{
    for (int j = 0; j < FTableCount; ++j)
        FTableList.at(j)->setChecked(true);
}

void TfrmTableList::acClearAllExecute(QObject *)
{
    for (int j = 0; j < FTableCount; ++j)
        FTableList.at(j)->setChecked(false);
}

void TfrmTableList::acInvertExecute(QObject *)
{
    for (int j = 0; j < FTableCount; ++j)
        FTableList.at(j)->setChecked(!FTableList.at(j)->isChecked());
}

void TfrmTableList::acBackExecute(QObject *)
{
    DestroyTableList();
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPWHOLE"));
}

void TfrmTableList::acNextExecute(QObject *)
{
    FCheckedList = std::make_unique<QStringList>();
    for (int j = 0; j < FTableCount; ++j) {
        if (FTableList.at(j)->isChecked())
            FCheckedList->append(FTableNames.at(j));
    }
    if (FCheckedList->isEmpty()) {
        ShowWarning(QStringLiteral("Please check tables for backup"));
        return;
    }
    if (FOnBack)
        FOnBack(this, QStringLiteral("STARTBACKUP"));
}
