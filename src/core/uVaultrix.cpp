#include "uVaultrix.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uReport.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <exception>
#include <sys/stat.h>

namespace {
const QString DDLSuffix = QStringLiteral(" in procedure MakeBackup during Export DDL to File");
const QString DataSuffix = QStringLiteral(" in procedure MakeBackup during Export DBData to File");
const QString BackupSuffix = QStringLiteral(" in procedure CreateBackup()");

constexpr char Header[] = "SET FOREIGN_KEY_CHECKS=0;\r\nSET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\r\n\r\n";
constexpr int MaxStatementRows = 1024;
// The restore sends each statement as one text; past this many UTF-16 units a statement is closed.
constexpr qsizetype MaxStatementLength = 524288;
// A statement of huge rows may have grown the buffer; more than this is given back after it.
constexpr qsizetype StatementBufferKeep = 4 * 1024 * 1024;

// sql_mode '' keeps CHAR values unpadded and the definitions in backticks whatever the server's
// default; the snapshot gives one consistent picture of all InnoDB tables.
const QString SessionSetup = QStringLiteral("SET SESSION sql_mode = '', SESSION sql_quote_show_create = 1;"
                                            "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ;"
                                            "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");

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

struct TVaultrix::TColumn
{
    QString Name;
    TBinaryColumn Kind;
};

bool TVaultrix::CreateBackup(const QString &AFileName, const QStringList &ATableList)
{
    FWasError = false;
    FErrorList.clear();
    FFileName = AbsoluteName(TrimSpaceAndControl(AFileName));
    FTableList = ATableList;
    FCompleteSize = 0;
    if (!IsUsableTarget() || !OpenStaging())
        return false;
    bool result = false;
    try {
        result = MakeBackup();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + BackupSuffix);
    }
    // A cancel after the last table started came too late to leave anything out.
    bool complete = result && !FWasError;
    try {
        if (complete)
            FWriter.Finish();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + BackupSuffix);
        complete = false;
    }
    if (complete)
        SaveFile();
    else
        SaveIncomplete();
    FWriter.Discard();
    return result;
}

QString TVaultrix::AbsoluteName(const QString &AFileName)
{
    return AFileName.isEmpty() ? AFileName : QDir::current().absoluteFilePath(AFileName);
}

