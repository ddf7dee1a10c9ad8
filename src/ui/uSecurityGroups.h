#pragma once

#include "uMySqlTls.h"
#include "uSshTunnel.h"

#include <QObject>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

// The connection editor's "Security" (TLS mode and files) and "SSH tunnel" groups: their boxes, which
// of them are on, and the profile's options as typed. Boxes a choice does not use are off, so Tab
// passes them by.
class TSecurityGroups : public QObject
{
    Q_OBJECT

  public:
    // Makes both groups on AParent, Security first, so that Tab takes them in the order shown.
    explicit TSecurityGroups(QWidget *AParent);

    void Load(const TTlsOptions &ATls, const TSshTunnelOptions &ASsh);
    TTlsOptions TypedTls() const;
    // No tunnel while the box is off, whatever its fields hold.
    TSshTunnelOptions TypedSsh() const;
    // Says what is wrong with the typed TLS files or tunnel and puts the cursor there; false then.
    bool CheckTyped();
    // Every box's text, to tell whether anything was typed since loading.
    QStringList TypedState() const;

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

  private:
    void BuildSecurityGroup(QWidget *AParent);
    void BuildSshGroup(QWidget *AParent);
    void UpdateSecurityBoxes();
    void UpdateSshBoxes();
    bool CheckTypedTls();
    bool CheckTypedSsh();
};
