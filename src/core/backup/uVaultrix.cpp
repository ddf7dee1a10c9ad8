#include "uVaultrix.h"

#include "uBackupLanes.h"
#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uReport.h"
#include "uRowText.h"
#include "uScriptCheck.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <exception>
#include <sys/stat.h>

namespace {
const QString DDLSuffix = QStringLiteral(" in procedure MakeBackup during Export DDL to File");
const QString BackupSuffix = QStringLiteral(" in procedure CreateBackup()");

// SET NAMES first: a client that reads the file in its own default character set (the stock
// client's is utf8mb3) would turn 4-byte characters into "?". TIMESTAMP values are written in UTC.
constexpr char Header[] = "SET NAMES utf8mb4;\r\nSET FOREIGN_KEY_CHECKS=0;\r\n";
// Every table weighs at least this much in the progress, for its definition and its round trips.
constexpr qint64 TableBaseWeight = 16384;

// The path before its last delimiter; the root keeps its delimiter.
QString FolderOf(const QString &APath)
{
    const qsizetype delimiter = APath.lastIndexOf(QLatin1Char('/'));
    if (delimiter < 0)
        return QString();
    return delimiter == 0 ? QStringLiteral("/") : APath.left(delimiter);
}

bool IsRegularOrMissing(const QString &AFileName)
{
    struct stat status;
    return ::stat(QFile::encodeName(AFileName).constData(), &status) != 0 || S_ISREG(status.st_mode);
}
} // namespace

bool TVaultrix::CreateBackup(const QString &AFileName, const QStringList &ATableList)
{
    FWasError = false;
    FErrorList.clear();
    FNoteList.clear();
    FFileName = AbsoluteName(AFileName);
    FTableList = ATableList;
    FCompleteSize = 0;
    FBodyHash.Reset();
    FCompleteHash.Reset();
    // The name is taken as written: blanks around it are refused, never trimmed away unseen.
    if (const QString fault = FileNameEdgeFault(AFileName); !fault.isEmpty()) {
        AddErrorMsg(QStringLiteral("The backup was not started: ") + fault);
        return false;
    }
    if (!IsUsableTarget() || !OpenStaging())
        return false;
    bool result = false;
    try {
        result = MakeBackup();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + BackupSuffix);
    }
    // A run that stopped for a cancel or an error, even in its last step, keeps the target as it was.
    bool complete = result && !FWasError;
    try {
        if (complete)
            FWriter.Finish();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + BackupSuffix);
        complete = false;
    }
    const bool saved = complete && SaveFile();
    if (saved) {
        // A stop asked for after the last step came too late to leave anything out: say what is on disk.
        if (FWasCanceled) {
            FWasCanceled = false;
            FNoteList << LateStopNote(false, FFileName);
        } else if (FVerifyWritten) {
            CheckSavedFile();
        }
    } else if (!complete) {
        SaveIncomplete();
    }
    FWriter.Discard();
    // An error in the last table is still an error: only a backup in place that passed counts.
    return saved && !FWasError;
}

TRunReport TVaultrix::Report() const
{
    return BackupReport(FWasCanceled, FWasError, FErrorList, FFileName, FTableList.size(), FRoutineCount, FNoteList);
}

void TVaultrix::CheckSavedFile()
{
    FDetail.Phase = QStringLiteral("Verifying the backup\u2026");
    FDetail.Table.clear();
    const TScriptCheck check = CheckScriptFile(FFileName, &FWasCanceled, [this](double AFraction) {
        if (!FOnDetail)
            return;
        FDetail.Fraction = AFraction;
        FOnDetail(FDetail);
    });
    FDetail.Phase.clear();
    if (check.State == TScriptState::Complete) {
        FNoteList << QStringLiteral("Verified: %1 tables, %2 rows.")
                         .arg(GroupedNumber(check.Manifest.Tables.size()), GroupedNumber(check.Rows));
    } else if (check.State == TScriptState::Cancelled) {
        // The file is whole as far as the backup knows; only its check was stopped.
        FWasCanceled = false;
        FNoteList << QStringLiteral("Not verified: the check of the written file was stopped.");
    } else {
        AddErrorMsg(QStringLiteral("The backup was written to [") + FFileName +
                    QStringLiteral("] but did not pass its check: ") + check.Fault +
                    QStringLiteral(". Check the disk and run the backup again."));
    }
}

