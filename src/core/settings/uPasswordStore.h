#pragma once

#include <QString>

class TConnectionInfoItem;

// What became of one request to the keyring.
enum class TKeyringOutcome
{
    Done,
    NotFound,
    Locked,      // locked and not unlocked, or access refused
    Unavailable, // no session bus, or no Secret Service on it
    NoAnswer,    // the Secret Service did not answer in time
    Failed
};

struct TKeyringResult
{
    TKeyringOutcome Outcome = TKeyringOutcome::Done;
    QString Password; // what a read found
    QString Reason;   // the keyring's own words when it did not do it
    bool Ok() const { return Outcome == TKeyringOutcome::Done; }
};

// The desktop keyring: the freedesktop Secret Service (gnome-keyring, KWallet) through QtKeychain,
// entries of the service "Vaultrix". Each call returns once the keyring has answered, also on the
// window's thread; one that does not answer within KeyringTimeoutMs fails, and so does every later
// call of the process at once. Call on the main thread only.
constexpr int KeyringTimeoutMs = 60000;
const QString &KeyringService();
// Whether a Secret Service runs on the session bus or would be started by it; false at once
// without a session bus. AReason says why not.
bool KeyringAvailable(QString *AReason = nullptr);
TKeyringResult ReadKeyringPassword(const QString &AKey);
TKeyringResult WriteKeyringPassword(const QString &AKey, const QString &APassword);
// Removing an entry that is not there is no failure.
TKeyringResult DeleteKeyringPassword(const QString &AKey);

// The entry name of a profile's password: login@host:port/profile name.
QString KeyringKey(const TConnectionInfoItem &AProfile);
// The password to connect with: the profile's own, or the keyring's when the profile keeps it
// there. Throws std::runtime_error saying what is wrong and what to do; never with the password.
QString ProfilePassword(const TConnectionInfoItem &AProfile);
// Removes the entry of a profile that is gone or keeps its password elsewhere now; what to tell
// the user when it stays, else empty.
QString RemoveKeyringEntry(const QString &AKey);
// Why the keyring did not do what was asked, in words for the user; empty for Done.
QString DescribeKeyringFailure(const TKeyringResult &AResult);
