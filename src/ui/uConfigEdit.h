#pragma once

#include "uMySqlClient.h"
#include "uPageParts.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class TConnectAttempt;
class TConnectingPanel;
class TConnectionInfoItem;
class TConnectionInfoList;

// Creates or changes one connection profile, and tries a connection with what is typed (in the
// background, with a Cancel). Save, the arrow and Enter in a box save; Escape with changes asks first.
class TfrmConfigEdit : public QWidget
{
    Q_OBJECT

  public:
    // Edits the profiles of AProfiles, which is not owned.
    explicit TfrmConfigEdit(TConnectionInfoList *AProfiles, QWidget *AOwner = nullptr);

    int ConfigItemIndex() const { return FConfigItemIndex; }
    // Loads the page from profile AValue, or blank for an index outside the list (a new profile).
    void SetConfigItemIndex(int AValue);
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }
    // The picture the profile gets on saving.
    const QImage &Picture() const { return FPicture; }

    void btnConfig_BackClick(QObject *Sender);
    void btnConfig_CancelClick(QObject *Sender);
    // Escape: drops a running test; else leaves, after asking when something typed would be lost.
    void EscapePressed();
    // What is typed differs from what was loaded.
    bool Modified() const;
    void btnSQLDB_TestConnectClick(QObject *Sender);
    void imgConfigImageClick(QObject *Sender);

    QPushButton *btnConfig_Back;
    QPushButton *btnConfig_Save;
    QPushButton *btnConfig_Cancel;
    QLabel *imgConfigImage;
    QLineEdit *edtConfigName;
    QPlainTextEdit *mmConfigDesc;
    QStackedWidget *tcConfigEdit;
    QWidget *tiSQLDB;
    QWidget *tiFTP;
    QLineEdit *ceSQLDB_Hostname;
    QLineEdit *ceSQLDB_Port;
    QLineEdit *ceSQLDB_Login;
    QLineEdit *edtSQLDB_Password;
    QCheckBox *cbSQLDB_Keyring;
    // Why the box is off (said once, the first time there is no keyring), or why the kept password
    // could not be read.
    QLabel *lblSQLDB_KeyringNote;
    QLineEdit *ceSQLDB_RemoteDBName;
    QGroupBox *grpSQLDB_Security;
    QComboBox *cbSQLDB_TlsMode;
    QLineEdit *edtSQLDB_TlsCa;
    QPushButton *btnSQLDB_TlsCa;
    QLineEdit *edtSQLDB_TlsCert;
    QPushButton *btnSQLDB_TlsCert;
    QLineEdit *edtSQLDB_TlsKey;
    QPushButton *btnSQLDB_TlsKey;
    QGroupBox *grpSQLDB_Ssh;
    QCheckBox *cbSQLDB_Ssh;
    QLineEdit *edtSQLDB_SshHost;
    QLineEdit *edtSQLDB_SshPort;
    QLineEdit *edtSQLDB_SshUser;
    QLineEdit *edtSQLDB_SshKey;
    QPushButton *btnSQLDB_SshKey;
    QPushButton *btnSQLDB_TestConnect;
    TConnectingPanel *pnlConnecting;
    QLabel *Label2;
    QLineEdit *ceFTP_Hostname;
    QLineEdit *ceFTP_Port;
    QLineEdit *ceFTP_Login;
    QLineEdit *edtFTP_Password;
    QCheckBox *cbFTP_PassiveMode;
    QLineEdit *edtFTP_Path;

  protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    QWidget *BuildMenuBar();
    QWidget *BuildHeader();
    QWidget *BuildSQLTab();
    QWidget *BuildFTPTab();
    // The TLS mode and its files, below the MySQL boxes.
    QWidget *BuildSecurityGroup(QWidget *AParent);
    // Boxes the chosen mode does not use are off, so Tab passes them by.
    void UpdateSecurityBoxes();
    TTlsOptions TypedTls() const;
    // The SSH tunnel, below the security group: its boxes are off while "Connect through SSH" is.
    QWidget *BuildSshGroup(QWidget *AParent);
    void UpdateSshBoxes();
    // No tunnel while the box is off, whatever its fields hold.
    TSshTunnelOptions TypedSsh() const;
    // Says what is wrong with the typed tunnel and puts the cursor there; false then.
    bool CheckTypedSsh();
    void SetPicture(const QImage &AImage);
    // The MySQL boxes and the security group, as typed.
    TMySqlConnectOptions TypedOptions() const;
    // Every box's text, to tell whether anything was typed since loading.
    QStringList TypedState() const;
    void TestConnectDone(TConnectAttempt &AAttempt);
    // The box and the password as the profile keeps them; reads the keyring when it keeps it there.
    void LoadKeyring(const TConnectionInfoItem &ASource);
    // Stores the typed password for AProfile (as it will be saved) in the keyring, and removes the
    // entry of ABefore when it is no longer the one; false, said to the user, when it cannot.
    bool SaveKeyring(const TConnectionInfoItem *ABefore, const TConnectionInfoItem &AProfile);

    TConnectionInfoList *FProfiles;
    int FConfigItemIndex = -1;
    TOnBackEvent FOnBack;
    QImage FPicture;
    QStringList FLoadedState;
    QImage FLoadedPicture;
    bool FKeyringNoteShown = false;
};
