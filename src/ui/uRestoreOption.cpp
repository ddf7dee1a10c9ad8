/*
 * Lets the user choose a dump file and a target database, then starts a restore by storing
 * FRequest and raising RESTOREPROGRESS through FOnBack. A TFileCheck reads the chosen file while
 * the page is up, and its progress and verdict show under the path. The file is checked after a
 * typing pause, after browsing, on each non-spontaneous show, and again on Start. On Start the
 * page asks about an incomplete or damaged file. With a connected worker it also counts what the
 * target holds and previews a small script, and it asks a last question with No as the default.
 * SetSources and ShowTarget supply the settings, the worker and the profile.
 */
#include "uRestoreOption.h"

#include "uAppSettings.h"
#include "uConfigListView.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uFileCheck.h"
#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uRestorer.h"
#include "uShellUtils.h"
#include "uUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
// Read in a few hundredths of a second.
constexpr qint64 SmallFileBytes = qint64(8) * 1024 * 1024;
} // namespace

TfrmRestoreOption::TfrmRestoreOption(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmRestoreOption"));
    QBoxLayout *page = MakePageLayout(this);

    BuildFileRows(page);
    BuildTargetRows(page);
    page->addStretch(1);

    btnBack = MakeBackButton(this);
    btnRestore = MakeButton(this, QStringLiteral("btnRestore"), QStringLiteral("Start restore"),
                            QStringLiteral("btnBackStyle1"), 100, ButtonHeight);
    // Both buttons move into the right-aligned bottom row, Back on the left.
    page->addWidget(MakeButtonRow(this, {btnBack, btnRestore}));

    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(this); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(this); });
    // Enter presses Start restore when the focus is in a text box or on the check box. Escape goes
    // back as Back does. Each show focuses the path box.
    new TPageKeys(
        this, btnRestore, [this]() -> QWidget * { return FceFileRestoreName; }, [this] { btnBackClick(this); });
}

void TfrmRestoreOption::BuildFileRows(QBoxLayout *APage)
{
    // The row's parts are kept in fields; only the row itself goes into the page layout.
    const TFileRow fileRow = MakeFileRow(this, QStringLiteral("ceFileRestoreName"), QStringLiteral("btnBrowse"));
    lblSelectFile = fileRow.Label;
    FceFileRestoreName = fileRow.Edit;
    btnBrowse = fileRow.Browse;
    APage->addWidget(fileRow.Row);

    // What the file says of itself, under its name: whole, incomplete, damaged or from elsewhere.
    FlblFileState = MakeLabel(this, QStringLiteral("lblFileState"), QString());
    FlblFileState->setWordWrap(true);
    // The state text wraps within the row's free width and can be selected with the mouse.
    FlblFileState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(87, 0, 10, 4);
    stateRow->addWidget(FlblFileState, 1);
    APage->addLayout(stateRow);
    FFileCheck = new TFileCheck(this);
    // Both progress and the end of a check redraw the state line, so it shows a percentage while
    // reading and the verdict afterwards.
    connect(FFileCheck, &TFileCheck::Progressed, this, [this] { ShowFileState(); });
    connect(FFileCheck, &TFileCheck::Finished, this, [this] { ShowFileState(); });
    // A path typed key by key is checked once the typing pauses.
    FCheckDelay = new QTimer(this);
    FCheckDelay->setSingleShot(true);
    FCheckDelay->setInterval(400);
    connect(FCheckDelay, &QTimer::timeout, this, [this] { CheckFile(); });
    // Each keystroke restarts the 400 ms single-shot timer. Typing "dump.sql" at a steady pace
    // starts one check, 400 ms after the last key, not eight.
    connect(FceFileRestoreName, &QLineEdit::textChanged, this, [this] { FCheckDelay->start(); });
}

