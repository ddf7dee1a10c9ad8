/*
 * Replaces the message-box, file-dialog and shell-open handlers with lambdas that capture this,
 * and keeps the handlers they replaced so the destructor can put them back. Each request is
 * recorded in a list the test reads afterwards, and answers are taken from queues filled
 * beforehand. WhenModalShown is separate: it polls from a timer for a real modal widget.
 */
#include "DialogAnswers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

TDialogAnswers::TDialogAnswers()
{
    // The lambdas hold this, so the object must outlive every call made through them.
    FPreviousMessageHandler = SetMessageDialogHandler(
        [this](TMsgDlgType AType, const QString &AText, QMessageBox::StandardButtons AButtons,
               QMessageBox::StandardButton ADefault) { return Answer(AType, AText, AButtons, ADefault); });
    FPreviousFileHandler = SetFileDialogHandler([this](const TFileDialogRequest &ARequest) {
        FFileDialogs.append(ARequest);
        // An empty queue gives an empty string, which the caller takes as a cancelled dialog.
        return FFileAnswers.isEmpty() ? QString() : FFileAnswers.dequeue();
    });
    FPreviousShellHandler = SetShellOpenHandler([this](const QString &ATarget) {
        FShellTargets.append(ATarget);
        // FShellOpens is read at each call, so SetShellOpens works at any time after construction.
        return FShellOpens;
    });
}

TDialogAnswers::~TDialogAnswers()
{
    // The saved handlers are moved back, so nested instances must go in reverse order of creation;
    // otherwise an outer one's lambda, holding a dead this, would be reinstalled last.
    SetMessageDialogHandler(std::move(FPreviousMessageHandler));
    SetFileDialogHandler(std::move(FPreviousFileHandler));
    SetShellOpenHandler(std::move(FPreviousShellHandler));
}

QStringList TDialogAnswers::Texts() const
{
    QStringList texts;
    for (const TShownMessage &message : FMessages)
        texts.append(message.Text);
    return texts;
}

void TDialogAnswers::Clear()
{
    FMessages.clear();
    FFileDialogs.clear();
    FShellTargets.clear();
}

QMessageBox::StandardButton TDialogAnswers::Answer(TMsgDlgType AType, const QString &AText,
                                                   QMessageBox::StandardButtons AButtons,
                                                   QMessageBox::StandardButton ADefault)
{
    // Recorded before the handler runs, so inside FOnMessage the box just shown is already Last().
    FMessages.append({AType, AText, AButtons, ADefault});
    if (FOnMessage)
        FOnMessage(FMessages.constLast());
    if (!FMessageAnswers.isEmpty())
        return FMessageAnswers.dequeue();
    // For example, a Yes|No box gets No and an OK-only box gets Ok.
    return AButtons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
}

void WhenModalShown(std::function<void(QWidget *AModal)> AAction, int ATimeoutMs)
{
    // The timer is parented to qApp so it outlives the caller and deletes itself later. The clock
    // is a raw pointer, freed in the last tick.
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, AAction, ATimeoutMs]() {
        QWidget *modal = QApplication::activeModalWidget();
        // Every 10 ms a tick looks for the active modal widget. It keeps waiting until one appears
        // or ATimeoutMs passes. On time-out AAction is never called.
        if (!modal && clock->elapsed() < ATimeoutMs)
            return;
        // The timer is stopped and released before AAction runs, so a nested event loop inside
        // AAction cannot fire a second call.
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (modal)
            AAction(modal);
    });
    timer->start();
}
