#include "uConfigEdit.h"

#include "uConnectingPanel.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uPasswordStore.h"
#include "uShellUtils.h"
#include "uStyle.h"
#include "uUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {
constexpr int RowHeight = 25;

QLineEdit *MakeEdit(QWidget *AParent, const QString &AName, int AWidth)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(AName);
    edit->setFixedHeight(RowHeight);
    if (AWidth > 0)
        edit->setFixedWidth(AWidth);
    return edit;
}

QLineEdit *MakePasswordEdit(QWidget *AParent, const QString &AName, int AWidth)
{
    QLineEdit *edit = MakeEdit(AParent, AName, AWidth);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(QStringLiteral("enter password"));
    return edit;
}

// A row of a form: the label of ALabelWidth, then the given widgets, a stretch before AStretchAt.
QHBoxLayout *MakeRow(QWidget *AParent, const QString &ALabel, int ALabelWidth, const QList<QWidget *> &AWidgets,
                     int AStretchAt = -1)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(FieldSpacing);
    if (!ALabel.isEmpty())
        row->addWidget(MakeLabel(AParent, QString(), ALabel, ALabelWidth));
    for (int i = 0; i < AWidgets.size(); ++i) {
        if (i == AStretchAt)
            row->addStretch(1);
        row->addWidget(AWidgets.at(i));
    }
    if (AStretchAt < 0 || AStretchAt >= AWidgets.size())
        row->addStretch(1);
    return row;
}

// The modes in the order of TTlsMode, with what each does.
const struct
{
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
QHBoxLayout *MakeFileBox(QWidget *AParent, QLineEdit *AEdit, QPushButton *AButton, const QString &ATitle,
                         const QString &AFilter = QStringLiteral("PEM files|*.pem; *.crt; *.cer; *.key|all files|*"))
{
    auto *box = new QHBoxLayout;
    box->setSpacing(4);
    box->addWidget(AEdit, 1);
    box->addWidget(AButton);
    QObject::connect(AButton, &QPushButton::clicked, AParent, [AEdit, ATitle, AFilter] {
        QString fileName = AEdit->text();
        if (SelectOpenFileName(fileName, AFilter, ATitle))
            AEdit->setText(fileName);
    });
    return box;
}
} // namespace

