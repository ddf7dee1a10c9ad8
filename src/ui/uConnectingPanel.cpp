/*
 * Runs at most one background connect attempt and shows it as a line of text with a Cancel button.
 * Start creates the attempt, and the attempt's completion posts Finish back to this thread. Finish
 * takes the attempt and the callback off before calling out. When the failure is an unknown SSH
 * host key and the user trusts it, a new attempt starts with the same callback. Cancel, the
 * button, or a hide made by the program drops the attempt together with its callback, and the busy
 * callback is told at each start and end.
 */
#include "uConnectingPanel.h"

#include "uConnectionWorker.h"
#include "uMesssageUtils.h"
#include "uPageParts.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>

TConnectingPanel::TConnectingPanel(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("pnlConnecting"));
    lblConnecting = MakeLabel(this, QStringLiteral("lblConnecting"), QString());
    lblConnecting->setTextFormat(Qt::PlainText);
    btnConnectCancel = MakeButton(this, QStringLiteral("btnConnectCancel"), QStringLiteral("Cancel"),
                                  QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    QHBoxLayout *layout = MakeHBox(this, QMargins(), 8);
    layout->addWidget(lblConnecting, 1);
    layout->addWidget(btnConnectCancel);
    connect(btnConnectCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    QWidget::hide();
}

TConnectingPanel::~TConnectingPanel() = default;

void TConnectingPanel::Start(const TMySqlConnectOptions &AOptions, std::function<void(TConnectAttempt &)> AOnDone)
{
    // A second Start while one runs is ignored, and so is its callback.
    if (FAttempt)
        return;
    FOnDone = std::move(AOnDone);
    lblConnecting->setText(QStringLiteral("Connecting to %1%2").arg(ServerAddress(AOptions), QChar(0x2026)));
    // The attempt's thread only posts here; a panel gone meanwhile takes its posted calls with it.
    FAttempt = std::make_unique<TConnectAttempt>(AOptions, [this] {
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
    show();
    btnConnectCancel->setFocus(Qt::OtherFocusReason);
    if (FOnBusyChanged)
        FOnBusyChanged(true);
}

void TConnectingPanel::Cancel()
{
    if (!FAttempt)
        return;
    // Destroying the attempt is what drops it; a Finish already posted for it then finds no
    // attempt and returns.
    FAttempt.reset();
    FOnDone = nullptr;
    EndBusy();
}

void TConnectingPanel::Finish()
{
    // The Done check keeps a stale Finish, posted by a dropped attempt, from ending a newer
    // attempt that is still running.
    if (!FAttempt || !FAttempt->Done())
        return;
    // Taken off first, so that whatever AOnDone does (a message box, another page) meets an idle panel.
    const std::unique_ptr<TConnectAttempt> attempt = std::move(FAttempt);
    const std::function<void(TConnectAttempt &)> done = std::move(FOnDone);
    FOnDone = nullptr;
    EndBusy();
    // When the key is accepted, done is handed to the new attempt, so the caller hears only the
    // outcome of the retry.
    if (AcceptHostKey(*attempt, done))
        return;
    if (done)
        done(*attempt);
}

bool TConnectingPanel::AcceptHostKey(TConnectAttempt &AAttempt, const std::function<void(TConnectAttempt &)> &ADone)
{
    try {
        // Connection() is called only to see whether it throws the unknown-host-key error; any
        // other exception, or none, leaves the outcome to ADone.
        AAttempt.Connection();
    } catch (const ESshHostKeyUnknown &error) {
        const TSshTunnelOptions &ssh = AAttempt.Options().Ssh;
        if (!AskConfirmation(
                QStringLiteral("The SSH server %1 is not known yet. Its host key has the fingerprint\r\n\r\n"
                               "%2\r\n\r\nCompare it with the fingerprint the server's administrator "
                               "gives you: a different one may mean that someone is intercepting the "
                               "connection.\r\n\r\nTrust this key, keep it in %3 and connect?")
                    .arg(SshAddress(ssh), error.Fingerprint(), SshDirectory() + QStringLiteral("/known_hosts")),
                QMessageBox::No))
            return false;
        TMySqlConnectOptions options = AAttempt.Options();
        // Only the key shown is taken, should the server show another meanwhile.
        options.Ssh.AcceptNewHostKey = true;
        options.Ssh.AcceptFingerprint = error.Fingerprint();
        // Start can run here because Finish has already moved FAttempt out.
        Start(options, ADone);
        return true;
    } catch (const std::exception &) {
    }
    return false;
}

void TConnectingPanel::EndBusy()
{
    hide();
    if (FOnBusyChanged)
        FOnBusyChanged(false);
}

void TConnectingPanel::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    // Only hides made by the program (a page change, a hidden parent) cancel; spontaneous ones
    // from the window system leave the attempt running.
    if (!AEvent->spontaneous())
        Cancel();
}
