/*
 * Ties the keyring check box to the editor's password box. Load enables the box only when a
 * keyring is available, fills the password from the keyring when the profile keeps it there, and
 * shows a note on a failed read or the first time there is no keyring. Save writes the typed
 * password to the keyring first, then removes an entry the profile no longer uses.
 */
#include "uKeyringBox.h"

#include "uConnectionInfo.h"
#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uPasswordStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

TKeyringBox::TKeyringBox(QWidget *AParent, QLineEdit *APassword) : QObject(AParent), FPassword(APassword)
{
    cbSQLDB_Keyring = new QCheckBox(QStringLiteral("&Remember password in the keyring"), AParent);
    cbSQLDB_Keyring->setObjectName(QStringLiteral("cbSQLDB_Keyring"));
    lblSQLDB_KeyringNote = MakeLabel(AParent, QStringLiteral("lblSQLDB_KeyringNote"), QString());
    lblSQLDB_KeyringNote->setWordWrap(true);
    lblSQLDB_KeyringNote->hide();
}

bool TKeyringBox::Checked() const
{
    return cbSQLDB_Keyring->isChecked();
}

void TKeyringBox::Load(const TConnectionInfoItem &ASource)
{
    QString reason;
    const bool available = KeyringAvailable(&reason);
    cbSQLDB_Keyring->setEnabled(available);
    // The box can only be checked when a keyring is available.
    cbSQLDB_Keyring->setChecked(available && ASource.SQL_PasswordInKeyring());
    const QString without = QStringLiteral("The password is kept in settings.cnf, which only you can read, because ") +
                            reason + QLatin1Char('.');
    cbSQLDB_Keyring->setToolTip(available ? QStringLiteral("Keep the password in the desktop keyring instead of "
                                                           "settings.cnf")
                                          : without);
    QString note;
    if (ASource.SQL_PasswordInKeyring()) {
        const TKeyringResult read = available ? ReadKeyringPassword(KeyringKey(ASource))
                                              : TKeyringResult{TKeyringOutcome::Unavailable, {}, reason};
        // This is set before the result is checked, so a failed read replaces whatever the box
        // held with the result's password.
        FPassword->setText(read.Password);
        if (!read.Ok())
            note = QStringLiteral("The password was kept in the keyring, but ") + DescribeKeyringFailure(read) +
                   QStringLiteral(". Type it again.");
    } else if (!available && !FNoteShown) {
        note = without;
        FNoteShown = true;
    }
    lblSQLDB_KeyringNote->setText(note);
    lblSQLDB_KeyringNote->setVisible(!note.isEmpty());
}

bool TKeyringBox::Save(const TConnectionInfoItem *ABefore, const TConnectionInfoItem &AProfile)
{
    // The key comes from the profile as it will be saved, so it can differ from the key of
    // ABefore.
    const QString key = KeyringKey(AProfile);
    if (AProfile.SQL_PasswordInKeyring()) {
        const TKeyringResult stored = WriteKeyringPassword(key, FPassword->text());
        // A failed write returns before the old entry is touched, so the old entry is left in
        // place.
        if (!stored.Ok()) {
            ShowError(QStringLiteral("The password could not be stored in the keyring: ") +
                      DescribeKeyringFailure(stored) +
                      QStringLiteral(".\r\n\r\nThe profile was not saved. Try again, or clear \"Remember password "
                                     "in the keyring\" to keep the password in settings.cnf, which only you can "
                                     "read."));
            cbSQLDB_Keyring->setFocus();
            return false;
        }
    }
    // The new entry is written before the old one goes, so the password is never in neither.
    if (ABefore && ABefore->SQL_PasswordInKeyring() &&
        (!AProfile.SQL_PasswordInKeyring() || KeyringKey(*ABefore) != key))
        if (const QString left = RemoveKeyringEntry(KeyringKey(*ABefore)); !left.isEmpty())
            ShowWarning(left);
    return true;
}