QString TVaultrix::AbsoluteName(const QString &AFileName)
{
    return AFileName.isEmpty() ? AFileName : QDir::current().absoluteFilePath(AFileName);
}

bool TVaultrix::IsUsableTarget()
{
    // A name that ends in a delimiter names a folder: nothing is made for it, not even the folder.
    if (FFileName.endsWith(QLatin1Char('/'))) {
        AddErrorMsg(QStringLiteral("The backup was not started: [%1] ends in \"/\" and so names a folder, not a "
                                   "file. Choose a file name for the backup.")
                        .arg(FFileName));
        return false;
    }
    if (IsRegularOrMissing(FFileName))
        return true;
    AddErrorMsg(QStringLiteral("The backup was not started: [%1] is not a regular file but a folder, a device, a FIFO "
                               "or a socket. Choose a file name for the backup.")
                    .arg(FFileName));
    return false;
}

// The staging file goes beside the target; a folder that cannot take it gets the question of a
// failed write before any table is read.
bool TVaultrix::OpenStaging()
{
    return InTargetFolder([this](const QString &) {
        if (!IsRegularOrMissing(FFileName))
            throw std::runtime_error("The name belongs to something that is not a regular file.");
        // A name ending in .gz or .zst asks for a compressed script. The staging file goes beside
        // the file the name stands for, which a symbolic link may put in another folder.
        FWriter.Open(FolderOf(TargetFileOf(FFileName)), CompressionForName(FFileName));
    });
}

// What finished of a failed or cancelled run, under a name that cannot pass for a backup.
void TVaultrix::SaveIncomplete()
{
    if (FWriter.StagingName().isEmpty())
        return;
    const QString reason = FWasError ? FErrorList.value(0).simplified() : QStringLiteral("the backup was cancelled");
    const QString name = FFileName + QStringLiteral(".incomplete");
    try {
        CutToComplete();
        const QByteArray tail = IncompleteTail(reason, MissingParts());
        AppendScript(tail.constData(), tail.size());
        FWriter.Finish();
        FWriter.MoveTo(name);
    } catch (const std::exception &error) {
        AddErrorMsg(QStringLiteral("The tables that were finished could not be kept in [%1] either: %2")
                        .arg(name, ErrorMessage(error)));
        return;
    }
    // A note, not an error: a cancelled run stays a cancelled run.
    FErrorList.append(IncompleteNote(name, FFileName));
}

bool TVaultrix::MakeBackup()
{
    FWasCanceled = false;
    FWasError = false;
    FRoutineCount = FIncludeRoutines ? 0 : -1;
    FManifest = TManifest();
    FWritten.clear();
    FRoutinesWritten = false;
    const int count = static_cast<int>(FTableList.size()) + (FIncludeRoutines ? 1 : 0);
    if (FOnStartProgress)
        FOnStartProgress(count);
    TMySqlQuery &query = *FWorker->Query();
    bool done = false;
    // A failed write ends the run, but only after the snapshot below is given back.
    std::exception_ptr writeError;
    try {
        if (!FWriter.IsOpen())
            throw std::runtime_error("The backup has no file to write to: run it through CreateBackup.");
        done = ExportTables(query);
    } catch (const EScriptWriteError &) {
        writeError = std::current_exception();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + DDLSuffix);
    }
    query.Close();
    try {
        // Later work on this connection must not see the backup's snapshot.
        if (FWorker->Connection()->Connected())
            FWorker->Connection()->Execute(QByteArrayLiteral("COMMIT"));
    } catch (const std::exception &) {
        // The connection broke; the export already recorded why.
    }
    if (writeError)
        std::rethrow_exception(writeError);
    if (done && FOnFinishProgress)
        FOnFinishProgress(count);
    return done;
}