TfrmConfigEdit::TfrmConfigEdit(TConnectionInfoList *AProfiles, QWidget *AOwner) : QWidget(AOwner), FProfiles(AProfiles)
{
    setObjectName(QStringLiteral("frmConfigEdit"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    layout->addWidget(BuildMenuBar());
    layout->addWidget(BuildHeader());
    layout->addSpacing(10);

    tcConfigEdit = new QStackedWidget(this);
    tcConfigEdit->setObjectName(QStringLiteral("tcConfigEdit"));
    tcConfigEdit->addWidget(BuildSQLTab());
    tcConfigEdit->addWidget(BuildFTPTab());
    // The FTP tab is never shown; its boxes only carry the profile's FTP fields through a save.
    tcConfigEdit->setCurrentWidget(tiSQLDB);
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(10, 0, 10, 0);
    tabRow->addWidget(tcConfigEdit);
    layout->addLayout(tabRow, 1);
    SetPicture(QImage());
    new TPageKeys(
        this, btnConfig_Save, [this]() -> QWidget * { return edtConfigName; }, [this] { EscapePressed(); });
}

QWidget *TfrmConfigEdit::BuildMenuBar()
{
    auto *bar = new QWidget(this);
    QWidget *panel = MakeMenuBarPanel(bar, QStringLiteral("pnlConfig_Menu"));

    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(20, 5, 20, 5);
    layout->setSpacing(20);
    btnConfig_Back = MakeButton(panel, QStringLiteral("btnConfig_Back"), QString(), QStringLiteral("btnBackwardStyle"),
                                MenuButtonSize, MenuButtonSize);
    btnConfig_Back->setToolTip(QStringLiteral("Save and go back"));
    btnConfig_Save = MakeButton(panel, QStringLiteral("btnConfig_Save"), QStringLiteral("Save"),
                                QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    btnConfig_Save->setToolTip(QStringLiteral("Save and go back (Enter)"));
    btnConfig_Cancel = MakeButton(panel, QStringLiteral("btnConfig_Cancel"), QString(),
                                  QStringLiteral("btnCancelStyle"), MenuButtonSize, MenuButtonSize);
    btnConfig_Cancel->setToolTip(QStringLiteral("Cancel"));
    layout->addWidget(btnConfig_Back);
    layout->addWidget(btnConfig_Save);
    layout->addWidget(btnConfig_Cancel);
    layout->addStretch(1);

    connect(btnConfig_Back, &QPushButton::clicked, this, [this]() { btnConfig_BackClick(btnConfig_Back); });
    connect(btnConfig_Save, &QPushButton::clicked, this, [this]() { btnConfig_BackClick(btnConfig_Save); });
    connect(btnConfig_Cancel, &QPushButton::clicked, this, [this]() { btnConfig_CancelClick(btnConfig_Cancel); });
    return bar;
}

QWidget *TfrmConfigEdit::BuildHeader()
{
    auto *outer = new QWidget(this);
    auto *outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(10, 10, 10, 0);
    QWidget *header =
        MakeStyledPanel(outer, QStringLiteral("pnlConfig_Header"), QStringLiteral("pnlWhole_ConfgStyle1"));
    header->setFixedHeight(95);
    outerLayout->addWidget(header);

    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(0);
    imgConfigImage = new QLabel(header);
    imgConfigImage->setObjectName(QStringLiteral("imgConfigImage"));
    imgConfigImage->setFixedSize(57, 55);
    imgConfigImage->setAlignment(Qt::AlignCenter);
    imgConfigImage->setCursor(Qt::PointingHandCursor);
    imgConfigImage->setToolTip(QStringLiteral("Click to choose a picture"));
    imgConfigImage->installEventFilter(this);
    // Space or Enter on the picture chooses another, as a click does.
    imgConfigImage->setFocusPolicy(Qt::StrongFocus);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(20, 20, 20, 20);
    strip->addWidget(imgConfigImage);
    layout->addLayout(strip);

    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(0, 8, 0, 8);
    fields->setSpacing(4);
    edtConfigName = MakeEdit(header, QStringLiteral("edtConfigName"), 0);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(FieldSpacing);
    nameRow->addWidget(MakeLabel(header, QString(), QStringLiteral("Connection name"), HeaderLabelWidth));
    nameRow->addWidget(edtConfigName, 1);
    fields->addLayout(nameRow);
    auto *line = new QFrame(header);
    line->setObjectName(QStringLiteral("lnConfig_Header"));
    line->setFixedHeight(2);
    fields->addWidget(line);
    mmConfigDesc = new QPlainTextEdit(header);
    mmConfigDesc->setObjectName(QStringLiteral("mmConfigDesc"));
    // Tab leaves the box, as in every other field; a description needs no tab characters.
    mmConfigDesc->setTabChangesFocus(true);
    auto *descRow = new QHBoxLayout;
    descRow->setSpacing(FieldSpacing);
    QLabel *descLabel = MakeLabel(header, QString(), QStringLiteral("Connection description"), HeaderLabelWidth);
    descLabel->setWordWrap(true);
    descRow->addWidget(descLabel, 0, Qt::AlignTop);
    descRow->addWidget(mmConfigDesc, 1);
    fields->addLayout(descRow, 1);
    layout->addLayout(fields, 1);
    return outer;
}

QWidget *TfrmConfigEdit::BuildSQLTab()
{
    tiSQLDB = new QWidget(this);
    tiSQLDB->setObjectName(QStringLiteral("tiSQLDB"));
    auto *outerLayout = new QVBoxLayout(tiSQLDB);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    // The boxes outgrow the window's least height; they scroll, and Tab scrolls to the box it reaches.
    auto *scroll = new QScrollArea(tiSQLDB);
    scroll->setObjectName(QStringLiteral("sbSQLDB"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlSQLDB_Content"));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *tabLayout = new QVBoxLayout(content);
    tabLayout->setContentsMargins(40, 10, 40, 0);
    QWidget *panel = MakeStyledPanel(content, QStringLiteral("pnlSQLDB"), QStringLiteral("pnlWhole_ConfgStyle1"));
    tabLayout->addWidget(panel);
    tabLayout->addStretch(1);

    ceSQLDB_Hostname = MakeEdit(panel, QStringLiteral("ceSQLDB_Hostname"), 400);
    ceSQLDB_Port = MakeEdit(panel, QStringLiteral("ceSQLDB_Port"), 70);
    // Digits only; empty is the default port.
    ceSQLDB_Port->setValidator(new QIntValidator(1, 65535, ceSQLDB_Port));
    ceSQLDB_Port->setPlaceholderText(QStringLiteral("3306"));
    ceSQLDB_Login = MakeEdit(panel, QStringLiteral("ceSQLDB_Login"), 205);
    edtSQLDB_Password = MakePasswordEdit(panel, QStringLiteral("edtSQLDB_Password"), 160);
    cbSQLDB_Keyring = new QCheckBox(QStringLiteral("&Remember password in the keyring"), panel);
    cbSQLDB_Keyring->setObjectName(QStringLiteral("cbSQLDB_Keyring"));
    lblSQLDB_KeyringNote = MakeLabel(panel, QStringLiteral("lblSQLDB_KeyringNote"), QString());
    lblSQLDB_KeyringNote->setWordWrap(true);
    lblSQLDB_KeyringNote->hide();
    // Narrower than the address, leaving room for the keyring box beside it.
    ceSQLDB_RemoteDBName = MakeEdit(panel, QStringLiteral("ceSQLDB_RemoteDBName"), 280);
    // Made here, so that Tab reaches it after the database name, as it is shown.
    QWidget *security = BuildSecurityGroup(panel);
    QWidget *ssh = BuildSshGroup(panel);
    btnSQLDB_TestConnect = MakeButton(panel, QStringLiteral("btnSQLDB_TestConnect"), QStringLiteral("Test connection"),
                                      QStringLiteral("btnTestConnectStyle"), 140, EditHeight);
    Label2 = new QLabel(QStringLiteral("Push the button ->"), panel);
    Label2->setObjectName(QStringLiteral("Label2"));

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->setSpacing(FieldSpacing);
    layout->addLayout(MakeRow(panel, QStringLiteral("Server address"), FormLabelWidth,
                              {ceSQLDB_Hostname, MakeLabel(panel, QString(), QStringLiteral("Port")), ceSQLDB_Port},
                              1));
    layout->addLayout(
        MakeRow(panel, QStringLiteral("User name (login)"), FormLabelWidth,
                {ceSQLDB_Login, MakeLabel(panel, QString(), QStringLiteral("Password")), edtSQLDB_Password}, 1));
    // The box sits under the password and the note beside Test connection, where there is room: the
    // security group keeps its height in the smallest window.
    layout->addLayout(
        MakeRow(panel, QStringLiteral("Database name"), FormLabelWidth, {ceSQLDB_RemoteDBName, cbSQLDB_Keyring}, 1));
    layout->addWidget(security);
    layout->addWidget(ssh);
    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(FieldSpacing);
    testRow->addWidget(lblSQLDB_KeyringNote, 1);
    testRow->addStretch(0);
    testRow->addWidget(Label2);
    testRow->addWidget(btnSQLDB_TestConnect);
    layout->addLayout(testRow);
    pnlConnecting = new TConnectingPanel(panel);
    pnlConnecting->SetOnBusyChanged([this](bool ABusy) {
        btnSQLDB_TestConnect->setEnabled(!ABusy);
        if (!ABusy && isVisible())
            btnSQLDB_TestConnect->setFocus();
    });
    layout->addWidget(pnlConnecting);

    connect(btnSQLDB_TestConnect, &QPushButton::clicked, this,
            [this]() { btnSQLDB_TestConnectClick(btnSQLDB_TestConnect); });
    return tiSQLDB;
}

QWidget *TfrmConfigEdit::BuildSecurityGroup(QWidget *AParent)
{
    grpSQLDB_Security = new QGroupBox(QStringLiteral("Security"), AParent);
    grpSQLDB_Security->setObjectName(QStringLiteral("grpSQLDB_Security"));
    cbSQLDB_TlsMode = new QComboBox(grpSQLDB_Security);
    cbSQLDB_TlsMode->setObjectName(QStringLiteral("cbSQLDB_TlsMode"));
    cbSQLDB_TlsMode->setFixedSize(160, RowHeight);
    for (const auto &item : TlsModeItems) {
        cbSQLDB_TlsMode->addItem(QString::fromUtf8(item.Text));
        cbSQLDB_TlsMode->setItemData(cbSQLDB_TlsMode->count() - 1, QString::fromUtf8(item.Tip), Qt::ToolTipRole);
    }
    auto makeFile = [this](const QString &AName, const QString &ATip, QLineEdit *&AEdit, QPushButton *&AButton) {
        AEdit = MakeEdit(grpSQLDB_Security, QStringLiteral("edt") + AName, 0);
        AEdit->setToolTip(ATip);
        AButton = MakeButton(grpSQLDB_Security, QStringLiteral("btn") + AName, QStringLiteral("..."),
                             QStringLiteral("btnBackStyle1"), RowHeight, RowHeight);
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

    auto *layout = new QVBoxLayout(grpSQLDB_Security);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(FieldSpacing);
    auto *first = new QHBoxLayout;
    first->setSpacing(FieldSpacing);
    first->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Encryption (TLS)"), GroupLabelWidth));
    first->addWidget(cbSQLDB_TlsMode);
    first->addSpacing(FieldGap);
    first->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("CA file")));
    first->addLayout(ca, 1);
    layout->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(FieldSpacing);
    second->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Client certificate"), GroupLabelWidth));
    second->addLayout(cert, 1);
    second->addWidget(MakeLabel(grpSQLDB_Security, QString(), QStringLiteral("Key")));
    second->addLayout(key, 1);
    layout->addLayout(second);
    connect(cbSQLDB_TlsMode, &QComboBox::currentIndexChanged, this, [this] { UpdateSecurityBoxes(); });
    UpdateSecurityBoxes();
    return grpSQLDB_Security;
}

void TfrmConfigEdit::UpdateSecurityBoxes()
{
    const auto mode = static_cast<TTlsMode>(cbSQLDB_TlsMode->currentIndex());
    cbSQLDB_TlsMode->setToolTip(cbSQLDB_TlsMode->itemData(cbSQLDB_TlsMode->currentIndex(), Qt::ToolTipRole).toString());
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_TlsCa), static_cast<QWidget *>(btnSQLDB_TlsCa)})
        box->setEnabled(TlsVerifiesCertificate(mode));
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_TlsCert), static_cast<QWidget *>(btnSQLDB_TlsCert),
                         static_cast<QWidget *>(edtSQLDB_TlsKey), static_cast<QWidget *>(btnSQLDB_TlsKey)})
        box->setEnabled(mode != TTlsMode::Off);
}

