/*
 * Builds the profile editor, which the first page shows in its own place. It has a header with
 * picture, name and description, and a scrolling SQL form with keyring and security boxes and a
 * test button. SetConfigItemIndex fills every box from one profile, or from a blank one for a new
 * profile, and records the typed state and picture that Modified compares against. Save and Back
 * both run CheckTyped, let the keyring box store the password, write the boxes into the list's
 * profile (appending one if it is new) and raise "Save config". Cancel raises "Cancel". The test
 * button connects with the typed options in its own connecting panel and leaves the stored profile
 * untouched.
 */
#include "uConfigEdit.h"

#include "uConnectingPanel.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uKeyringBox.h"
#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uSecurityGroups.h"
#include "uShellUtils.h"
#include "uStyle.h"
#include "uUtils.h"

#include <QCheckBox>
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
// A masked box with a hint, used for both the SQL and the FTP passwords.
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
    // An empty label adds no label widget, so the widgets start at the row's edge.
    if (!ALabel.isEmpty())
        row->addWidget(MakeLabel(AParent, QString(), ALabel, ALabelWidth));
    // With AStretchAt 1 and three widgets the order is label, widget 0, stretch, widget 1, widget
    // 2, so the first box stays left and the rest move right. With -1, or any value past the end,
    // the stretch goes last and all widgets stay left.
    for (int i = 0; i < AWidgets.size(); ++i) {
        if (i == AStretchAt)
            row->addStretch(1);
        row->addWidget(AWidgets.at(i));
    }
    if (AStretchAt < 0 || AStretchAt >= AWidgets.size())
        row->addStretch(1);
    return row;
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
    // Shows the default picture until a profile is loaded, while FPicture stays null.
    SetPicture(QImage());
    // btnConfig_Save is the button for Enter, as its tooltip says, and the last handler is the one
    // for Escape.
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

    // Back and Save run the same handler. Only the sender differs, and the handler ignores it.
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
    // A QLabel has no clicked signal, so the event filter turns mouse releases and keys on the
    // picture into clicks.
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
    // Stretch 1 lets the name take the rest of the row after its label.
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
    // The label is aligned to the top and wraps, so it stays beside the first line of the taller
    // description box.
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
    // The scroll area takes no focus itself, so Tab moves straight from field to field.
    scroll->setFocusPolicy(Qt::NoFocus);
    // A resizable widget makes the content as wide as the viewport. With the horizontal bar off,
    // only vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(scroll);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlSQLDB_Content"));
    scroll->setWidget(content);
    // Neither background is filled, so the page's style shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *tabLayout = new QVBoxLayout(content);
    tabLayout->setContentsMargins(40, 10, 40, 0);
    QWidget *panel = MakeStyledPanel(content, QStringLiteral("pnlSQLDB"), QStringLiteral("pnlWhole_ConfgStyle1"));
    tabLayout->addWidget(panel);
    tabLayout->addStretch(1);
    BuildSQLPanel(panel);
    return tiSQLDB;
}