bool TVaultrix::ExportTables(TMySqlQuery &AQuery)
{
    FWorker->GetConnectionParameters();
    FWorker->Connection()->Execute(BackupSessionSetup);
    AppendScript(Header, sizeof Header - 1);
    AppendScript(ScriptSqlMode, sizeof ScriptSqlMode - 1);
    AppendScript(ScriptTimeZone, sizeof ScriptTimeZone - 1);
    AppendScript("\r\n\r\n", 4);
    MarkComplete();
    FDatabase = ColumnOf(AQuery, QStringLiteral("SELECT DATABASE()")).value(0);

    // A table may take its default from a sequence and a view needs its tables and the functions it
    // calls, so sequences come first, then the tables, the routines and events, and the views last.
    const QHash<QString, QString> kinds = TableKinds(AQuery);
    QStringList sequences;
    QStringList tables;
    QStringList views;
    for (const QString &name : std::as_const(FTableList)) {
        const QString kind = kinds.value(name);
        (kind == QLatin1String("VIEW") ? views : kind == QLatin1String("SEQUENCE") ? sequences : tables).append(name);
    }
    std::unique_ptr<TBackupLanes> lanes = StartSnapshot(tables);
    // Whatever ends the run, the connections stop reading; one cut for a server that did not answer is
    // the worker's to know.
    const auto stopLanes = [&] {
        if (lanes && lanes->Stop())
            FWorker->MarkConnectionCut();
        lanes.reset();
    };
    const auto stopLanesAtEnd = qScopeGuard(stopLanes);
    const TBackupCatalogue catalogue = ReadCatalogue(AQuery, tables.size() > 1);
    LoadEstimates(AQuery);

    int step = 0;
    for (const QString &name : std::as_const(sequences)) {
        if (!NextStep(++step))
            return false;
        if (ExportStep([&]() { ExportSequence(AQuery, name); }))
            FWritten.insert(name);
        FDoneWeight += WeightOf(name);
    }
    if (!ExportTableSteps(tables, catalogue, lanes.get(), step))
        return false;
    stopLanes();
    if (FIncludeRoutines) {
        if (!NextStep(++step))
            return false;
        FRoutinesWritten = ExportStep([&]() { ExportRoutines(AQuery); });
    }
    if (!ExportViewSteps(AQuery, views, step))
        return false;
    // A cancel in the last step cut that step out: the script lacks it like any other.
    if (FWasCanceled)
        return false;
    // The manifest vouches for a whole backup only.
    if (!FWasError)
        AppendManifest();
    return true;
}

std::unique_ptr<TBackupLanes> TVaultrix::StartSnapshot(const QStringList &ATables)
{
    TMySqlConnection *connection = FWorker->Connection();
    if (ATables.size() < 2 || FReadConnections < 2) {
        connection->Execute(BackupSnapshotStart);
        return nullptr;
    }
    // Two connections read the tables when the login can start them on one snapshot.
    auto lanes = std::make_unique<TBackupLanes>(connection, FWorker->RunConnectOptions(),
                                                [this] { return FWasCanceled.load(); });
    QString why;
    if (lanes->StartSnapshot(ATables, why))
        return lanes;
    FNoteList << QStringLiteral("Read on one connection: ") + why;
    return nullptr;
}

