#pragma once

#include "uEvents.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

class TRunner;

class TfrBackupWhole;
class TfrmBackupResult;
class TfrmRestoreOption;
class TfrmTableList;
class TfrmStartBackup;
class TfrmProgress;

// The one window: caption bar, menu bar (Home, Help) and the page area with the home page and the
// wizard host on which the pages live.
//
// Pages know nothing of the window: they raise page events through OnBack, and the window hands
// them what they show. Extending it with a page: declare its row handler below, add the row to the
// page-event table in uMain.cpp, and make the page with MakePage(FField): parent, layout and OnBack
// are set there, and HandOver gives it what it works with. Home hides every page of the wizard host.
class TfmMain : public QWidget
{
    Q_OBJECT

  public:
    // Nothing on any page is cut at this size.
    static constexpr int MinimumWidth = 780;
    static constexpr int MinimumHeight = 480;

    explicit TfmMain(QWidget *AParent = nullptr);
    ~TfmMain() override;

    // One page event: hides Sender (a page, may be null), then makes, fills and shows the named page.
    void OnBackEvent(QObject *Sender, const QString &ANextEvent);

    // True while the wizard runs a restore, false while it runs a backup; the home buttons set it,
    // and the window hands it to the connection list and the progress page.
    bool RestoreMode() const { return FRestoreMode; }
    void SetRestoreMode(bool AValue) { FRestoreMode = AValue; }

    void acHomeExecute(QObject *Sender);

    void btnHome_BackupWholeClick(QObject *Sender);
    void btnHome_RestoreWholeClick(QObject *Sender);
    void btnMenu_HelpClick(QObject *Sender);
    void btnMinimizeClick(QObject *Sender);
    void btnCloseClick(QObject *Sender);

    // The window's controls; each one's objectName is its member name.
    QWidget *pnlBackground = nullptr;
    QWidget *ltCaption = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *textVersion = nullptr;
    QPushButton *btnMinimize = nullptr;
    QPushButton *btnClose = nullptr;
    QWidget *ltMain_Menu = nullptr;
    QVBoxLayout *ltMain_MenuLayout = nullptr; // the connection editor is placed here, over ltMain
    QWidget *ltMenu = nullptr;
    QPushButton *btnHome = nullptr;
    QPushButton *btnMenu_Help = nullptr;
    QWidget *ltMain = nullptr;
    QStackedWidget *TabControl1 = nullptr;
    QWidget *tiHome = nullptr;
    QWidget *tiBackupWhole = nullptr; // the wizard host: every page fills it, one visible at a time
    QPushButton *btnHome_BackupWhole = nullptr;
    QPushButton *btnHome_RestoreWhole = nullptr;

    TfrBackupWhole *BackupWhole() const { return FBackupWhole; }
    // The run behind "BACKUPPROGRESS" and "RESTOREPROGRESS"; its finished brings the result page.
    TRunner *Runner() const { return FRunner; }

  protected:
    void closeEvent(QCloseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

  private:
    void FormCreate();
    void FormClose();
    void CommonPanelMouseDown(Qt::MouseButton AButton);
    void SetHomeEnabled(bool AValue);
    // The home buttons: the chosen wizard starts on the connection list.
    void StartWizard(bool ARestore);
    // Locks the menu, binds Cancel to the run about to start and shows the progress page.
    void PrepareProgress(const QString &ACaption);
    // The run has ended: records its summary, then closes the window if that was asked meanwhile,
    // else lets the progress page raise the result event.
    void OnRunFinished();
    void ShowRunDetail();

    void BuildCaptionBar(QVBoxLayout *ALayout);
    void BuildMenuBar(QVBoxLayout *ALayout);
    void BuildHomePage();

    // Rows of the page-event table.
    void DoHome();
    void DoBackupWhole();
    void DoConfigEdit();
    void DoConfigDone();
    void DoTableList();
    void DoStartBackup();
    void DoBackupProgress();
    void DoBackupResult();
    void DoRestoreOption();
    void DoRestoreProgress();
    void DoRestoreResult();

    // Makes the page of AField on first use: owned by the wizard host, filling it, hidden, with
    // OnBack pointed here when the page has one.
    template <class TPage> TPage *MakePage(TPage *&AField);
    // What a page is handed when it is made: the settings, the worker or the engines it works with.
    void HandOver(QWidget *) {}
    void HandOver(TfrBackupWhole *APage);
    void HandOver(TfrmBackupResult *APage);
    void HandOver(TfrmRestoreOption *APage);

    // Each page once made lives as long as the window.
    TfrBackupWhole *FBackupWhole = nullptr;
    TfrmBackupResult *FResult = nullptr;
    TfrmRestoreOption *FRestoreOption = nullptr;
    TfrmTableList *FTableListFrame = nullptr;
    TfrmStartBackup *FStartBackup = nullptr;
    TfrmProgress *FProgress = nullptr;

    bool FRestoreMode = false;
    TRunner *FRunner = nullptr;
    QTimer *FDetailTimer = nullptr;
    TRunDetail FShownDetail;
    // The window was closed during a run; it closes once the engine has returned.
    bool FCloseAfterRun = false;
    bool FAskingToClose = false;
};

// The file version compiled into the program, "0.0.0.0" when there is none.
QString GetAppVersion();
