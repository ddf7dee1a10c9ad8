#include "uTableList.h"

#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uRunLog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLocale>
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
    lblSelected = new QLabel(tools);
    lblSelected->setObjectName(QStringLiteral("lblSelected"));
    toolsLayout->addWidget(lblSelected);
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
    // Tab goes straight to the boxes; the area scrolls to the one that has the focus.
    HorzScrollBox1->setFocusPolicy(Qt::NoFocus);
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
    new TPageKeys(
        this, btnNext,
        [this]() -> QWidget * {
            return FTableCount > 0 ? static_cast<QWidget *>(FTableList.at(0)) : btnTablesList_SelectAll;
        },
        [this] { acBackExecute(this); });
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
        connect(box, &QCheckBox::toggled, this, [this](bool AChecked) { BoxToggled(AChecked); });
        box->show();
        FTableList[j] = box;
    }
    FTableNames = ATableList;
    PlaceTableBoxes();
    // The boxes come after the tool buttons and before Back and Next, as they are seen.
    QWidget *previous = btnTablesList_Invert;
    for (QCheckBox *box : FTableList) {
        setTabOrder(previous, box);
        previous = box;
    }
    setTabOrder(previous, btnBack);
    setTabOrder(btnBack, btnNext);
    lblSelected->setText(SelectionText());
    acSelectAllExecute(this);
}

void TfrmTableList::SetTableInfo(const QHash<QString, TTableInfo> &AInfo)
{
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions); // thousands grouped, as the progress page shows rows
    for (int j = 0; j < FTableCount; ++j) {
        const auto found = AInfo.constFind(FTableNames.at(j));
        if (found == AInfo.constEnd())
            continue;
        QCheckBox *box = FTableList.at(j);
        QString tip = FTableNames.at(j) + QLatin1Char('\n');
        if (found->View) {
            tip += QStringLiteral("View: its rows are those of the tables it reads");
            auto *mark = new QLabel(QStringLiteral("(view)"), box);
            mark->setObjectName(QStringLiteral("lblViewMark"));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Right after the name; a name too long for the box shows the mark at its end.
            // The indicator with its border and the style's spacing come before the text.
            constexpr int TextLeft = 24;
            const int x = TextLeft + box->fontMetrics().horizontalAdvance(FTableNames.at(j)) + 4;
            mark->adjustSize();
            mark->move(qMin(x, BoxWidth - mark->width()), (BoxHeight - mark->height()) / 2);
            mark->show();
        } else {
            tip += found->Sequence ? QStringLiteral("Sequence") : QStringLiteral("Table");
            if (found->Rows >= 0)
                tip += QStringLiteral(": about ") + c.toString(found->Rows) + QStringLiteral(" rows");
            if (found->Bytes >= 0)
                tip += QStringLiteral(", ") + FormatMegabytes(found->Bytes);
        }
        box->setToolTip(tip);
    }
}

void TfrmTableList::BoxToggled(bool AChecked)
{
    FCheckedCount += AChecked ? 1 : -1;
    lblSelected->setText(SelectionText());
}

QString TfrmTableList::SelectionText() const
{
    return QString::number(FCheckedCount) + QStringLiteral(" of ") + QString::number(FTableCount) +
           QStringLiteral(" selected");
}

void TfrmTableList::DestroyTableList()
{
    for (int j = 0; j < FTableCount; ++j)
        delete FTableList.at(j);
    FTableList.clear();
    FTableNames.clear();
    FTableCount = 0;
    FCheckedCount = 0;
    lblSelected->clear();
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
