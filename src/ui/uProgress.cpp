#include "uProgress.h"

#include "uMain.h"
#include "uPageParts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TfrmProgress::TfrmProgress(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmProgress"));
    QBoxLayout *page = MakePageLayout(this);

    FlblCaption = new QLabel(this);
    FlblCaption->setObjectName(QStringLiteral("lblCaption"));
    FlblCaption->setAlignment(Qt::AlignCenter);
    FlblCaption->setWordWrap(false);
    FlblCaption->setFixedSize(700, 100);
    QFont captionFont = FlblCaption->font();
    captionFont.setBold(true);
    FlblCaption->setFont(captionFont);
    page->addWidget(FlblCaption, 0, Qt::AlignHCenter);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(30);
    page->addWidget(ProgressBar1);

    FbtnProgressCancel =
        MakePageButton(this, QStringLiteral("btnProgressCancel"), QStringLiteral("Cancel"), "btnBackStyle1", 120, 30);
    QFont cancelFont = FbtnProgressCancel->font();
    cancelFont.setPointSize(16);
    FbtnProgressCancel->setFont(cancelFont);
    page->addSpacing(10);
    page->addWidget(FbtnProgressCancel, 0, Qt::AlignHCenter);
    page->addStretch(1);

    // Kept for the shape of the wizard; nothing shows it, the runner runs Next itself.
    btnProgress_Next =
        MakePageButton(this, QStringLiteral("btnProgress_Next"), QStringLiteral("Next >"), "btnBackStyle1", 80, 30);
    btnProgress_Next->setEnabled(false);
    btnProgress_Next->hide();

    connect(FbtnProgressCancel, &QPushButton::clicked, this, [this] { acCancelExecute(this); });
    connect(btnProgress_Next, &QPushButton::clicked, this, [this] { acNextExecute(this); });
    ShowBar();
}

void TfrmProgress::SetProgressMax(int AValue)
{
    FMax = qMax(AValue, 0);
    FValue = qMin(FValue, FMax);
    ShowBar();
}

void TfrmProgress::SetProgressValue(int AValue)
{
    FValue = qBound(0, AValue, FMax);
    ShowBar();
}

// QProgressBar turns a 0..0 range into a busy indicator; 0 of 0 is shown as a full bar instead.
void TfrmProgress::ShowBar()
{
    if (FMax > 0) {
        ProgressBar1->setRange(0, FMax);
        ProgressBar1->setValue(FValue);
    } else {
        ProgressBar1->setRange(0, 1);
        ProgressBar1->setValue(1);
    }
    acNextUpdate(this);
}

void TfrmProgress::acCancelExecute(QObject *)
{
    if (FOnCancelButtonPressed)
        FOnCancelButtonPressed(this);
    SetProgressValue(FMax);
    FbtnProgressCancel->setEnabled(false);
}

void TfrmProgress::acNextExecute(QObject *)
{
    if (FOnBack)
        FOnBack(this, RestoreMode ? QStringLiteral("RESTORERESULT") : QStringLiteral("BACKUPRESULT"));
}

void TfrmProgress::acNextUpdate(QObject *)
{
    btnProgress_Next->setEnabled(FMax == FValue);
    FbtnProgressCancel->setEnabled(FMax > FValue);
}
