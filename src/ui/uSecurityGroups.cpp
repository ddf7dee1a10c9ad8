/*
 * Builds and drives the connection editor's TLS and SSH groups. The constructor makes both group
 * boxes on the parent widget, each with two rows of labels, boxes and buttons that pick a file
 * into the box beside them. The TLS mode combo and the SSH check box each drive an update that
 * turns boxes on or off. Both updates also run once at build time, so the first look matches. Load
 * fills the boxes from a profile's options; TypedTls, TypedSsh and TypedState read them back, and
 * CheckTyped warns about and focuses the first faulty box.
 */
#include "uSecurityGroups.h"

#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uShellUtils.h"
#include "uStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {
// The modes in the order of TTlsMode, with what each does.
const struct
{
    // Shown in the combo. The item's position is cast straight to TTlsMode, so this table and the
    // enum must keep the same order and count.
    const char *Text;
    const char *Tip;
} TlsModeItems[] = {
    {"Preferred", "Encrypt when the server offers TLS, else connect without it (as the stock client does)"},
    {"Required", "Encrypt, or do not connect; the server's certificate is not checked"},
    {"Verify CA", "Encrypt, and check that the CA file signed the server's certificate"},
    {"Verify identity",
     "Encrypt, and check the server's certificate and that it holds the server address; without a CA file "
     "against the system's trusted CAs"},
    {"Off", "Never encrypt"},
};

// A path box with a "..." button that chooses a file into it.
QHBoxLayout *MakeFileBox(QObject *AContext, QLineEdit *AEdit, QPushButton *AButton, const QString &ATitle,
                         const QString &AFilter = QStringLiteral("PEM files|*.pem; *.crt; *.cer; *.key|all files|*"))
{
    auto *box = new QHBoxLayout;
    box->setSpacing(4);
    box->addWidget(AEdit, 1);
    box->addWidget(AButton);
    // The dialog starts from the path already in the box. The text is replaced only when
    // SelectOpenFileName returns true, so a cancelled dialog leaves the box as it was. The
    // connection ends when AContext is destroyed.
    QObject::connect(AButton, &QPushButton::clicked, AContext, [AEdit, ATitle, AFilter] {
        QString fileName = AEdit->text();
        if (SelectOpenFileName(fileName, AFilter, ATitle))
            AEdit->setText(fileName);
    });
    return box;
}

// The two rows of a group, one under the other.
std::pair<QHBoxLayout *, QHBoxLayout *> MakeGroupRows(QGroupBox *AGroup)
{
    // The column is laid on the group itself and both rows are added to it, so the group's layout
    // owns them and the caller only fills them.
    QVBoxLayout *layout = MakeVBox(AGroup, QMargins(10, 6, 10, 8), FieldSpacing);
    std::pair<QHBoxLayout *, QHBoxLayout *> rows{new QHBoxLayout, new QHBoxLayout};
    for (QHBoxLayout *row : {rows.first, rows.second}) {
        row->setSpacing(FieldSpacing);
        layout->addLayout(row);
    }
    return rows;
}
} // namespace

TSecurityGroups::TSecurityGroups(QWidget *AParent) : QObject(AParent)
{
    // Security is built before SSH, and since Qt's default Tab order follows creation order, Tab
    // reaches them in that order. Neither group box is put into a layout here.
    BuildSecurityGroup(AParent);
    BuildSshGroup(AParent);
}

