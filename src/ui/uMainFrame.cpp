// The window's frame, built once: the caption bar, the menu bar and the home page. Navigation and
// runs are in uMain.cpp.
#include "uMain.h"
#include "uPageParts.h"
#include "uStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

// Called from the constructor once pnlBackground exists and before the constructor's focus loop,
// which reads btnMinimize and btnClose and so needs both set here. The window is frameless, so
// this bar stands in for the system caption.
void TfmMain::BuildCaptionBar(QVBoxLayout *ALayout)
{
    ltCaption = MakeWidget(pnlBackground, QStringLiteral("ltCaption"));
    ltCaption->setFixedHeight(BarHeight);
    // eventFilter watches ltCaption for mouse presses and hands a left press to the window manager
    // as a system move; without this filter the frameless window could not be dragged.
    ltCaption->installEventFilter(this);
    QHBoxLayout *layout = MakeHBox(ltCaption, QMargins(PageMargin, PageMargin, PageMargin, PageMargin), 5);
    lblTitle = MakeLabel(ltCaption, QStringLiteral("lblTitle"), QStringLiteral("BACKUP/RESTORE"));
    // Left empty here; FormCreate writes "ver. " followed by GetAppVersion() into it.
    textVersion = MakeLabel(ltCaption, QStringLiteral("textVersion"), QString());
    btnMinimize = MakeButton(ltCaption, QStringLiteral("btnMinimize"), QString(), QStringLiteral("btnMinimizeStyle1"),
                             CaptionButtonSize, CaptionButtonSize);
    btnMinimize->setToolTip(QStringLiteral("Minimize"));
    btnClose = MakeButton(ltCaption, QStringLiteral("btnClose"), QString(), QStringLiteral("btnCloseStyle1"),
                          CaptionButtonSize, CaptionButtonSize);
    btnClose->setToolTip(QStringLiteral("Close"));
    layout->addWidget(lblTitle);
    layout->addWidget(textVersion);
    layout->addStretch(1);
    layout->addWidget(btnMinimize);
    layout->addWidget(btnClose);
    ALayout->addWidget(ltCaption);

    // Each lambda passes its own button as Sender, to match the Click handlers, which take a
    // QObject.
    connect(btnMinimize, &QPushButton::clicked, this, [this]() { btnMinimizeClick(btnMinimize); });
    connect(btnClose, &QPushButton::clicked, this, [this]() { btnCloseClick(btnClose); });
}

// ALayout is ltMain_MenuLayout, and this bar is added to it before ltMain, so it sits above the
// page area. DoConfigEdit hides ltMenu together with ltMain so that the connection editor covers
// both; PrepareProgress disables ltMenu for the length of a run.
void TfmMain::BuildMenuBar(QVBoxLayout *ALayout)
{
    ltMenu = MakeWidget(ltMain_Menu, QStringLiteral("ltMenu"));
    QWidget *panel = MakeMenuBarPanel(ltMenu, QStringLiteral("pnlMenu"));

    QHBoxLayout *layout = MakeHBox(panel, QMargins(20, 5, 10, 5));
    btnHome = MakeButton(panel, QStringLiteral("btnHome"), QString(), QStringLiteral("btnHomeStyle1"), MenuButtonSize,
                         MenuButtonSize);
    // The menu's buttons stay out of the Tab chain of the pages; their keys reach them from anywhere.
    btnHome->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    btnHome->setToolTip(QStringLiteral("Home (Alt+Home)"));
    btnMenu_Help = MakeButton(panel, QStringLiteral("btnMenu_Help"), QString(), QStringLiteral("btnMenu_HelpStyle1"),
                              MenuButtonSize, MenuButtonSize);
    btnMenu_Help->setShortcut(QKeySequence(Qt::Key_F1));
    btnMenu_Help->setToolTip(QStringLiteral("Help (F1)"));
    layout->addWidget(btnHome);
    layout->addStretch(1);
    layout->addWidget(btnMenu_Help);
    ALayout->addWidget(ltMenu);

    // Home goes through acHomeExecute, which hides every wizard page, clears the table list and
    // disables btnHome until a wizard starts again.
    connect(btnHome, &QPushButton::clicked, this, [this]() { acHomeExecute(btnHome); });
    connect(btnMenu_Help, &QPushButton::clicked, this, [this]() { btnMenu_HelpClick(btnMenu_Help); });
}

// Runs before the constructor adds tiBackupWhole, so tiHome is the first page of TabControl1;
// FormCreate makes it current anyway.
void TfmMain::BuildHomePage()
{
    tiHome = MakeWidget(TabControl1, QStringLiteral("tiHome"));
    QVBoxLayout *layout = MakeVBox(tiHome, QMargins(10, 14, 10, 0), 10);
    const QStringList texts = {
        QStringLiteral("Welcome to database backup/restore Wizard."),
        QStringLiteral("This Wizard will help you to create your database backup and save data in SQL script. You can "
                       "use this script to restore your database."),
        QStringLiteral("NOTE: It is strongly recommended to make full database backup before any global operation."),
        QStringLiteral("Please select action below:")};
    for (int i = 0; i < texts.size(); ++i) {
        // Object names count from one, so i = 0 gives lblHome_Text1 and the fourth text gives
        // lblHome_Text4.
        QLabel *label = MakeLabel(tiHome, QStringLiteral("lblHome_Text%1").arg(i + 1), texts.at(i));
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    btnHome_BackupWhole = MakeButton(tiHome, QStringLiteral("btnHome_BackupWhole"), QStringLiteral("Backup"),
                                     QStringLiteral("ButtonMain"), HomeButtonWidth, HomeButtonHeight);
    btnHome_BackupWhole->setIcon(StyleImage(QStringLiteral("backup")));
    btnHome_RestoreWhole = MakeButton(tiHome, QStringLiteral("btnHome_RestoreWhole"), QStringLiteral("Restore"),
                                      QStringLiteral("ButtonMain"), HomeButtonWidth, HomeButtonHeight);
    btnHome_RestoreWhole->setIcon(StyleImage(QStringLiteral("restore")));
    for (QPushButton *button : {btnHome_BackupWhole, btnHome_RestoreWhole}) {
        // Unlike the caption and menu buttons, which the constructor sets to NoFocus, these two
        // take focus by Tab and click. FormCreate and acHomeExecute put the focus on Backup.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(true);
        // Centred, so that a wider window keeps them in the middle.
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(button);
        row->addStretch(1);
        layout->addLayout(row);
    }
    // The trailing stretch takes the extra height, keeping the texts and buttons at the top of a
    // taller window.
    layout->addStretch(1);
    TabControl1->addWidget(tiHome);

    // Backup and Restore both reach StartWizard, with false and true, which opens the connection
    // list in that mode.
    connect(btnHome_BackupWhole, &QPushButton::clicked, this,
            [this]() { btnHome_BackupWholeClick(btnHome_BackupWhole); });
    connect(btnHome_RestoreWhole, &QPushButton::clicked, this,
            [this]() { btnHome_RestoreWholeClick(btnHome_RestoreWhole); });
}
