#pragma once

#include "uMesssageUtils.h"
#include "uShellUtils.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

// One message box as the program asked for it.
struct TShownMessage
{
    TMsgDlgType Type;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    // The button Enter presses; NoButton when the box chooses.
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// While it lives, answers every message box, file dialog and shell request of the program instead
// of the real ones, and records what was asked. Answers are taken from queues in order; with the
// queue empty a box gets its escape answer (No when offered, else OK), a file dialog is cancelled.
// Restores the previous handlers when it goes.
class TDialogAnswers
{
  public:
    TDialogAnswers();
    ~TDialogAnswers();
    TDialogAnswers(const TDialogAnswers &) = delete;
    TDialogAnswers &operator=(const TDialogAnswers &) = delete;

    // The button that closes the next message box.
    void AnswerMessage(QMessageBox::StandardButton AButton) { FMessageAnswers.enqueue(AButton); }
    // The path the next file dialog returns; an empty string cancels it.
    void AnswerFileDialog(const QString &AFileName) { FFileAnswers.enqueue(AFileName); }
    // Whether the desktop manages to open what it is asked to (it does unless told otherwise).
    void SetShellOpens(bool AValue) { FShellOpens = AValue; }
    // Runs inside each message box, before it is answered (e.g. to act while the program waits).
    void SetOnMessage(std::function<void(const TShownMessage &)> AHandler) { FOnMessage = std::move(AHandler); }

    const QList<TShownMessage> &Messages() const { return FMessages; }
    // The texts of the boxes shown so far, in order.
    QStringList Texts() const;
    // The last box; fails hard when none was shown, so check Messages().size() first in a test.
    const TShownMessage &Last() const { return FMessages.constLast(); }
    const QList<TFileDialogRequest> &FileDialogs() const { return FFileDialogs; }
    const QStringList &ShellTargets() const { return FShellTargets; }
    // Forgets what was recorded (queued answers stay).
    void Clear();

  private:
    QMessageBox::StandardButton Answer(TMsgDlgType AType, const QString &AText, QMessageBox::StandardButtons AButtons,
                                       QMessageBox::StandardButton ADefault);

    QQueue<QMessageBox::StandardButton> FMessageAnswers;
    QQueue<QString> FFileAnswers;
    std::function<void(const TShownMessage &)> FOnMessage;
    QList<TShownMessage> FMessages;
    QList<TFileDialogRequest> FFileDialogs;
    QStringList FShellTargets;
    bool FShellOpens = true;
    TMessageDialogHandler FPreviousMessageHandler;
    TFileDialogHandler FPreviousFileHandler;
    TShellOpenHandler FPreviousShellHandler;
};

class QWidget;
// Calls AAction once with the first modal widget that appears within ATimeoutMs (polling from a
// timer), for the rare test that must meet a real modal dialog. Start it before the click.
void WhenModalShown(std::function<void(QWidget *AModal)> AAction, int ATimeoutMs = 5000);
