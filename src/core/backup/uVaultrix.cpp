#include "uVaultrix.h"

#include "uBackupLanes.h"
#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uReport.h"
#include "uRowText.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <exception>

namespace {
const QString DDLSuffix = QStringLiteral(" in procedure MakeBackup during Export DDL to File");
const QString BackupSuffix = QStringLiteral(" in procedure CreateBackup()");

// SET NAMES first: a client that reads the file in its own default character set (the stock
// client's is utf8mb3) would turn 4-byte characters into "?". TIMESTAMP values are written in UTC.
constexpr char Header[] = "SET NAMES utf8mb4;\r\nSET FOREIGN_KEY_CHECKS=0;\r\n";
// Every table weighs at least this much in the progress, for its definition and its round trips.
constexpr qint64 TableBaseWeight = 16384;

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

TVaultrix *GetVaultrix()
{
    // Lives until the process ends, like the other engines.
    static TVaultrix *vaultrix = new TVaultrix(GetConnectionWorker());
    return vaultrix;
}