void TfrmRestoreOption::BuildTargetRows(QBoxLayout *APage)
{
    // Where the script goes: the profile's server, and a database that may be another one there.
    lblServer = MakeLabel(this, QStringLiteral("lblServer"), QString());
    auto *serverRow = new QHBoxLayout;
    serverRow->setContentsMargins(20, 0, 0, 0);
    serverRow->addWidget(lblServer);
    APage->addLayout(serverRow);
    QLabel *lblDatabase = MakeLabel(this, QStringLiteral("lblDatabase"), QStringLiteral("Database"));
    lblDatabase->setFixedSize(LabelColumnWidth, ButtonHeight);
    FedDatabase = new QLineEdit(this);
    FedDatabase->setObjectName(QStringLiteral("edDatabase"));
    FedDatabase->setFixedHeight(EditHeight);
    auto *databaseRow = new QHBoxLayout;
    databaseRow->setContentsMargins(20, 0, 10, 0);
    databaseRow->addWidget(lblDatabase);
    databaseRow->addWidget(FedDatabase, 1);
    APage->addLayout(databaseRow);

    // showEvent unchecks this box, so a forced clear has to be chosen anew on each visit.
    cbForseClearDB = new QCheckBox(QStringLiteral("Force clear database before executing"), this);
    cbForseClearDB->setObjectName(QStringLiteral("cbForseClearDB"));
    cbForseClearDB->setFixedSize(280, 30);
    auto *optionRow = new QHBoxLayout;
    optionRow->setContentsMargins(20, 0, 0, 0);
    optionRow->addWidget(cbForseClearDB);
    optionRow->addStretch(1);
    APage->addLayout(optionRow);

    // A dump from another server names accounts this one may not have or let the login act for.
    QLabel *lblDefiner = MakeLabel(this, QStringLiteral("lblDefiner"), QStringLiteral("DEFINER"));
    lblDefiner->setFixedSize(LabelColumnWidth, ButtonHeight);
    FcbDefiner = new QComboBox(this);
    FcbDefiner->setObjectName(QStringLiteral("cbDefiner"));
    // Each item carries its TDefinerPolicy as int data, which Definer reads back, so the item
    // order does not matter to it. Keep is current after construction.
    FcbDefiner->addItem(QStringLiteral("Keep the accounts the script names"), int(TDefinerPolicy::Keep));
    FcbDefiner->addItem(QStringLiteral("Make the restoring login the definer"), int(TDefinerPolicy::Login));
    FcbDefiner->addItem(QStringLiteral("Leave DEFINER out (the server takes the login)"), int(TDefinerPolicy::None));
    auto *definerRow = new QHBoxLayout;
    definerRow->setContentsMargins(20, 0, 10, 0);
    definerRow->addWidget(lblDefiner);
    definerRow->addWidget(FcbDefiner, 1);
    APage->addLayout(definerRow);
}

void TfrmRestoreOption::btnBrowseClick(QObject *)
{
    // From the folder of the path in the box, else from the remembered restore folder, else from
    // where backups go by default.
    QString fileName = TrimSpaceAndControl(FceFileRestoreName->text());
    // A path whose folder no longer exists also falls back. The appended '/' makes the proposed
    // name a folder rather than a file.
    if (fileName.isEmpty() || !QFileInfo(fileName).absoluteDir().exists())
        fileName = (FSettings && QFileInfo(FSettings->LastRestoreFolder()).isDir()
                        ? FSettings->LastRestoreFolder()
                        : QFileInfo(GetDefaultBackupFileName()).absolutePath()) +
                   QLatin1Char('/');
    // When this returns false, the box, the settings and the check are left as they were.
    if (!SelectOpenFileName(fileName, ScriptFileFilter()))
        return;
    // setText starts the delay timer through textChanged; CheckFile below stops it and checks at
    // once.
    FceFileRestoreName->setText(fileName);
    if (FSettings) {
        FSettings->SetLastRestoreFileName(fileName);
        // Only a file picked here is remembered, not one typed into the box.
        FSettings->SetLastRestoreFolder(QFileInfo(fileName).absolutePath());
    }
    CheckFile();
}

void TfrmRestoreOption::showEvent(QShowEvent *AEvent)
{
    // The file may have changed on disk since the page was last shown; clearing is asked for anew
    // on every visit, never carried over from the last restore.
    if (!AEvent->spontaneous()) {
        // Only a show raised by the application reruns the check and clears the box; a spontaneous
        // show from the window system does neither.
        FFileCheck->Stop();
        CheckFile();
        cbForseClearDB->setChecked(false);
    }
    QWidget::showEvent(AEvent);
}

void TfrmRestoreOption::CheckFile()
{
    FCheckDelay->stop();
    const QString fileName = TrimSpaceAndControl(FceFileRestoreName->text());
    // The same path is not checked again while its check runs, or after it ended in any state but
    // Cancelled. A cancelled check of the same path starts over.
    if (fileName == FFileCheck->FileName() &&
        (FFileCheck->Running() || FFileCheck->Result().State != TScriptState::Cancelled))
        return;
    // An empty path, or one that is not a regular file, stops any check and blanks the state line.
    // btnRestoreClick reports these cases with its own messages.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        FFileCheck->Stop();
        FlblFileState->clear();
        return;
    }
    FFileCheck->Start(fileName);
    // Shows the state at once, before the check's first signal arrives.
    ShowFileState();
}

