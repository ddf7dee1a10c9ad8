#include "uProgress.h"

#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uRunLog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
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
    page->addWidget(FlblCaption, 0, Qt::AlignHCenter);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(ButtonHeight);
    page->addWidget(ProgressBar1);

    // Empty until a run reports where it stands; the bar itself stays as the wizard always had it.
    FlblProgressTable = new QLabel(this);
    FlblProgressTable->setObjectName(QStringLiteral("lblProgressTable"));
    FlblProgressStats = new QLabel(this);
    FlblProgressStats->setObjectName(QStringLiteral("lblProgressStats"));
    for (QLabel *label : {FlblProgressTable, FlblProgressStats}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        page->addSpacing(4);
        page->addWidget(label);
    }

    FbtnProgressCancel = MakeButton(this, QStringLiteral("btnProgressCancel"), QStringLiteral("Cancel"),
                                    QStringLiteral("btnBackStyle1"), WideButtonWidth, ButtonHeight);
    page->addSpacing(10);
    page->addWidget(FbtnProgressCancel, 0, Qt::AlignHCenter);
    page->addStretch(1);

    // Kept for the shape of the wizard; nothing shows it, the runner runs Next itself.
    btnProgress_Next = MakeButton(this, QStringLiteral("btnProgress_Next"), QStringLiteral("Next >"),
                                  QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnProgress_Next->setEnabled(false);
    btnProgress_Next->hide();

    connect(FbtnProgressCancel, &QPushButton::clicked, this, [this] { acCancelExecute(this); });
    connect(btnProgress_Next, &QPushButton::clicked, this, [this] { acNextExecute(this); });
    new TPageKeys(
        this, nullptr, [this]() -> QWidget * { return FbtnProgressCancel; }, [this] { AskToCancel(); });
    ShowBar();
}

void TfrmProgress::AskToCancel()
{
    if (!FbtnProgressCancel->isEnabled())
        return;
    const QString question = FRestoreMode ? QStringLiteral("A restore is running. Stop it? The database will be left "
                                                           "partly restored.")
                                          : QStringLiteral("A backup is running. Stop it? The backup will not be "
                                                           "finished.");
    FAsking = true;
    const bool stop = AskConfirmation(question, QMessageBox::No);
    FAsking = false;
    // The run may have ended while the question was open; the runner tells a stop that came too late.
    if (stop)
        acCancelExecute(this);
    if (FEnded)
        acNextExecute(this);
}

void TfrmProgress::RunEnded()
{
    FEnded = true;
    if (!FAsking)
        acNextExecute(this);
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

void TfrmProgress::SetFineProgress(double AFraction)
{
    FFine = AFraction < 0 ? -1.0 : qMin(AFraction, 1.0);
    ShowBar();
}

namespace {
// The bar's own scale: fine enough for a step inside one table, far from the int limit.
constexpr int BarScale = 10000;
} // namespace

// QProgressBar turns a 0..0 range into a busy indicator; 0 of 0 is shown as a full bar instead. While
// a run reports its share, the bar shows that share and is full only at the end.
void TfrmProgress::ShowBar()
{
    int shown = BarScale;
    if (FMax > 0 && FFine >= 0)
        shown = qMin(BarScale - 1, static_cast<int>(FFine * BarScale));
    else if (FMax > 0 && FValue < FMax)
        shown = qMin(BarScale - 1, static_cast<int>(qint64(FValue) * BarScale / FMax));
    ProgressBar1->setRange(0, BarScale);
    ProgressBar1->setValue(shown);
    acNextUpdate(this);
}

void TfrmProgress::ShowDetail(const TRunDetail &ADetail, qint64 AElapsedMs, bool ARestore)
{
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    QString table;
    if (!ADetail.Table.isEmpty())
        table = QStringLiteral("Table ") + ADetail.Table;
    if (!ARestore && !table.isEmpty()) {
        table += QStringLiteral(": ") + c.toString(ADetail.Rows) + QStringLiteral(" rows");
        if (ADetail.EstimatedRows >= 0)
            table += QStringLiteral(" of about ") + c.toString(ADetail.EstimatedRows);
    } else if (ARestore) {
        table += (table.isEmpty() ? QString() : QStringLiteral(" \u2013 ")) + c.toString(ADetail.TotalRows) +
                 QStringLiteral(" statements run");
    }
    if (!ADetail.Phase.isEmpty())
        table = ADetail.Phase;
    QString stats = FormatMegabytes(ADetail.Bytes) + (ARestore ? QStringLiteral(" read") : QStringLiteral(" written")) +
                    QStringLiteral("   \u00b7   ") + FormatDuration(AElapsedMs) + QStringLiteral(" elapsed");
    // An estimate from the first seconds or the first percent would only jump about.
    if (ADetail.Fraction >= 0.01 && AElapsedMs >= 2000) {
        const qint64 left = static_cast<qint64>(double(AElapsedMs) * (1.0 - ADetail.Fraction) / ADetail.Fraction);
        stats += QStringLiteral("   \u00b7   about ") + FormatDuration(left) + QStringLiteral(" left");
    }
    FlblProgressTable->setText(table);
    FlblProgressStats->setText(stats);
}

void TfrmProgress::ClearDetail()
{
    FlblProgressTable->clear();
    FlblProgressStats->clear();
}

void TfrmProgress::acCancelExecute(QObject *)
{
    if (FOnCancelButtonPressed)
        FOnCancelButtonPressed(this);
    FFine = -1;
    SetProgressValue(FMax);
    FbtnProgressCancel->setEnabled(false);
}

void TfrmProgress::acNextExecute(QObject *)
{
    if (FOnBack)
        FOnBack(this, FRestoreMode ? QStringLiteral("RESTORERESULT") : QStringLiteral("BACKUPRESULT"));
}

void TfrmProgress::acNextUpdate(QObject *)
{
    // A run's share keeps the bar short of full, and Cancel available, until its last step.
    const bool running = FMax > FValue || (FMax > 0 && FFine >= 0);
    btnProgress_Next->setEnabled(!running);
    FbtnProgressCancel->setEnabled(running);
}