void TSecurityGroups::BuildSecurityGroup(QWidget *AParent)
{
    grpSQLDB_Security = new QGroupBox(QStringLiteral("Security"), AParent);
    grpSQLDB_Security->setObjectName(QStringLiteral("grpSQLDB_Security"));
    cbSQLDB_TlsMode = new QComboBox(grpSQLDB_Security);
    cbSQLDB_TlsMode->setObjectName(QStringLiteral("cbSQLDB_TlsMode"));
    cbSQLDB_TlsMode->setFixedSize(160, FormRowHeight);
    // Each item keeps its own tip, which UpdateSecurityBoxes reads back for the chosen mode.
    for (const auto &item : TlsModeItems) {
        cbSQLDB_TlsMode->addItem(QString::fromUtf8(item.Text));
        cbSQLDB_TlsMode->setItemData(cbSQLDB_TlsMode->count() - 1, QString::fromUtf8(item.Tip), Qt::ToolTipRole);
    }
    // Each file row gets an edit named "edt" plus AName and a button named "btn" plus AName. The
    // tip text also serves as the file dialog's title.
    auto makeFile = [this](const QString &AName, const QString &ATip, QLineEdit *&AEdit, QPushButton *&AButton) {
        AEdit = MakeEdit(grpSQLDB_Security, QStringLiteral("edt") + AName, 0);
        AEdit->setToolTip(ATip);
        AButton = MakeButton(grpSQLDB_Security, QStringLiteral("btn") + AName, QStringLiteral("..."),
                             QStringLiteral("btnBackStyle1"), FormRowHeight, FormRowHeight);
        AButton->setToolTip(QStringLiteral("Choose the file"));
        return MakeFileBox(this, AEdit, AButton, ATip);
    };
    QHBoxLayout *ca = makeFile(QStringLiteral("SQLDB_TlsCa"),
                               QStringLiteral("CA certificate (PEM) that signed the "
                                              "server's certificate"),
                               edtSQLDB_TlsCa, btnSQLDB_TlsCa);
    QHBoxLayout *cert = makeFile(QStringLiteral("SQLDB_TlsCert"),
                                 QStringLiteral("Client certificate (PEM), for a server that asks for one"),
                                 edtSQLDB_TlsCert, btnSQLDB_TlsCert);
    QHBoxLayout *key = makeFile(QStringLiteral("SQLDB_TlsKey"), QStringLiteral("The client certificate's key (PEM)"),
                                edtSQLDB_TlsKey, btnSQLDB_TlsKey);

    const auto [first, second] = MakeGroupRows(grpSQLDB_Security);
    first->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Encryption (TLS)"), GroupLabelWidth));
    first->addWidget(cbSQLDB_TlsMode);
    first->addSpacing(FieldGap);
    first->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("CA file")));
    first->addLayout(ca, 1);
    second->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Client certificate"), GroupLabelWidth));
    second->addLayout(cert, 1);
    second->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Key")));
    second->addLayout(key, 1);
    // Connected before the first update runs, so later index changes, including one made by Load,
    // all pass through UpdateSecurityBoxes. A Load that keeps the same index emits nothing, but
    // the boxes already match it then.
    connect(cbSQLDB_TlsMode, &QComboBox::currentIndexChanged, this, [this] { UpdateSecurityBoxes(); });
    UpdateSecurityBoxes();
}

void TSecurityGroups::UpdateSecurityBoxes()
{
    const auto mode = static_cast<TTlsMode>(cbSQLDB_TlsMode->currentIndex());
    cbSQLDB_TlsMode->setToolTip(cbSQLDB_TlsMode->itemData(cbSQLDB_TlsMode->currentIndex(), Qt::ToolTipRole).toString());
    // The CA box and its button are on only for modes TlsVerifiesCertificate accepts, and the
    // client certificate and key are on for every mode but Off. A disabled box keeps its text, and
    // TypedTls still returns it.
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_TlsCa), static_cast<QWidget *>(btnSQLDB_TlsCa)})
        box->setEnabled(TlsVerifiesCertificate(mode));
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_TlsCert), static_cast<QWidget *>(btnSQLDB_TlsCert),
                         static_cast<QWidget *>(edtSQLDB_TlsKey), static_cast<QWidget *>(btnSQLDB_TlsKey)})
        box->setEnabled(mode != TTlsMode::Off);
}