void TfrmRestoreOption::ShowFileState()
{
    if (FFileCheck->Running()) {
        // The cast truncates: a fraction of 0.375 shows as 37 %.
        FlblFileState->setText(QStringLiteral("Checking the file… %1 %").arg(int(FFileCheck->Fraction() * 100)));
        return;
    }
    const QString text = DescribeScriptCheck(FFileCheck->Result());
    // Only the first character is upper-cased so the description reads as a sentence; an empty
    // text stays empty.
    FlblFileState->setText(text.left(1).toUpper() + text.mid(1));
}

QString TfrmRestoreOption::FileStateQuestion(const QString &AFileName) const
{
    // No question while the check belongs to another path or is still running. RestoreQuestion
    // then mentions the running check instead.
    if (FFileCheck->FileName() != AFileName || FFileCheck->Running())
        return QString();
    const TScriptCheck &check = FFileCheck->Result();
    if (check.State == TScriptState::Incomplete) {
        const QString missing = DescribeMissing(check.Missing);
        // The paragraph on what the file lacks is added only when DescribeMissing returns text.
        return QStringLiteral("[") + AFileName + QStringLiteral("] is an incomplete backup: it stopped because of: ") +
               check.IncompleteReason + (missing.isEmpty() ? QString() : QStringLiteral("\n\nIt lacks ") + missing) +
               QStringLiteral(".\n\nRestore what it holds anyway?");
    }
    if (check.State == TScriptState::Damaged)
        return QStringLiteral("[") + AFileName + QStringLiteral("] is damaged: ") + check.Fault +
               QStringLiteral(".\n\nRestore the statements it holds anyway?");
    // Any state other than Incomplete or Damaged asks nothing here.
    return QString();
}

void TfrmRestoreOption::btnRestoreClick(QObject *)
{
    const QString fileName = TrimSpaceAndControl(FceFileRestoreName->text());
    // Each failed input check shows its message and ends the click before any question is asked.
    if (fileName.isEmpty()) {
        ShowWarning(QStringLiteral("Please specify file name."));
        return;
    }
    if (!QFileInfo(fileName).isFile()) {
        // An existing path that is not a regular file, such as a folder, gets its own message; a
        // missing path is reported as not existing.
        ShowError(QFileInfo::exists(fileName) ? NotARegularFileMessage(fileName)
                                              : QStringLiteral("File [") + fileName + QStringLiteral("] not exists."));
        return;
    }
    const QString database = Database();
    if (database.isEmpty()) {
        ShowWarning(QStringLiteral("Please specify the database to restore into."));
        return;
    }
    // A file that is not whole is a question of its own, with No for Enter. A small file is read to
    // its end now; a large one may still be in its check.
    CheckFile();
    FFileCheck->FinishIfSmall(SmallFileBytes);
    // The state line is redrawn so it shows the same verdict the question below is built from.
    ShowFileState();
    const QString fileQuestion = FileStateQuestion(fileName);
    // An empty question skips ahead. No, the default answer, ends the click with nothing changed.
    if (!fileQuestion.isEmpty() && !AskConfirmation(fileQuestion, QMessageBox::No))
        return;
    // The counts come from the connection that the connection list made; without one the question
    // names only the target.
    TDatabaseObjects objects;
    // Exists starts true. Without a connection, the question then does not say the database will
    // be created, and FCreateDatabase stays false.
    objects.Exists = true;
    QString findings;
    // FWorker stays null until SetSources is called. The counts and the preview are made only over
    // an open connection.
    if (FWorker && FWorker->Connection()->Connected()) {
        try {
            objects = CountDatabaseObjects(*FWorker->Connection(), database);
        } catch (const std::exception &error) {
            ShowError(QStringLiteral("Cannot look at database [") + database + QStringLiteral("]: ") +
                      ErrorMessage(error));
            return;
        }
        // PreviewParagraph shows its own error; false ends the click.
        if (!PreviewParagraph(fileName, database, findings))
            return;
    }
    const QString question = RestoreQuestion(fileName, database, objects, findings);
    // Yes replaces tables and may drop everything: Enter declines.
    if (!AskConfirmation(question, QMessageBox::No))
        return;
    // A database the count found missing is created by the restore. The request takes the path,
    // the database, that flag, the check box and the DEFINER choice as they stand at this moment.
    FCreateDatabase = !objects.Exists;
    FRequest = {fileName, database, FCreateDatabase, ForceClear(), Definer()};
    // FRequest is filled before the event is raised.
    if (FOnBack)
        FOnBack(this, QStringLiteral("RESTOREPROGRESS"));
}