TBackupCatalogue TVaultrix::ReadCatalogue(TMySqlQuery &AQuery, bool AAllColumns)
{
    TBackupCatalogue catalogue;
    // Triggers of one timing and event fire in ACTION_ORDER; creating them in that order keeps it.
    AQuery.Open(QStringLiteral("SELECT EVENT_OBJECT_TABLE, TRIGGER_NAME FROM information_schema.TRIGGERS "
                               "WHERE TRIGGER_SCHEMA = DATABASE() ORDER BY ACTION_ORDER, TRIGGER_NAME"));
    for (; !AQuery.Eof(); AQuery.Next())
        catalogue.Triggers[AQuery.AsString(0)].append(AQuery.AsString(1));
    AQuery.Close();
    // One query for all tables' columns rather than one a table: on many small tables those cost more
    // than their rows.
    if (AAllColumns)
        catalogue.Columns = InsertableColumnsOfDatabase(AQuery);
    return catalogue;
}

bool TVaultrix::ExportTableSteps(const QStringList &ATables, const TBackupCatalogue &ACatalogue, TBackupLanes *ALanes,
                                 int &AStep)
{
    const TBackupLanes::TWrite write = [this](const char *AData, qsizetype ASize, qint64 ARows) {
        AppendScript(AData, ASize);
        if (ARows > 0) {
            FDetail.Rows += ARows;
            FDetail.TotalRows += ARows;
            ReportDetail();
        }
    };
    TTableReader reader(
        FWorker->Connection(), FDatabase, [this] { return FWasCanceled.load(); },
        [&write](TSqlTextBuffer &AText, qint64 ARows) {
            write(AText.Data(), AText.Size(), ARows);
            AText.Clear();
        });
    // The sequences were read on the first connection before it reads tables beside the second.
    if (ALanes)
        ALanes->Run(ATables, ACatalogue, FDatabase);
    for (int i = 0; i < ATables.size(); ++i) {
        const QString &name = ATables.at(i);
        if (!NextStep(++AStep))
            return false;
        BeginTableDetail(name);
        if (ExportStep([&]() { TakeRead(name, ALanes ? ALanes->Take(i, write) : reader.Read(name, ACatalogue)); }))
            FWritten.insert(name);
        FDoneWeight += WeightOf(name);
        // A cancel seen inside the table ends the run before the next table is announced.
        if (FWasCanceled)
            return false;
    }
    return true;
}

bool TVaultrix::ExportViewSteps(TMySqlQuery &AQuery, const QStringList &AViews, int &AStep)
{
    for (const QString &name : AViews) {
        if (!NextStep(++AStep))
            return false;
        if (ExportStep([&]() {
                // Stand-ins with the views' columns let every view be created whatever views it reads.
                if (name == AViews.first())
                    ExportStandIns(AQuery, AViews);
                ExportView(name);
            }))
            FWritten.insert(name);
        FDoneWeight += WeightOf(name);
    }
    return true;
}

void TVaultrix::AppendManifest()
{
    const QByteArray head = ManifestHead(FManifest);
    AppendScript(head.constData(), head.size());
    const QByteArray seal = ManifestSeal(FWriter.Size(), FBodyHash.DigestHex());
    AppendScript(seal.constData(), seal.size());
}

TMissingParts TVaultrix::MissingParts() const
{
    TMissingParts missing;
    for (const QString &name : FTableList)
        if (!FWritten.contains(name))
            missing.Tables.append(name);
    missing.Routines = FIncludeRoutines && !FRoutinesWritten;
    return missing;
}

void TVaultrix::MarkComplete()
{
    FCompleteSize = FWriter.Mark();
    FCompleteHash = FBodyHash;
}

void TVaultrix::CutToComplete()
{
    FWriter.Truncate(FCompleteSize);
    FBodyHash = FCompleteHash;
}

QString TVaultrix::Portable(const QString &ADefinition) const
{
    return WithoutDatabaseQualifier(ADefinition, FDatabase);
}