TTlsOptions TfrmConfigEdit::TypedTls() const
{
    TTlsOptions tls;
    tls.Mode = static_cast<TTlsMode>(cbSQLDB_TlsMode->currentIndex());
    tls.CaFile = edtSQLDB_TlsCa->text().trimmed();
    tls.CertFile = edtSQLDB_TlsCert->text().trimmed();
    tls.KeyFile = edtSQLDB_TlsKey->text().trimmed();
    return tls;
}

QWidget *TfrmConfigEdit::BuildSshGroup(QWidget *AParent)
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
                                 QStringLiteral("btnBackStyle1"), 80, RowHeight);
    btnSQLDB_SshKey->setToolTip(QStringLiteral("Choose the key file"));
    QHBoxLayout *key = MakeFileBox(this, edtSQLDB_SshKey, btnSQLDB_SshKey, QStringLiteral("SSH private key"),
                                   QStringLiteral("all files|*"));

    auto *layout = new QVBoxLayout(grpSQLDB_Ssh);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(FieldSpacing);
    auto *first = new QHBoxLayout;
    first->setSpacing(FieldSpacing);
    first->addWidget(cbSQLDB_Ssh);
    first->addSpacing(FieldGap);
    first->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("SSH host")));
    first->addWidget(edtSQLDB_SshHost, 1);
    first->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("Port")));
    first->addWidget(edtSQLDB_SshPort);
    layout->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(FieldSpacing);
    second->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("SSH user"), GroupLabelWidth));
    second->addWidget(edtSQLDB_SshUser);
    second->addSpacing(FieldGap);
    second->addWidget(MakeLabel(grpSQLDB_Ssh, QString(), QStringLiteral("Key file")));
    second->addLayout(key, 1);
    layout->addLayout(second);
    connect(cbSQLDB_Ssh, &QCheckBox::toggled, this, [this] { UpdateSshBoxes(); });
    UpdateSshBoxes();
    return grpSQLDB_Ssh;
}