void TSecurityGroups::BuildSshGroup(QWidget *AParent)
{
    grpSQLDB_Ssh = new QGroupBox(QStringLiteral("SSH tunnel"), AParent);
    grpSQLDB_Ssh->setObjectName(QStringLiteral("grpSQLDB_Ssh"));
    cbSQLDB_Ssh = new QCheckBox(QStringLiteral("Connect through SSH"), grpSQLDB_Ssh);
    cbSQLDB_Ssh->setObjectName(QStringLiteral("cbSQLDB_Ssh"));
    cbSQLDB_Ssh->setToolTip(QStringLiteral("Reach the database through an SSH server: the server address and port "
                                           "above are then as the SSH server sees them (localhost is the SSH "
                                           "server itself)"));
    edtSQLDB_SshHost = MakeEdit(grpSQLDB_Ssh, QStringLiteral("edtSQLDB_SshHost"), 0);
    edtSQLDB_SshHost->setToolTip(QStringLiteral("The SSH server's name or address"));
    edtSQLDB_SshPort = MakeEdit(grpSQLDB_Ssh, QStringLiteral("edtSQLDB_SshPort"), 70);
    // Typing accepts only whole numbers from 1 to 65535. A port left empty goes out as an empty
    // string, and the 22 is only the placeholder shown.
    edtSQLDB_SshPort->setValidator(new QIntValidator(1, 65535, edtSQLDB_SshPort));
    edtSQLDB_SshPort->setPlaceholderText(QStringLiteral("22"));
    edtSQLDB_SshUser = MakeEdit(grpSQLDB_Ssh, QStringLiteral("edtSQLDB_SshUser"), 140);
    edtSQLDB_SshUser->setToolTip(QStringLiteral("The SSH login; empty: your user name on this computer"));
    edtSQLDB_SshKey = MakeEdit(grpSQLDB_Ssh, QStringLiteral("edtSQLDB_SshKey"), 0);
    edtSQLDB_SshKey->setPlaceholderText(QStringLiteral("empty: the SSH agent, then ~/.ssh/id_*"));
    const QString keyTip = QStringLiteral("The private key to log in with. A key with a passphrase works through the "
                                          "SSH agent (ssh-add); no SSH password is stored");
    edtSQLDB_SshKey->setToolTip(keyTip);
    btnSQLDB_SshKey = MakeButton(grpSQLDB_Ssh, QStringLiteral("btnSQLDB_SshKey"), QStringLiteral("Browse..."),
                                 QStringLiteral("btnBackStyle1"), 80, FormRowHeight);
    btnSQLDB_SshKey->setToolTip(QStringLiteral("Choose the key file"));
    QHBoxLayout *key = MakeFileBox(this, edtSQLDB_SshKey, btnSQLDB_SshKey, QStringLiteral("SSH private key"),
                                   QStringLiteral("all files|*"));

    const auto [first, second] = MakeGroupRows(grpSQLDB_Ssh);
    first->addWidget(cbSQLDB_Ssh);
    first->addSpacing(FieldGap);
    first->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("SSH host")));
    first->addWidget(edtSQLDB_SshHost, 1);
    first->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("Port")));
    first->addWidget(edtSQLDB_SshPort);
    second->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("SSH user"), GroupLabelWidth));
    second->addWidget(edtSQLDB_SshUser);
    second->addSpacing(FieldGap);
    second->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("Key file")));
    second->addLayout(key, 1);
    // Connected before the first update, as with the TLS mode. A new check box is unchecked, so
    // all five SSH boxes start disabled.
    connect(cbSQLDB_Ssh, &QCheckBox::toggled, this, [this] { UpdateSshBoxes(); });
    UpdateSshBoxes();
}

void TSecurityGroups::UpdateSshBoxes()
{
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_SshHost), static_cast<QWidget *>(edtSQLDB_SshPort),
                         static_cast<QWidget *>(edtSQLDB_SshUser), static_cast<QWidget *>(edtSQLDB_SshKey),
                         static_cast<QWidget *>(btnSQLDB_SshKey)})
        box->setEnabled(cbSQLDB_Ssh->isChecked());
}