QString TfrmRestoreOption::RestoreQuestion(const QString &AFileName, const QString &ADatabase,
                                           const TDatabaseObjects &AObjects, const QString &AFindings) const
{
    // FServer is the name ShowTarget last took from the profile.
    QString question = QStringLiteral("Run [") + AFileName + QStringLiteral("] against database [") + ADatabase +
                       QStringLiteral("] on [") + FServer + QStringLiteral("]? Tables in the script are replaced.");
    // A database about to be created has nothing to drop, so the counts appear only for an
    // existing one with Force clear checked. For example, 12 tables, 3 views, 0 routines and 1
    // event give "First 12 tables, 3 views, 0 stored routines and 1 events…".
    if (!AObjects.Exists)
        question += QStringLiteral("\n\nThe database does not exist yet; it will be created.");
    else if (ForceClear())
        question += QStringLiteral("\n\nFirst %1 tables, %2 views, %3 stored routines and %4 events of the database "
                                   "will be dropped.")
                        .arg(AObjects.Tables)
                        .arg(AObjects.Views)
                        .arg(AObjects.Routines)
                        .arg(AObjects.Events);
    if (!AFindings.isEmpty())
        question += QStringLiteral("\n\n") + AFindings;
    // This is the case in which FileStateQuestion asked nothing, because the check had not
    // finished.
    if (FFileCheck->Running())
        question += QStringLiteral("\n\nThe file is still being checked; if it turns out to be incomplete or "
                                   "damaged, the restore says so at its end.");
    return question;
}

// Read on the window's thread, so only a file small enough to take a moment: a larger one is left
// to the restore's own report.
bool TfrmRestoreOption::PreviewParagraph(const QString &AFileName, const QString &ADatabase, QString &AParagraph)
{
    // SmallFileBytes is 8 MiB, so the text reads "larger than 8 MB". A file of exactly 8 MiB is
    // still previewed.
    if (QFileInfo(AFileName).size() > SmallFileBytes) {
        AParagraph = QStringLiteral("The script is larger than %1 MB, so it was not read ahead for what the restore "
                                    "would change; the result lists it.")
                         .arg(SmallFileBytes / (qint64(1024) * 1024));
        return true;
    }
    // An engine of its own on the worker's connection: the run's engine keeps its settings.
    TRestorer previewer(FWorker);
    // The previewer gets the same database and DEFINER policy that the request will carry.
    previewer.SetDatabase(ADatabase);
    previewer.SetDefinerPolicy(Definer());
    try {
        AParagraph = DescribePreview(previewer.Preview(AFileName));
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Cannot read [") + AFileName + QStringLiteral("] ahead of the restore: ") +
                  ErrorMessage(error));
        return false;
    }
    return true;
}

void TfrmRestoreOption::SetSources(TAppSettings *ASettings, TConnectionWorker *AWorker)
{
    FSettings = ASettings;
    FWorker = AWorker;
}

void TfrmRestoreOption::ShowTarget(const TConnectionInfoItem *AProfile)
{
    FServer = ProfileServer(AProfile);
    lblServer->setText(QStringLiteral("Server: ") + FServer);
    const TMySqlConnectOptions target = AProfile ? AProfile->ConnectOptions() : TMySqlConnectOptions();
    // The database box is reset to the profile's database only when the target options changed. A
    // name typed for the same profile survives repeated calls, and a null profile compares as
    // default options.
    if (target != FTarget)
        FedDatabase->setText(target.DBName);
    FTarget = target;
}

QString TfrmRestoreOption::Database() const
{
    // Trimmed of spaces and control characters, like the file path.
    return TrimSpaceAndControl(FedDatabase->text());
}

bool TfrmRestoreOption::ForceClear() const
{
    return cbForseClearDB->isChecked();
}

TDefinerPolicy TfrmRestoreOption::Definer() const
{
    // The policy is read from the current item's int data.
    return static_cast<TDefinerPolicy>(FcbDefiner->currentData().toInt());
}

void TfrmRestoreOption::btnBackClick(QObject *)
{
    // Back always raises BACKUPWHOLE.
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPWHOLE"));
}