void TVaultrix::LoadEstimates(TMySqlQuery &AQuery)
{
    FEstimates.clear();
    FTotalWeight = 0;
    FDoneWeight = 0;
    FDetail = TRunDetail();
    AQuery.Open(QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS, DATA_LENGTH FROM information_schema.TABLES "
                               "WHERE TABLE_SCHEMA = DATABASE()"));
    for (; !AQuery.Eof(); AQuery.Next()) {
        TEstimate estimate;
        estimate.Rows = AQuery.IsNull(1) ? -1 : AQuery.AsString(1).toLongLong();
        estimate.Weight = TableBaseWeight + AQuery.AsString(2).toLongLong();
        FEstimates.insert(AQuery.AsString(0), estimate);
    }
    AQuery.Close();
    for (const QString &name : std::as_const(FTableList))
        FTotalWeight += WeightOf(name);
}

qint64 TVaultrix::WeightOf(const QString &ATableName) const
{
    return FEstimates.value(ATableName, TEstimate{-1, TableBaseWeight}).Weight;
}

void TVaultrix::BeginTableDetail(const QString &ATableName)
{
    FDetail.Table = ATableName;
    FDetail.Rows = 0;
    FDetail.EstimatedRows = FEstimates.value(ATableName).Rows;
    ReportDetail();
}

void TVaultrix::ReportDetail()
{
    if (!FOnDetail)
        return;
    FDetail.Bytes = FWriter.Size();
    double share = 0;
    // The estimate may be short of the real count; the table's share never passes its weight.
    if (FDetail.EstimatedRows > 0)
        share = qMin(0.99, double(FDetail.Rows) / double(FDetail.EstimatedRows));
    const double done = double(FDoneWeight) + share * double(WeightOf(FDetail.Table));
    FDetail.Fraction = FTotalWeight > 0 ? qBound(0.0, done / double(FTotalWeight), 1.0) : 0.0;
    FOnDetail(FDetail);
}

bool TVaultrix::ExportStep(const std::function<void()> &AExport)
{
    const qsizetype errors = FErrorList.size();
    const qsizetype tables = FManifest.Tables.size();
    const TManifestObjects objects = FManifest.Objects;
    AExport();
    // A step that failed or was cancelled half-way leaves nothing of itself in the script.
    // cppcheck-suppress knownConditionTrueFalse ; the step adds its errors to the list
    if (FErrorList.size() == errors && !FWasCanceled) {
        MarkComplete();
        return true;
    }
    CutToComplete();
    FManifest.Tables.resize(tables);
    FManifest.Objects = objects;
    return false;
}

bool TVaultrix::NextStep(int AStep)
{
    // A cancel seen before the step ends the run; one raised while the step is announced lands in
    // the step, which then leaves nothing of itself.
    if (FWasCanceled)
        return false;
    if (FOnProgress)
        FOnProgress(AStep);
    return true;
}

QHash<QString, QString> TVaultrix::TableKinds(TMySqlQuery &AQuery)
{
    QHash<QString, QString> kinds;
    AQuery.Open(QStringLiteral("SHOW FULL TABLES"));
    for (; !AQuery.Eof(); AQuery.Next())
        kinds.insert(AQuery.AsString(0), AQuery.AsString(1));
    AQuery.Close();
    return kinds;
}

void TVaultrix::TakeRead(const QString &ATableName, TTableRead &&ARead)
{
    if (ARead.Fatal)
        std::rethrow_exception(ARead.Fatal);
    for (const QString &error : std::as_const(ARead.Errors))
        AddErrorMsg(error);
    FManifest.Tables.append(TManifestTable{ATableName, ARead.Rows, ARead.Hash});
    FManifest.Objects.Triggers += ARead.Triggers;
}

