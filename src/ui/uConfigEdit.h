#pragma once

#include "uMySqlClient.h"
#include "uPageParts.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class TConnectAttempt;
class TConnectingPanel;
class TConnectionInfoItem;
class TConnectionInfoList;
class TKeyringBox;
class TSecurityGroups;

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
    // The keyring box and its note, under the password.
    TKeyringBox *KeyringBox;
    QLineEdit *ceSQLDB_RemoteDBName;
    // The TLS and SSH tunnel groups, below the MySQL boxes.
    TSecurityGroups *SecurityGroups;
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
    // The MySQL boxes, the two groups and Test connection on APanel, in the order Tab takes them.
    void BuildSQLPanel(QWidget *APanel);
    QWidget *BuildFTPTab();
    void SetPicture(const QImage &AImage);
    // The MySQL boxes and the two groups, as typed.
    TMySqlConnectOptions TypedOptions() const;
    // Every box's text, to tell whether anything was typed since loading.
    QStringList TypedState() const;
    // Says what keeps the typed profile from being saved and puts the cursor there; false then.
    bool CheckTyped();
    // Puts what is typed into AProfile.
    void StoreTyped(TConnectionInfoItem &AProfile) const;
    void TestConnectDone(TConnectAttempt &AAttempt);

    TConnectionInfoList *FProfiles;
    int FConfigItemIndex = -1;
    TOnBackEvent FOnBack;
    QImage FPicture;
    QStringList FLoadedState;
    QImage FLoadedPicture;
};