void TSecurityGroups::Load(const TTlsOptions &ATls, const TSshTunnelOptions &ASsh)
{
    // The enum value becomes the combo index, the reverse of TypedTls, and the change fires
    // UpdateSecurityBoxes. Setting the check box from Enabled() likewise fires UpdateSshBoxes when
    // its state flips.
    cbSQLDB_TlsMode->setCurrentIndex(static_cast<int>(ATls.Mode));
    edtSQLDB_TlsCa->setText(ATls.CaFile);
    edtSQLDB_TlsCert->setText(ATls.CertFile);
    edtSQLDB_TlsKey->setText(ATls.KeyFile);
    cbSQLDB_Ssh->setChecked(ASsh.Enabled());
    edtSQLDB_SshHost->setText(ASsh.Host);
    edtSQLDB_SshPort->setText(ASsh.Port);
    edtSQLDB_SshUser->setText(ASsh.User);
    edtSQLDB_SshKey->setText(ASsh.KeyFile);
}

TTlsOptions TSecurityGroups::TypedTls() const
{
    TTlsOptions tls;
    tls.Mode = static_cast<TTlsMode>(cbSQLDB_TlsMode->currentIndex());
    // Paths are trimmed, so leading or trailing spaces never reach the options; TypedState keeps
    // the raw text instead.
    tls.CaFile = edtSQLDB_TlsCa->text().trimmed();
    tls.CertFile = edtSQLDB_TlsCert->text().trimmed();
    tls.KeyFile = edtSQLDB_TlsKey->text().trimmed();
    return tls;
}

TSshTunnelOptions TSecurityGroups::TypedSsh() const
{
    TSshTunnelOptions ssh;
    if (!cbSQLDB_Ssh->isChecked())
        return ssh;
    ssh.Host = edtSQLDB_SshHost->text().trimmed();
    ssh.Port = edtSQLDB_SshPort->text().trimmed();
    ssh.User = edtSQLDB_SshUser->text().trimmed();
    ssh.KeyFile = edtSQLDB_SshKey->text().trimmed();
    return ssh;
}

QStringList TSecurityGroups::TypedState() const
{
    // Raw, untrimmed texts, with the mode's display text and "1" or "0" for the check box, so
    // adding a trailing space counts as a change. Two lists compared must come from this same
    // nine-entry order.
    return {cbSQLDB_TlsMode->currentText(),
            edtSQLDB_TlsCa->text(),
            edtSQLDB_TlsCert->text(),
            edtSQLDB_TlsKey->text(),
            cbSQLDB_Ssh->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
            edtSQLDB_SshHost->text(),
            edtSQLDB_SshPort->text(),
            edtSQLDB_SshUser->text(),
            edtSQLDB_SshKey->text()};
}

bool TSecurityGroups::CheckTyped()
{
    // TLS is checked first and short-circuits, so each call shows at most one warning and the SSH
    // fields are looked at only once TLS passes.
    return CheckTypedTls() && CheckTypedSsh();
}

bool TSecurityGroups::CheckTypedTls()
{
    const TTlsOptions tls = TypedTls();
    const QString fault = TlsOptionsFault(tls);
    if (fault.isEmpty())
        return true;
    ShowWarning(fault);
    // Verify CA without a CA file puts the cursor in the CA box. Any other fault puts it in the
    // certificate box when that is empty, otherwise in the key box.
    if (tls.Mode == TTlsMode::VerifyCa && tls.CaFile.isEmpty())
        edtSQLDB_TlsCa->setFocus();
    else
        (tls.CertFile.isEmpty() ? edtSQLDB_TlsCert : edtSQLDB_TlsKey)->setFocus();
    return false;
}

bool TSecurityGroups::CheckTypedSsh()
{
    const TSshTunnelOptions ssh = TypedSsh();
    // Read from the check box itself, because TypedSsh's options are empty whenever the box is
    // off. An empty host therefore warns only while the tunnel is on.
    if (cbSQLDB_Ssh->isChecked() && ssh.Host.isEmpty()) {
        ShowWarning(QStringLiteral("SSH host is empty.\r\nPlease give the SSH server to connect through, or turn "
                                   "\"Connect through SSH\" off."));
        edtSQLDB_SshHost->setFocus();
        return false;
    }
    if (const QString fault = SshOptionsFault(ssh); !fault.isEmpty()) {
        ShowWarning(fault);
        edtSQLDB_SshPort->setFocus();
        return false;
    }
    return true;
}
