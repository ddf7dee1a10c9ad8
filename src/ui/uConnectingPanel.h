#pragma once

#include "uMySqlClient.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TConnectAttempt;

// The line a page shows while it connects in the background: "Connecting to host:port…" and a
// Cancel that drops the attempt at once. The window keeps turning meanwhile; hiding the page
// cancels too, so a connect never lands on a page the user has left.
class TConnectingPanel : public QWidget
{
    Q_OBJECT

  public:
    explicit TConnectingPanel(QWidget *AOwner);
    ~TConnectingPanel() override;

    // Connects with AOptions on a thread of its own; AOnDone gets the finished attempt on this
    // thread, unless Cancel came first. Does nothing while an attempt runs.
    void Start(const TMySqlConnectOptions &AOptions, std::function<void(TConnectAttempt &)> AOnDone);
    void Cancel();
    bool Busy() const { return FAttempt != nullptr; }
    // Told when an attempt starts (true) and when it ends, is cancelled or fails (false).
    void SetOnBusyChanged(std::function<void(bool)> AValue) { FOnBusyChanged = std::move(AValue); }

    QLabel *lblConnecting;
    QPushButton *btnConnectCancel;

  protected:
    void hideEvent(QHideEvent *AEvent) override;

  private:
    void Finish();
    // A host key the SSH server showed that known_hosts lacks: asks the user with its fingerprint and,
    // on Yes, connects again taking that key. True when it did.
    bool AcceptHostKey(TConnectAttempt &AAttempt, const std::function<void(TConnectAttempt &)> &ADone);
    void EndBusy();

    std::unique_ptr<TConnectAttempt> FAttempt;
    std::function<void(TConnectAttempt &)> FOnDone;
    std::function<void(bool)> FOnBusyChanged;
};