void TfrmConfigEdit::BuildSQLPanel(QWidget *APanel)
{
    ceSQLDB_Hostname = MakeEdit(APanel, QStringLiteral("ceSQLDB_Hostname"), 400);
    ceSQLDB_Port = MakeEdit(APanel, QStringLiteral("ceSQLDB_Port"), 70);
    // Digits only; empty is the default port.
    ceSQLDB_Port->setValidator(new QIntValidator(1, 65535, ceSQLDB_Port));
    ceSQLDB_Port->setPlaceholderText(QStringLiteral("3306"));
    ceSQLDB_Login = MakeEdit(APanel, QStringLiteral("ceSQLDB_Login"), 205);
    edtSQLDB_Password = MakePasswordEdit(APanel, QStringLiteral("edtSQLDB_Password"), 160);
    KeyringBox = new TKeyringBox(APanel, edtSQLDB_Password);
    // Narrower than the address, leaving room for the keyring box beside it.
    ceSQLDB_RemoteDBName = MakeEdit(APanel, QStringLiteral("ceSQLDB_RemoteDBName"), 280);
    // Made here, so that Tab reaches it after the database name, as it is shown.
    SecurityGroups = new TSecurityGroups(APanel);
    btnSQLDB_TestConnect = MakeButton(APanel, QStringLiteral("btnSQLDB_TestConnect"), QStringLiteral("Test connection"),
                                      QStringLiteral("btnTestConnectStyle"), 140, EditHeight);
    Label2 = new QLabel(QStringLiteral("Push the button ->"), APanel);
    Label2->setObjectName(QStringLiteral("Label2"));

    auto *layout = new QVBoxLayout(APanel);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->setSpacing(FieldSpacing);
    layout->addLayout(MakeRow(APanel, QStringLiteral("Server address"), FormLabelWidth,
                              {ceSQLDB_Hostname, MakeLabel(APanel, QString(), QStringLiteral("Port")), ceSQLDB_Port},
                              1));
    layout->addLayout(
        MakeRow(APanel, QStringLiteral("User name (login)"), FormLabelWidth,
                {ceSQLDB_Login, MakeLabel(APanel, QString(), QStringLiteral("Password")), edtSQLDB_Password}, 1));
    // The box sits under the password and the note beside Test connection, where there is room: the
    // security group keeps its height in the smallest window.
    layout->addLayout(MakeRow(APanel, QStringLiteral("Database name"), FormLabelWidth,
                              {ceSQLDB_RemoteDBName, KeyringBox->cbSQLDB_Keyring}, 1));
    layout->addWidget(SecurityGroups->grpSQLDB_Security);
    layout->addWidget(SecurityGroups->grpSQLDB_Ssh);
    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(FieldSpacing);
    testRow->addWidget(KeyringBox->lblSQLDB_KeyringNote, 1);
    testRow->addStretch(0);
    testRow->addWidget(Label2);
    testRow->addWidget(btnSQLDB_TestConnect);
    layout->addLayout(testRow);
    pnlConnecting = new TConnectingPanel(APanel);
    pnlConnecting->SetOnBusyChanged([this](bool ABusy) {
        btnSQLDB_TestConnect->setEnabled(!ABusy);
        // Focus goes back to the button only while the editor is on screen.
        if (!ABusy && isVisible())
            btnSQLDB_TestConnect->setFocus();
    });
    layout->addWidget(pnlConnecting);

    connect(btnSQLDB_TestConnect, &QPushButton::clicked, this,
            [this]() { btnSQLDB_TestConnectClick(btnSQLDB_TestConnect); });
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
    // Scaled to fit the label while keeping its proportions, so a wide picture is limited by the
    // label's width.
    imgConfigImage->setPixmap(
        QPixmap::fromImage(shown.scaled(imgConfigImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmConfigEdit::SetConfigItemIndex(int AValue)
{
    FConfigItemIndex = AValue;
    // Any index that GetItemByIndex does not resolve, -1 included, loads from a
    // default-constructed profile.
    const TConnectionInfoItem *profile = FProfiles->GetItemByIndex(AValue);
    const TConnectionInfoItem blank;
    const TConnectionInfoItem &source = profile ? *profile : blank;
    edtConfigName->setText(source.ConnectionName());
    mmConfigDesc->setPlainText(source.ConnectionDescription());
    // A new profile gets the default picture; an existing one keeps what it has, none included.
    QImage picture = source.Image();
    if (!profile)
        LoadBitmapFromResource(picture, QStringLiteral("IconConfigList"));
    // For a new profile the default picture also becomes FPicture, so a new profile saved as it is
    // carries that picture.
    SetPicture(picture);
    const TMySqlConnectOptions options = source.ConnectOptions();
    ceSQLDB_Hostname->setText(options.HostName);
    ceSQLDB_Port->setText(options.Port);
    ceSQLDB_Login->setText(options.Login);
    edtSQLDB_Password->setText(options.Password);
    KeyringBox->Load(source);
    ceSQLDB_RemoteDBName->setText(options.DBName);
    SecurityGroups->Load(options.Tls, options.Ssh);
    ceFTP_Hostname->setText(source.FTP_HostName());
    ceFTP_Port->setText(source.FTP_Port());
    ceFTP_Login->setText(source.FTP_Login());
    edtFTP_Password->setText(source.FTP_Passw());
    edtFTP_Path->setText(source.FTP_DBName());
    cbFTP_PassiveMode->setChecked(source.FTP_PassiveMode());
    // A new profile has not been tried yet, whatever the last test of another one found.
    if (!profile)
        Label2->clear();
    // A test still running from the previous load is dropped.
    pnlConnecting->Cancel();
    // The snapshot is taken after every box is filled, so Modified is false straight after a load.
    FLoadedState = TypedState();
    FLoadedPicture = FPicture;
}

QStringList TfrmConfigEdit::TypedState() const
{
    // One string for each box in a fixed order, check boxes as 1 or 0, followed by the security
    // groups' own strings. Comparing two of these lists shows whether any box changed, the FTP
    // boxes included. A box left out of this list would go unnoticed by Modified. The picture is
    // compared separately.
    return QStringList{edtConfigName->text(),
                       mmConfigDesc->toPlainText(),
                       ceSQLDB_Hostname->text(),
                       ceSQLDB_Port->text(),
                       ceSQLDB_Login->text(),
                       edtSQLDB_Password->text(),
                       ceSQLDB_RemoteDBName->text(),
                       KeyringBox->Checked() ? QStringLiteral("1") : QStringLiteral("0"),
                       ceFTP_Hostname->text(),
                       ceFTP_Port->text(),
                       ceFTP_Login->text(),
                       edtFTP_Password->text(),
                       edtFTP_Path->text(),
                       cbFTP_PassiveMode->isChecked() ? QStringLiteral("1") : QStringLiteral("0")} +
           SecurityGroups->TypedState();
}

bool TfrmConfigEdit::Modified() const
{
    // QImage comparison looks at the image data, so loading a picture identical to the one already
    // set does not count as a change.
    return TypedState() != FLoadedState || FPicture != FLoadedPicture;
}

void TfrmConfigEdit::EscapePressed()
{
    // Escape first stops a running test and stays. Otherwise it leaves, asking first only when
    // something was modified, with No as the default.
    if (pnlConnecting->Busy()) {
        pnlConnecting->Cancel();
        return;
    }
    if (Modified() && !AskConfirmation(QStringLiteral("Discard the changes to this profile?"), QMessageBox::No))
        return;
    btnConfig_CancelClick(btnConfig_Cancel);
}

bool TfrmConfigEdit::CheckTyped()
{
    // The rule vaultrix-cli applies too: it finds a profile by its name and lists a line a profile.
    const TProfileNameCheck name =
        FProfiles->CheckName(edtConfigName->text(), FProfiles->GetItemByIndex(FConfigItemIndex));
    // Checks run in order and stop at the first failure: blank name, other name faults with
    // CheckName's own message, port, database name, then the security groups. Only the blank-name
    // case leaves the focus where it is.
    if (name.Fault == TProfileNameFault::Blank) {
        ShowWarning(QStringLiteral("Connection name is empty.\r\nPlease specify connection name."));
        return false;
    }
    if (name.Fault != TProfileNameFault::None) {
        ShowWarning(name.Message);
        edtConfigName->setFocus();
        return false;
    }
    // An empty box passes and means the default port. Input the validator only counts as
    // intermediate, such as 0, fails here.
    if (!ceSQLDB_Port->text().isEmpty() && !ceSQLDB_Port->hasAcceptableInput()) {
        ShowWarning(QStringLiteral("Port is not valid.\r\nPlease specify a port from 1 to 65535, or leave it empty "
                                   "for 3306."));
        ceSQLDB_Port->setFocus();
        return false;
    }
    // A name made only of spaces and control characters counts as empty, but the name is stored as
    // typed.
    if (TrimSpaceAndControl(ceSQLDB_RemoteDBName->text()).isEmpty()) {
        ShowWarning(QStringLiteral("Database name is empty.\r\nPlease specify the database to back up or restore."));
        ceSQLDB_RemoteDBName->setFocus();
        return false;
    }
    return SecurityGroups->CheckTyped();
}

// Writes every box into the given profile, the FTP boxes included.
void TfrmConfigEdit::StoreTyped(TConnectionInfoItem &AProfile) const
{
    AProfile.SetConnectionName(edtConfigName->text());
    AProfile.SetConnectionDescription(mmConfigDesc->toPlainText());
    AProfile.Image() = FPicture;
    AProfile.SetConnectOptions(TypedOptions());
    AProfile.SetSQL_PasswordInKeyring(KeyringBox->Checked());
    // The SQL password set by SetConnectOptions is cleared straight away, so a profile marked for
    // the keyring carries an empty SQL password.
    if (AProfile.SQL_PasswordInKeyring())
        AProfile.SetSQL_Passw(QString());
    AProfile.SetFTP_HostName(ceFTP_Hostname->text());
    AProfile.SetFTP_Port(ceFTP_Port->text());
    AProfile.SetFTP_Login(ceFTP_Login->text());
    AProfile.SetFTP_Passw(edtFTP_Password->text());
    AProfile.SetFTP_DBName(edtFTP_Path->text());
    AProfile.SetFTP_PassiveMode(cbFTP_PassiveMode->isChecked());
}

void TfrmConfigEdit::btnConfig_BackClick(QObject *)
{
    if (!CheckTyped())
        return;
    // A temporary profile with the name, options and keyring flag lets KeyringBox->Save act before
    // the real profile changes. If it fails, nothing is written and no event is raised.
    TConnectionInfoItem saved;
    saved.SetConnectionName(edtConfigName->text());
    saved.SetConnectOptions(TypedOptions());
    saved.SetSQL_PasswordInKeyring(KeyringBox->Checked());
    if (!KeyringBox->Save(FProfiles->GetItemByIndex(FConfigItemIndex), saved))
        return;
    // The profile is looked up again rather than kept, and a new one is appended when the index
    // names no profile.
    TConnectionInfoItem *profile = FProfiles->GetItemByIndex(FConfigItemIndex);
    if (!profile)
        profile = FProfiles->Add(std::make_unique<TConnectionInfoItem>());
    StoreTyped(*profile);
    // The index is refreshed, so saving a new profile a second time updates the same entry instead
    // of appending another.
    FConfigItemIndex = FProfiles->IndexOf(profile);
    // The snapshot is reset, so Escape after a save asks nothing.
    FLoadedState = TypedState();
    FLoadedPicture = FPicture;
    if (FOnBack)
        FOnBack(this, QStringLiteral("Save config"));
}

TMySqlConnectOptions TfrmConfigEdit::TypedOptions() const
{
    // Text is taken as typed, with an empty port left empty. TLS and SSH come from the security
    // groups.
    TMySqlConnectOptions options;
    options.HostName = ceSQLDB_Hostname->text();
    options.Port = ceSQLDB_Port->text();
    options.Login = ceSQLDB_Login->text();
    options.Password = edtSQLDB_Password->text();
    options.DBName = ceSQLDB_RemoteDBName->text();
    options.Tls = SecurityGroups->TypedTls();
    options.Ssh = SecurityGroups->TypedSsh();
    return options;
}

void TfrmConfigEdit::btnConfig_CancelClick(QObject *)
{
    // Raises Cancel without checking or saving. OnBackConfigEdit then rebuilds the list but writes
    // no file.
    if (FOnBack)
        FOnBack(this, QStringLiteral("Cancel"));
}

// A second click while a test runs does nothing: the button is off until it ends or is cancelled.
void TfrmConfigEdit::btnSQLDB_TestConnectClick(QObject *)
{
    // The typed options are tested, not the stored profile's, so a change can be tried before it
    // is saved.
    pnlConnecting->Start(TypedOptions(), [this](TConnectAttempt &AAttempt) { TestConnectDone(AAttempt); });
}

// The test's connection is only looked at: the wizard's own stays as it was.
void TfrmConfigEdit::TestConnectDone(TConnectAttempt &AAttempt)
{
    // Label2 changes only on two outcomes: connected, with the encryption in its tooltip, or an
    // exception, which also shows the error. A result that is not connected and throws nothing
    // leaves the label unchanged and shows no message.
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
    // A cancelled dialog returns with nothing changed.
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
    // A mouse release is acted on and still passed on.
    if (AWatched == imgConfigImage && AEvent->type() == QEvent::MouseButtonRelease)
        imgConfigImageClick(imgConfigImage);
    if (AWatched == imgConfigImage && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        // The key press is consumed, so Space and Enter on the picture go no further than choosing
        // a picture.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            imgConfigImageClick(imgConfigImage);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
