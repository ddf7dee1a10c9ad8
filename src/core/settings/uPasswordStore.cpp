/*
 * Keeps connection passwords in the desktop keyring through QtKeychain, after first asking the
 * D-Bus session bus whether a Secret Service runs or can be started. The public read, write and
 * delete calls each build a QtKeychain job and pass it to RunJob. RunJob checks the shared
 * KeyringSilent flag and availability, then waits on a private event loop until the answer or the
 * time-out arrives. Once any job times out, KeyringSilent stays set for the rest of the process,
 * and every later call returns NoAnswer at once. ProfilePassword and RemoveKeyringEntry turn
 * outcomes into user text through DescribeKeyringFailure.
 */
#include "uPasswordStore.h"

#include "uConnectionInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace {
const QString SecretsService = QStringLiteral("org.freedesktop.secrets");
// Asking the bus itself whether the service is there; the bus daemon answers at once.
constexpr int BusQueryTimeoutMs = 3000;

// A request that got no answer still holds QtKeychain's queue, which runs one job at a time:
// later ones would each wait the whole time-out again.
bool KeyringSilent = false;

// libsecret and Qt would otherwise start a bus of their own through X11 autolaunch.
bool SessionBusKnown()
{
    // A configured bus address is enough. Otherwise the per-user socket at $XDG_RUNTIME_DIR/bus
    // counts only when the variable is set and the file exists; with neither, KeyringAvailable
    // reports that there is no bus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Calls a method of the bus daemon itself and hands back the first reply argument. It returns
// false on an error reply, a time-out or a reply without arguments, so callers read any of these
// as a no.
bool AskBus(const QDBusConnection &ABus, const QString &AMethod, const QVariantList &AArguments, QVariant &AAnswer)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), AMethod);
    call.setArguments(AArguments);
    const QDBusMessage reply = ABus.call(call, QDBus::Block, BusQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    AAnswer = reply.arguments().first();
    return true;
}

// Both access-denied kinds become Locked, and any code not listed falls to Failed.
TKeyringOutcome OutcomeOf(QKeychain::Error AError)
{
    switch (AError) {
    case QKeychain::NoError: return TKeyringOutcome::Done;
    case QKeychain::EntryNotFound: return TKeyringOutcome::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return TKeyringOutcome::Locked;
    case QKeychain::NoBackendAvailable: return TKeyringOutcome::Unavailable;
    default: return TKeyringOutcome::Failed;
    }
}

// Runs AJob (which deletes itself once it finishes) to its end on a loop of its own: core has no
// other place to wait, and the window's loop may not be running. Input events wait meanwhile, so a
// click in the window cannot start a second request inside this one.
TKeyringResult RunJob(QKeychain::Job *AJob)
{
    TKeyringResult result;
    // A job that is never started is deleted here, because the caller has handed it over and
    // nothing else will free it.
    if (KeyringSilent) {
        delete AJob;
        return {TKeyringOutcome::NoAnswer, {}, {}};
    }
    QString reason;
    if (!KeyringAvailable(&reason)) {
        delete AJob;
        return {TKeyringOutcome::Unavailable, {}, reason};
    }
    QEventLoop loop;
    // Tells a real answer apart from the timer afterwards, since both end the loop the same way.
    bool finished = false;
    // The loop is the context: an answer after the time-out reaches nothing.
    QObject::connect(AJob, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *AFinished) {
        finished = true;
        // Reason is filled only on failure. Password is filled only for a successful read; write
        // and delete jobs fail the qobject_cast and leave it empty.
        result.Outcome = OutcomeOf(AFinished->error());
        if (result.Outcome != TKeyringOutcome::Done)
            result.Reason = AFinished->errorString();
        else if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(AFinished))
            result.Password = read->textData();
        loop.quit();
    });
    // Whichever comes first, the answer or this timer, quits the loop and ends exec.
    QTimer::singleShot(KeyringTimeoutMs, &loop, &QEventLoop::quit);
    // Set only once the job is sure to start; the early returns above delete it by hand instead.
    AJob->setAutoDelete(true);
    // start() only queues the job: its answer comes while the loop runs.
    AJob->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Timed out: the job is left to finish or delete itself later. The flag makes every later
    // RunJob return NoAnswer without queueing behind it.
    if (!finished) {
        KeyringSilent = true;
        return {TKeyringOutcome::NoAnswer, {}, {}};
    }
    return result;
}
} // namespace

const QString &KeyringService()
{
    // All entries of the program share this service name; RemoveKeyringEntry quotes it in its
    // secret-tool hint.
    static const QString service = QStringLiteral("Vaultrix");
    return service;
}