void TVaultrix::ExportSequence(TMySqlQuery &AQuery, const QString &ASequenceName)
{
    // SHOW CREATE TABLE would give the sequence's table form, which needs its row inserted.
    const QString quoted = QuoteIdentifier(ASequenceName);
    const QStringList definition = ColumnOf(AQuery, QStringLiteral("SHOW CREATE SEQUENCE %1").arg(quoted), 1);
    // The position after the cache: the source may have handed out every value below it.
    const QStringList next = ColumnOf(AQuery, QStringLiteral("SELECT next_not_cached_value FROM %1").arg(quoted));
    if (definition.size() != 1 || next.size() != 1)
        throw std::runtime_error("The definition or the state of a sequence could not be read.");
    // DROP TABLE takes a sequence too, and a table of that name as well.
    AppendEntry(QStringLiteral("DROP TABLE IF EXISTS %1;\r\n").arg(quoted));
    AppendEntry(Portable(definition.first()) +
                QStringLiteral(";\r\nDO SETVAL(%1, %2, 0);\r\n").arg(quoted, next.first()));
    ++FManifest.Objects.Sequences;
}

void TVaultrix::ExportStandIns(TMySqlQuery &AQuery, const QStringList &AViews)
{
    for (const QString &name : AViews) {
        const QString quoted = QuoteIdentifier(name);
        QStringList columns;
        try {
            columns = ColumnOf(AQuery, QStringLiteral("SHOW COLUMNS FROM %1").arg(quoted));
        } catch (const EDatabaseError &) {
            // A view over a table that is gone has no columns to show; its definition is still
            // written, as the server keeps it.
            AQuery.Close();
            continue;
        }
        for (QString &column : columns)
            column = QStringLiteral("1 AS ") + QuoteIdentifier(column);
        // MariaDB's DROP TABLE leaves a view of that name in place.
        AppendEntry(QStringLiteral("DROP TABLE IF EXISTS %1;\r\nDROP VIEW IF EXISTS %1;\r\n").arg(quoted));
        AppendEntry(QStringLiteral("CREATE VIEW %1 AS SELECT %2;\r\n").arg(quoted, columns.join(QLatin1String(", "))));
    }
}

void TVaultrix::ExportView(const QString &AViewName)
{
    const QString definition = Portable(GetCreateTableSQL(AViewName));
    AppendEntry(QStringLiteral("DROP VIEW IF EXISTS %1;\r\n").arg(QuoteIdentifier(AViewName)));
    AppendEntry(definition + QStringLiteral(";\r\n"));
    ++FManifest.Objects.Views;
}

void TVaultrix::ExportRoutines(TMySqlQuery &AQuery)
{
    // PACKAGE and PACKAGE BODY (Oracle mode) are left out: they need that mode to be read back.
    QStringList objects = ColumnOf(
        AQuery, QStringLiteral("SELECT CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME) FROM information_schema.ROUTINES "
                               "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_TYPE IN ('FUNCTION', 'PROCEDURE') "
                               "ORDER BY ROUTINE_TYPE, ROUTINE_NAME"));
    for (const QString &event : ColumnOf(AQuery, QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS "
                                                                "WHERE EVENT_SCHEMA = DATABASE() ORDER BY EVENT_NAME")))
        objects << QStringLiteral("EVENT ") + event;
    for (const QString &object : std::as_const(objects)) {
        const QString type = object.section(QLatin1Char(' '), 0, 0);
        const QString quoted = QuoteIdentifier(object.section(QLatin1Char(' '), 1));
        AQuery.Open(QStringLiteral("SHOW CREATE %1 %2").arg(type, quoted));
        const QString mode = AQuery.AsString(AQuery.FindField(QStringLiteral("sql_mode")));
        const int zone = AQuery.FindField(QStringLiteral("time_zone"));
        const QString timeZone = zone < 0 ? QString() : AQuery.AsString(zone);
        const int column = AQuery.FindField(QStringLiteral("Create ") + type.left(1) + type.mid(1).toLower());
        const bool hidden = column < 0 || AQuery.IsNull(column);
        const QString definition = hidden ? QString() : AQuery.AsString(column);
        AQuery.Close();
        if (hidden)
            throw std::runtime_error(
                QStringLiteral("The definition of %1 %2 cannot be read: the backup login needs "
                               "the right to see it (SHOW CREATE ROUTINE or SELECT on mysql.proc).")
                    .arg(type.toLower(), quoted)
                    .toStdString());
        AppendEntry(QStringLiteral("DROP %1 IF EXISTS %2;").arg(type, quoted));
        AppendEntry(DelimitedText(mode, timeZone, definition));
        ++FRoutineCount;
        ++(type == QLatin1String("EVENT") ? FManifest.Objects.Events : FManifest.Objects.Routines);
    }
}

