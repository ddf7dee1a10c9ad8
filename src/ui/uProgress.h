#pragma once

#include "uEvents.h"
#include "uPageParts.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The page a backup or restore runs on. It knows no engine: the runner sets the caption and the
// bar, Cancel goes out through OnCancelButtonPressed, and Next (run by the runner at the end)
// raises the result event.
class TfrmProgress : public QWidget
{
    Q_OBJECT

  public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TfrmProgress(QWidget *AParent = nullptr);

    QLabel *lblCaption() const { return FlblCaption; }
    QPushButton *btnProgressCancel() const { return FbtnProgressCancel; }

    // The bar's range starts at 0; a value is kept within 0 and the maximum, also when the
    // maximum shrinks, so Cancel and Next always follow what the bar shows.
    int ProgressMax() const { return FMax; }
    int ProgressValue() const { return FValue; }
    void SetProgressMax(int AValue);
    void SetProgressValue(int AValue);
    // The share of the whole run done, 0 to 1, which the bar shows while a run has one; a negative
    // value goes back to the steps alone.
    void SetFineProgress(double AFraction);
    // The lines under the bar: the table and its rows, then megabytes, elapsed time and the time
    // left. ARestore chooses the restore's words; an empty detail clears them.
    void ShowDetail(const TRunDetail &ADetail, qint64 AElapsedMs, bool ARestore);
    void ClearDetail();
    QLabel *lblProgressTable() const { return FlblProgressTable; }
    QLabel *lblProgressStats() const { return FlblProgressStats; }

    // Which run the page shows: it chooses the result event that Next raises.
    bool RestoreMode() const { return FRestoreMode; }
    void SetRestoreMode(bool AValue) { FRestoreMode = AValue; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }
    const TNotifyEvent &OnCancelButtonPressed() const { return FOnCancelButtonPressed; }
    void SetOnCancelButtonPressed(TNotifyEvent AValue) { FOnCancelButtonPressed = std::move(AValue); }

    // The runner's start and end. The end raises the result event, after the stop question when
    // that is open: its answer then only adds that the stop came too late.
    void RunStarted() { FEnded = false; }
    void RunEnded();

    void acCancelExecute(QObject *Sender);
    void acNextExecute(QObject *Sender);
    // Escape: asks whether to stop the run, and cancels it on Yes.
    void AskToCancel();
    // Cancel only while the bar is not full; the hidden Next only when it is.
    void acNextUpdate(QObject *Sender);

  private:
    void ShowBar();

    QLabel *FlblCaption;
    QProgressBar *ProgressBar1;
    QLabel *FlblProgressTable;
    QLabel *FlblProgressStats;
    QPushButton *FbtnProgressCancel;
    QPushButton *btnProgress_Next;

    int FMax = 100;
    int FValue = 0;
    double FFine = -1;
    bool FRestoreMode = false;
    bool FAsking = false;
    bool FEnded = false;
    TOnBackEvent FOnBack;
    TNotifyEvent FOnCancelButtonPressed;
};