bool KeyringAvailable(QString *AReason)
{
    // Writes the reason only when the caller passed a pointer, and always yields false so each
    // check can return it directly.
    auto fail = [AReason](const QString &AText) {
        if (AReason)
            *AReason = AText;
        return false;
    };
    if (!SessionBusKnown())
        return fail(QStringLiteral("there is no desktop session bus (D-Bus)"));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("the desktop session bus (D-Bus) cannot be reached"));
    QVariant owned;
    // A running owner of the name is enough. Otherwise an activatable name also counts, because
    // the bus would start the service on the first request. A failed or timed-out query counts as
    // no.
    if (AskBus(bus, QStringLiteral("NameHasOwner"), {SecretsService}, owned) && owned.toBool())
        return true;
    QVariant names;
    if (AskBus(bus, QStringLiteral("ListActivatableNames"), {}, names) && names.toStringList().contains(SecretsService))
        return true;
    return fail(QStringLiteral("no keyring (Secret Service) runs in this desktop session"));
}

TKeyringResult ReadKeyringPassword(const QString &AKey)
{
    auto *job = new QKeychain::ReadPasswordJob(KeyringService());
    job->setKey(AKey);
    return RunJob(job);
}

TKeyringResult WriteKeyringPassword(const QString &AKey, const QString &APassword)
{
    auto *job = new QKeychain::WritePasswordJob(KeyringService());
    job->setKey(AKey);
    job->setTextData(APassword);
    return RunJob(job);
}

TKeyringResult DeleteKeyringPassword(const QString &AKey)
{
    auto *job = new QKeychain::DeletePasswordJob(KeyringService());
    job->setKey(AKey);
    TKeyringResult result = RunJob(job);
    // A default result has Outcome Done and empty texts, so deleting a missing entry reports Ok().
    if (result.Outcome == TKeyringOutcome::NotFound)
        result = {};
    return result;
}

QString KeyringKey(const TConnectionInfoItem &AProfile)
{
    // An empty port becomes 3306, so a profile without a port and one with 3306 share an entry.
    // Example: login app, host db1, no port, profile Main gives app@db1:3306/Main.
    const QString port = AProfile.SQL_Port().isEmpty() ? QStringLiteral("3306") : AProfile.SQL_Port();
    return QStringLiteral("%1@%2:%3/%4")
        .arg(AProfile.SQL_Login(), AProfile.SQL_HostName(), port, AProfile.ConnectionName());
}

QString DescribeKeyringFailure(const TKeyringResult &AResult)
{
    // The keyring's own reason in parentheses, or nothing when it is empty; only Locked and Failed
    // append it.
    const QString own = AResult.Reason.isEmpty() ? QString() : QStringLiteral(" (") + AResult.Reason + QLatin1Char(')');
    switch (AResult.Outcome) {
    case TKeyringOutcome::Done: return {};
    case TKeyringOutcome::NotFound: return QStringLiteral("the keyring holds no such entry");
    case TKeyringOutcome::Locked:
        return QStringLiteral("the keyring is locked or refused access") + own +
               QStringLiteral("; unlock it (log in again, or use your desktop's Passwords and Keys) and try again");
    case TKeyringOutcome::Unavailable:
        // The reason from KeyringAvailable, when present, replaces the generic sentence.
        return (AResult.Reason.isEmpty() ? QStringLiteral("no keyring answers in this desktop session")
                                         : AResult.Reason) +
               QStringLiteral("; start one (gnome-keyring, KWallet) and try again");
    case TKeyringOutcome::NoAnswer:
        // With KeyringTimeoutMs at 60000 this reads 60 seconds. It asks for a restart because
        // KeyringSilent stays set until the process ends.
        return QStringLiteral("the keyring did not answer within %1 seconds; check that it runs and is not waiting "
                              "for a password, then start the program again")
            .arg(KeyringTimeoutMs / 1000);
    case TKeyringOutcome::Failed: return QStringLiteral("the keyring refused") + own;
    }
    // Reached only for a value outside the enum.
    return {};
}

QString ProfilePassword(const TConnectionInfoItem &AProfile)
{
    // Profiles that do not use the keyring return their stored password without touching the bus.
    if (!AProfile.SQL_PasswordInKeyring())
        return AProfile.SQL_Passw();
    const QString key = KeyringKey(AProfile);
    const TKeyringResult read = ReadKeyringPassword(key);
    if (read.Ok())
        return read.Password;
    // The message names the profile and the entry key, so the user can find the entry; the
    // password read is not part of it.
    throw std::runtime_error(
        QStringLiteral("The password for profile \"%1\" is kept in the keyring under \"%2\", but %3. Enter the "
                       "password again in the profile, or give it to vaultrix-cli with MYSQL_PWD or --password-stdin.")
            .arg(AProfile.ConnectionName(), key, DescribeKeyringFailure(read))
            .toStdString());
}

QString RemoveKeyringEntry(const QString &AKey)
{
    const TKeyringResult removed = DeleteKeyringPassword(AKey);
    if (removed.Ok())
        return {};
    // Both %1 markers take the key and %3 takes the service name, so the secret-tool hint names
    // exactly the entry that failed to go.
    return QStringLiteral("The old password stays in the keyring under \"%1\": %2. Remove it there by hand (with "
                          "your desktop's Passwords and Keys, or secret-tool clear user \"%1\" server %3).")
        .arg(AKey, DescribeKeyringFailure(removed), KeyringService());
}
