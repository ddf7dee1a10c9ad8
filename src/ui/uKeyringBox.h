#pragma once

#include <QObject>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;
class TConnectionInfoItem;

// The connection editor's "Remember password in the keyring" box and its note: reads a kept password
// into the password box on loading, and stores the typed one in the keyring on saving.
class TKeyringBox : public QObject
{
    Q_OBJECT

  public:
    // Makes the box and the note on AParent; APassword is the editor's password box, not owned.
    TKeyringBox(QWidget *AParent, QLineEdit *APassword);

    bool Checked() const;
    // The box and the password as the profile keeps them; reads the keyring when it keeps it there.
    void Load(const TConnectionInfoItem &ASource);
    // Stores the typed password for AProfile (as it will be saved) in the keyring, and removes the
    // entry of ABefore when it is no longer the one; false, said to the user, when it cannot.
    bool Save(const TConnectionInfoItem *ABefore, const TConnectionInfoItem &AProfile);

    QCheckBox *cbSQLDB_Keyring;
    // Why the box is off (said once, the first time there is no keyring), or why the kept password
    // could not be read.
    QLabel *lblSQLDB_KeyringNote;

  private:
    QLineEdit *FPassword;
    bool FNoteShown = false;
};