bool TVaultrix::IsUsableTarget()
{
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
    return InTargetFolder([this](const QString &AFolder) {
        if (!IsRegularOrMissing(FFileName))
            throw std::runtime_error("The name belongs to something that is not a regular file.");
        FWriter.Open(AFolder);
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
        FWriter.Truncate(FCompleteSize);
        AppendEntry(QStringLiteral("-- INCOMPLETE: this script holds only the tables that were finished; it stopped "
                                   "because of: ") +
                    reason);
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
    const int count = static_cast<int>(FTableList.size());
    if (FOnStartProgress)
        FOnStartProgress(count);
    TConnectionWorker *worker = GetConnectionWorker();
    TMySqlQuery &query = *worker->Query();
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
    FStatement.Clear();
    FStatement.Shrink(StatementBufferKeep);
    try {
        // Later work on this connection must not see the backup's snapshot.
        if (worker->Connection()->Connected())
            worker->Connection()->Execute(QByteArrayLiteral("COMMIT"));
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
    TConnectionWorker *worker = GetConnectionWorker();
    worker->GetConnectionParameters();
    worker->Connection()->Execute(SessionSetup);
    AppendScript(Header, sizeof Header - 1);
    AppendScript("\r\n", 2);
    FCompleteSize = FWriter.Size();

    // A view needs its tables, so views follow every base table of the list.
    const QSet<QString> views = ViewNames(AQuery);
    QStringList order;
    QStringList viewOrder;
    for (const QString &name : std::as_const(FTableList))
        (views.contains(name) ? viewOrder : order).append(name);
    const qsizetype baseCount = order.size();
    order += viewOrder;

    for (qsizetype t = 0; t < order.size(); ++t) {
        if (FOnProgress)
            FOnProgress(static_cast<int>(t + 1));
        if (FWasCanceled)
            return false;
        const qsizetype errors = FErrorList.size();
        ExportTable(AQuery, order.at(t), t >= baseCount);
        // A table that failed half-way leaves nothing of itself in the script.
        if (FErrorList.size() == errors)
            FCompleteSize = FWriter.Size();
        else
            FWriter.Truncate(FCompleteSize);
    }
    return true;
}

QSet<QString> TVaultrix::ViewNames(TMySqlQuery &AQuery)
{
    QSet<QString> views;
    AQuery.Open(QStringLiteral("SHOW FULL TABLES"));
    for (; !AQuery.Eof(); AQuery.Next())
        if (AQuery.AsString(1) == QLatin1String("VIEW"))
            views.insert(AQuery.AsString(0));
    AQuery.Close();
    return views;
}

void TVaultrix::ExportTable(TMySqlQuery &AQuery, const QString &ATableName, bool AIsView)
{
    const QString quoted = QuoteIdentifier(ATableName);
    QString drop = QStringLiteral("DROP TABLE IF EXISTS %1;\r\n").arg(quoted);
    // MariaDB's DROP TABLE leaves a view of that name in place.
    if (AIsView)
        drop += QStringLiteral("DROP VIEW IF EXISTS %1;\r\n").arg(quoted);
    // The DROP enters the script only with a definition to restore in its place.
    const QString definition = GetCreateTableSQL(ATableName);
    AppendEntry(drop);
    AppendEntry(definition + QStringLiteral(";\r\n"));
    // A view's rows live in its base tables; inserting them again would write them twice.
    if (!AIsView)
        ExportRows(AQuery, ATableName);
}

QString TVaultrix::GetCreateTableSQL(const QString &ATableName)
{
    TMySqlQuery &query = *GetConnectionWorker()->Query();
    query.Open(QStringLiteral("SHOW CREATE TABLE %1").arg(QuoteIdentifier(ATableName)));
    int column = query.FindField(QStringLiteral("Create Table"));
    if (column < 0)
        column = query.FindField(QStringLiteral("Create View"));
    const QString result = column < 0 ? QString() : query.AsString(column);
    query.Close();
    return result;
}

QList<TVaultrix::TColumn> TVaultrix::InsertableColumns(TMySqlQuery &AQuery, const QString &ATableName)
{
    // The server computes generated columns and refuses values for them; invisible columns are
    // kept, which is why the columns are named rather than taken from SELECT *.
    static const QRegularExpression generated(QStringLiteral("\\b(VIRTUAL|STORED|PERSISTENT)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    QList<TColumn> columns;
    AQuery.Open(QStringLiteral("SHOW COLUMNS FROM %1").arg(QuoteIdentifier(ATableName)));
    const int extra = AQuery.FindField(QStringLiteral("Extra"));
    for (; !AQuery.Eof(); AQuery.Next()) {
        if (generated.match(AQuery.AsString(extra)).hasMatch())
            continue;
        TColumn column;
        column.Name = AQuery.AsString(0);
        columns.append(column);
    }
    AQuery.Close();
    return columns;
}

void TVaultrix::ExportRows(TMySqlQuery &AQuery, const QString &ATableName)
{
    QList<TColumn> columns = InsertableColumns(AQuery, ATableName);
    if (columns.isEmpty())
        return;
    QStringList names;
    for (const TColumn &column : std::as_const(columns))
        names.append(QuoteIdentifier(column.Name));
    const QString nameList = names.join(QLatin1String(", "));
    const QByteArray columnLine =
        QStringLiteral("INSERT INTO %1 ( %2)\r\nVALUES (").arg(QuoteIdentifier(ATableName), nameList).toUtf8();
    // The binary protocol costs the server less per row than text, and gives a FLOAT's exact value.
    TMySqlStatement rows(GetConnectionWorker()->Connection());
    rows.Open(QStringLiteral("SELECT %1 FROM %2").arg(nameList, QuoteIdentifier(ATableName)));
    if (rows.Eof()) {
        rows.Close();
        return;
    }
    for (int i = 0; i < columns.size(); ++i)
        columns[i].Kind = BinaryColumnOf(rows.Field(i));

    try {
        int count = 0;
        qsizetype counted = 0;
        qsizetype units = 0;
        FStatement.Clear();
        while (!rows.Eof()) {
            if (count == 0)
                FStatement.Append(columnLine.constData(), columnLine.size());
            else
                FStatement.AppendLiteral("(");
            AppendRow(rows, columns);
            ++count;
            bool close = count >= MaxStatementRows;
            // Bytes never undercount UTF-16 units, so the exact count is needed only past the limit.
            if (!close && FStatement.Size() + 4 > MaxStatementLength) {
                units += Utf16Length(FStatement.Data() + counted, FStatement.Size() - counted);
                counted = FStatement.Size();
                close = units + 4 > MaxStatementLength;
            }
            rows.Next();
            if (close || rows.Eof()) {
                CloseStatement();
                count = 0;
                counted = 0;
                units = 0;
            } else {
                FStatement.AppendLiteral("),\r\n");
            }
        }
    } catch (const EScriptWriteError &) {
        throw;
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + DataSuffix);
        FStatement.Clear();
    }
    rows.Close();
    AppendEntry(QString());
}

void TVaultrix::CloseStatement()
{
    FStatement.AppendLiteral(");\r\n");
    AppendScript(FStatement.Data(), FStatement.Size());
    FStatement.Clear();
    FStatement.Shrink(StatementBufferKeep);
}

void TVaultrix::AppendRow(const TMySqlStatement &ARows, const QList<TColumn> &AColumns)
{
    const qsizetype count = AColumns.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            FStatement.AppendLiteral(", ");
        const int field = static_cast<int>(i);
        if (ARows.IsNull(field))
            FStatement.AppendLiteral("NULL");
        else
            FStatement.AppendBinaryValue(AColumns[i].Kind, ARows.Data(field),
                                         static_cast<qsizetype>(ARows.Length(field)));
    }
}

void TVaultrix::AppendScript(const char *AData, qsizetype ASize)
{
    // An empty script stays an empty file; anything else starts with the byte-order mark.
    if (FWriter.Size() == 0)
        FWriter.Append(Utf8Bom, 3);
    FWriter.Append(AData, ASize);
}

void TVaultrix::AppendEntry(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8() + QByteArrayLiteral("\r\n");
    AppendScript(bytes.constData(), bytes.size());
}

void TVaultrix::SaveFile()
{
    InTargetFolder([this](const QString &) {
        FWriter.MoveTo(FFileName);
        FLastSavedFileName = FFileName;
    });
}

bool TVaultrix::InTargetFolder(const std::function<void(const QString &AFolder)> &AStep)
{
    for (;;) {
        QString error;
        const QString folder = FolderOf(FFileName);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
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
    const QString question = QStringLiteral("Can't create file [") + FFileName +
                             QStringLiteral("]\r\n\r\nError: \r\n\r\n") + AError +
                             QStringLiteral("\r\n\r\nDo you want to specify a different filename for saving?");
    if (!FOnConfirm || !FOnConfirm(question))
        return false;
    QString fileName = FFileName;
    if (!FOnSelectSaveFileName || !FOnSelectSaveFileName(fileName))
        return false;
    FFileName = AbsoluteName(TrimSpaceAndControl(fileName));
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

TVaultrix *GetVaultrix()
{
    // Lives until the process ends, like the other engines.
    static TVaultrix *vaultrix = new TVaultrix;
    return vaultrix;
}