void TfrmConfigEdit::UpdateSshBoxes()
{
    for (QWidget *box : {static_cast<QWidget *>(edtSQLDB_SshHost), static_cast<QWidget *>(edtSQLDB_SshPort),
                         static_cast<QWidget *>(edtSQLDB_SshUser), static_cast<QWidget *>(edtSQLDB_SshKey),
                         static_cast<QWidget *>(btnSQLDB_SshKey)})
        box->setEnabled(cbSQLDB_Ssh->isChecked());
}

TSshTunnelOptions TfrmConfigEdit::TypedSsh() const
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

bool TfrmConfigEdit::CheckTypedSsh()
{
    const TSshTunnelOptions ssh = TypedSsh();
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

QWidget *TfrmConfigEdit::BuildFTPTab()
{
    tiFTP = new QWidget(this);
    tiFTP->setObjectName(QStringLiteral("tiFTP"));
    ceFTP_Hostname = MakeEdit(tiFTP, QStringLiteral("ceFTP_Hostname"), 0);
    ceFTP_Port = MakeEdit(tiFTP, QStringLiteral("ceFTP_Port"), 0);
    ceFTP_Login = MakeEdit(tiFTP, QStringLiteral("ceFTP_Login"), 0);
    edtFTP_Password = MakePasswordEdit(tiFTP, QStringLiteral("edtFTP_Password"), 0);
    cbFTP_PassiveMode = new QCheckBox(QStringLiteral("Use passive mode"), tiFTP);
    cbFTP_PassiveMode->setObjectName(QStringLiteral("cbFTP_PassiveMode"));
    edtFTP_Path = MakeEdit(tiFTP, QStringLiteral("edtFTP_Path"), 0);
    edtFTP_Path->setClearButtonEnabled(true);

    auto *layout = new QFormLayout(tiFTP);
    layout->addRow(QStringLiteral("Server address"), ceFTP_Hostname);
    layout->addRow(QStringLiteral("Port"), ceFTP_Port);
    layout->addRow(QStringLiteral("User name (login)"), ceFTP_Login);
    layout->addRow(QStringLiteral("Password"), edtFTP_Password);
    layout->addRow(QString(), cbFTP_PassiveMode);
    layout->addRow(QStringLiteral("Store root directory"), edtFTP_Path);
    return tiFTP;
}

// A profile without a picture shows the default one but keeps none, so saving it adds none.
void TfrmConfigEdit::SetPicture(const QImage &AImage)
{
    FPicture = AImage;
    QImage shown = AImage;
    if (shown.isNull())
        LoadBitmapFromResource(shown, QStringLiteral("IconConfigList"));
    imgConfigImage->setPixmap(
        QPixmap::fromImage(shown.scaled(imgConfigImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmConfigEdit::SetConfigItemIndex(int AValue)
{
    FConfigItemIndex = AValue;
    const TConnectionInfoItem *profile = FProfiles->GetItemByIndex(AValue);
    const TConnectionInfoItem blank;
    const TConnectionInfoItem &source = profile ? *profile : blank;
    edtConfigName->setText(source.ConnectionName());
    mmConfigDesc->setPlainText(source.ConnectionDescription());
    // A new profile gets the default picture; an existing one keeps what it has, none included.
    QImage picture = source.Image();
    if (!profile)
        LoadBitmapFromResource(picture, QStringLiteral("IconConfigList"));
    SetPicture(picture);
    const TMySqlConnectOptions options = source.ConnectOptions();
    ceSQLDB_Hostname->setText(options.HostName);
    ceSQLDB_Port->setText(options.Port);
    ceSQLDB_Login->setText(options.Login);
    edtSQLDB_Password->setText(options.Password);
    LoadKeyring(source);
    ceSQLDB_RemoteDBName->setText(options.DBName);
    cbSQLDB_TlsMode->setCurrentIndex(static_cast<int>(options.Tls.Mode));
    edtSQLDB_TlsCa->setText(options.Tls.CaFile);
    edtSQLDB_TlsCert->setText(options.Tls.CertFile);
    edtSQLDB_TlsKey->setText(options.Tls.KeyFile);
    cbSQLDB_Ssh->setChecked(options.Ssh.Enabled());
    edtSQLDB_SshHost->setText(options.Ssh.Host);
    edtSQLDB_SshPort->setText(options.Ssh.Port);
    edtSQLDB_SshUser->setText(options.Ssh.User);
    edtSQLDB_SshKey->setText(options.Ssh.KeyFile);
    ceFTP_Hostname->setText(source.FTP_HostName());
    ceFTP_Port->setText(source.FTP_Port());
    ceFTP_Login->setText(source.FTP_Login());
    edtFTP_Password->setText(source.FTP_Passw());
    edtFTP_Path->setText(source.FTP_DBName());
    cbFTP_PassiveMode->setChecked(source.FTP_PassiveMode());
    // A new profile has not been tried yet, whatever the last test of another one found.
    if (!profile)
        Label2->clear();
    pnlConnecting->Cancel();
    FLoadedState = TypedState();
    FLoadedPicture = FPicture;
}

QStringList TfrmConfigEdit::TypedState() const
{
    return {edtConfigName->text(),
            mmConfigDesc->toPlainText(),
            ceSQLDB_Hostname->text(),
            ceSQLDB_Port->text(),
            ceSQLDB_Login->text(),
            edtSQLDB_Password->text(),
            ceSQLDB_RemoteDBName->text(),
            ceFTP_Hostname->text(),
            cbSQLDB_TlsMode->currentText(),
            edtSQLDB_TlsCa->text(),
            edtSQLDB_TlsCert->text(),
            edtSQLDB_TlsKey->text(),
            cbSQLDB_Ssh->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
            edtSQLDB_SshHost->text(),
            edtSQLDB_SshPort->text(),
            edtSQLDB_SshUser->text(),
            edtSQLDB_SshKey->text(),
            ceFTP_Port->text(),
            ceFTP_Login->text(),
            edtFTP_Password->text(),
            edtFTP_Path->text(),
            cbFTP_PassiveMode->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
            cbSQLDB_Keyring->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
}

bool TfrmConfigEdit::Modified() const
{
    return TypedState() != FLoadedState || FPicture != FLoadedPicture;
}

void TfrmConfigEdit::EscapePressed()
{
    if (pnlConnecting->Busy()) {
        pnlConnecting->Cancel();
        return;
    }
    if (Modified() && !AskConfirmation(QStringLiteral("Discard the changes to this profile?"), QMessageBox::No))
        return;
    btnConfig_CancelClick(btnConfig_Cancel);
}

void TfrmConfigEdit::btnConfig_BackClick(QObject *)
{
    TConnectionInfoList *profiles = FProfiles;
    // The rule vaultrix-cli applies too: it finds a profile by its name and lists a line a profile.
    const TProfileNameCheck name =
        profiles->CheckName(edtConfigName->text(), profiles->GetItemByIndex(FConfigItemIndex));
    if (name.Fault == TProfileNameFault::Blank) {
        ShowWarning(QStringLiteral("Connection name is empty.\r\nPlease specify connection name."));
        return;
    }
    if (name.Fault != TProfileNameFault::None) {
        ShowWarning(name.Message);
        edtConfigName->setFocus();
        return;
    }
    if (!ceSQLDB_Port->text().isEmpty() && !ceSQLDB_Port->hasAcceptableInput()) {
        ShowWarning(QStringLiteral("Port is not valid.\r\nPlease specify a port from 1 to 65535, or leave it empty "
                                   "for 3306."));
        ceSQLDB_Port->setFocus();
        return;
    }
    if (TrimSpaceAndControl(ceSQLDB_RemoteDBName->text()).isEmpty()) {
        ShowWarning(QStringLiteral("Database name is empty.\r\nPlease specify the database to back up or restore."));
        ceSQLDB_RemoteDBName->setFocus();
        return;
    }
    const TTlsOptions tls = TypedTls();
    if (const QString fault = TlsOptionsFault(tls); !fault.isEmpty()) {
        ShowWarning(fault);
        if (tls.Mode == TTlsMode::VerifyCa && tls.CaFile.isEmpty())
            edtSQLDB_TlsCa->setFocus();
        else
            (tls.CertFile.isEmpty() ? edtSQLDB_TlsCert : edtSQLDB_TlsKey)->setFocus();
        return;
    }
    if (!CheckTypedSsh())
        return;
    TConnectionInfoItem saved;
    saved.SetConnectionName(edtConfigName->text());
    saved.SetConnectOptions(TypedOptions());
    saved.SetSQL_PasswordInKeyring(cbSQLDB_Keyring->isChecked());
    if (!SaveKeyring(profiles->GetItemByIndex(FConfigItemIndex), saved))
        return;
    TConnectionInfoItem *profile = profiles->GetItemByIndex(FConfigItemIndex);
    if (!profile)
        profile = FProfiles->Add(std::make_unique<TConnectionInfoItem>());
    profile->SetConnectionName(edtConfigName->text());
    profile->SetConnectionDescription(mmConfigDesc->toPlainText());
    profile->Image() = FPicture;
    profile->SetConnectOptions(TypedOptions());
    profile->SetSQL_PasswordInKeyring(saved.SQL_PasswordInKeyring());
    if (profile->SQL_PasswordInKeyring())
        profile->SetSQL_Passw(QString());
    profile->SetFTP_HostName(ceFTP_Hostname->text());
    profile->SetFTP_Port(ceFTP_Port->text());
    profile->SetFTP_Login(ceFTP_Login->text());
    profile->SetFTP_Passw(edtFTP_Password->text());
    profile->SetFTP_DBName(edtFTP_Path->text());
    profile->SetFTP_PassiveMode(cbFTP_PassiveMode->isChecked());
    FConfigItemIndex = FProfiles->IndexOf(profile);
    FLoadedState = TypedState();
    FLoadedPicture = FPicture;
    if (FOnBack)
        FOnBack(this, QStringLiteral("Save config"));
}

TMySqlConnectOptions TfrmConfigEdit::TypedOptions() const
{
    TMySqlConnectOptions options;
    options.HostName = ceSQLDB_Hostname->text();
    options.Port = ceSQLDB_Port->text();
    options.Login = ceSQLDB_Login->text();
    options.Password = edtSQLDB_Password->text();
    options.DBName = ceSQLDB_RemoteDBName->text();
    options.Tls = TypedTls();
    options.Ssh = TypedSsh();
    return options;
}

void TfrmConfigEdit::LoadKeyring(const TConnectionInfoItem &ASource)
{
    QString reason;
    const bool available = KeyringAvailable(&reason);
    cbSQLDB_Keyring->setEnabled(available);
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
        edtSQLDB_Password->setText(read.Password);
        if (!read.Ok())
            note = QStringLiteral("The password was kept in the keyring, but ") + DescribeKeyringFailure(read) +
                   QStringLiteral(". Type it again.");
    } else if (!available && !FKeyringNoteShown) {
        note = without;
        FKeyringNoteShown = true;
    }
    lblSQLDB_KeyringNote->setText(note);
    lblSQLDB_KeyringNote->setVisible(!note.isEmpty());
}

bool TfrmConfigEdit::SaveKeyring(const TConnectionInfoItem *ABefore, const TConnectionInfoItem &AProfile)
{
    const QString key = KeyringKey(AProfile);
    if (AProfile.SQL_PasswordInKeyring()) {
        const TKeyringResult stored = WriteKeyringPassword(key, edtSQLDB_Password->text());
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

void TfrmConfigEdit::btnConfig_CancelClick(QObject *)
{
    if (FOnBack)
        FOnBack(this, QStringLiteral("Cancel"));
}

// A second click while a test runs does nothing: the button is off until it ends or is cancelled.
void TfrmConfigEdit::btnSQLDB_TestConnectClick(QObject *)
{
    pnlConnecting->Start(TypedOptions(), [this](TConnectAttempt &AAttempt) { TestConnectDone(AAttempt); });
}

// The test's connection is only looked at: the wizard's own stays as it was.
void TfrmConfigEdit::TestConnectDone(TConnectAttempt &AAttempt)
{
    try {
        if (AAttempt.Connection().Connected()) {
            Label2->setText(QStringLiteral("Connected"));
            Label2->setToolTip(QStringLiteral("Encryption: ") + AAttempt.Connection().Encryption());
            ShowInformation(QStringLiteral("Connected successful"));
        }
    } catch (const std::exception &error) {
        Label2->setText(QStringLiteral("Disconnected"));
        ShowError(QStringLiteral("Failed to establish connection.\r\n\r\n") + ErrorMessage(error));
    }
}

void TfrmConfigEdit::imgConfigImageClick(QObject *)
{
    QString fileName;
    if (!SelectOpenFileName(fileName, QStringLiteral("image|*.jpg; *.png; *.ico; *.bmp; *.tif")))
        return;
    QImageReader reader(fileName);
    const QImage image = reader.read();
    if (image.isNull()) {
        // The picture shown before stays.
        ShowError(QStringLiteral("Loading bitmap failed (%1).").arg(fileName));
        return;
    }
    SetPicture(image);
}

bool TfrmConfigEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == imgConfigImage && AEvent->type() == QEvent::MouseButtonRelease)
        imgConfigImageClick(imgConfigImage);
    if (AWatched == imgConfigImage && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            imgConfigImageClick(imgConfigImage);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
