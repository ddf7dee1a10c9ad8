#pragma once

#include "uEvents.h"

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

    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }
    const TNotifyEvent &OnCancelButtonPressed() const { return FOnCancelButtonPressed; }
    void SetOnCancelButtonPressed(TNotifyEvent AValue) { FOnCancelButtonPressed = std::move(AValue); }

    void acCancelExecute(QObject *Sender);
    void acNextExecute(QObject *Sender);
    // Cancel only while the bar is not full; the hidden Next only when it is.
    void acNextUpdate(QObject *Sender);

  private:
    void ShowBar();

    QLabel *FlblCaption;
    QProgressBar *ProgressBar1;
    QPushButton *FbtnProgressCancel;
    QPushButton *btnProgress_Next;

    int FMax = 100;
    int FValue = 0;
    TOnBackEvent FOnBack;
    TNotifyEvent FOnCancelButtonPressed;
};