QStringList TVaultrix::ColumnOf(TMySqlQuery &AQuery, const QString &ASQL, int AColumn)
{
    QStringList values;
    AQuery.Open(ASQL);
    for (; !AQuery.Eof(); AQuery.Next())
        values << AQuery.AsString(AColumn);
    AQuery.Close();
    return values;
}

QString TVaultrix::GetCreateTableSQL(const QString &ATableName)
{
    return CreateStatementOf(*FWorker->Query(), ATableName);
}

void TVaultrix::AppendScript(const char *AData, qsizetype ASize)
{
    // An empty script stays an empty file; anything else starts with the byte-order mark.
    if (FWriter.Size() == 0) {
        FWriter.Append(Utf8Bom, 3);
        FBodyHash.Update(Utf8Bom, 3);
    }
    FWriter.Append(AData, ASize);
    FBodyHash.Update(AData, ASize);
}

void TVaultrix::AppendEntry(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8() + QByteArrayLiteral("\r\n");
    AppendScript(bytes.constData(), bytes.size());
}

bool TVaultrix::SaveFile()
{
    return InTargetFolder([this](const QString &) {
        try {
            FWriter.ReplaceTarget(FFileName);
        } catch (const EScriptSyncError &error) {
            // In place all the same: another name would not help.
            AddErrorMsg(ErrorMessage(error));
        }
        FLastSavedFileName = FFileName;
    });
}

bool TVaultrix::InTargetFolder(const std::function<void(const QString &AFolder)> &AStep)
{
    for (;;) {
        QString error;
        const QString folder = FolderOf(FFileName);
        const QString fault = FileNameEdgeFault(FFileName);
        if (!fault.isEmpty()) {
            error = fault.left(1).toUpper() + fault.mid(1);
        } else if (folder.isEmpty() || !QDir().mkpath(folder)) {
            error = QStringLiteral("Unable to create directory");
        } else {
            try {
                AStep(folder);
                return true;
            } catch (const std::exception &exception) {
                error = ErrorMessage(exception);
            }
        }
        if (!AskForAnotherFileName(error)) {
            AddErrorMsg(QStringLiteral("The backup was not saved to a file."));
            return false;
        }
    }
}

bool TVaultrix::AskForAnotherFileName(const QString &AError)
{
    if (!FOnConfirm || !FOnConfirm(AError, FFileName))
        return false;
    QString fileName = FFileName;
    if (!FOnSelectSaveFileName || !FOnSelectSaveFileName(fileName))
        return false;
    FFileName = AbsoluteName(fileName);
    return true;
}

void TVaultrix::AddErrorMsg(const QString &AMessage)
{
    FWasError = true;
    FErrorList.append(AMessage);
}

void TVaultrix::OnCancelBackup(QObject *Sender)
{
    Q_UNUSED(Sender);
    FWasCanceled = true;
}

QString AnotherFileNameQuestion(const QString &AReason, const QString &AFileName)
{
    return QStringLiteral("Can't create file [") + AFileName + QStringLiteral("]\r\n\r\nError: \r\n\r\n") + AReason +
           QStringLiteral("\r\n\r\nDo you want to specify a different filename for saving?");
}

TVaultrix *GetVaultrix()
{
    // Lives until the process ends, like the other engines.
    static TVaultrix *vaultrix = new TVaultrix(GetConnectionWorker());
    return vaultrix;
}
