#include "uVaultrix.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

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
    FFileName = TrimSpaceAndControl(AFileName);
    FTableList = ATableList;
    bool result = false;
    try {
        // Staging beside the target makes the final move a rename; creating the folder now is what
        // the save at the end would do anyway.
        const QString folder = FolderOf(FFileName);
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        FWriter.Open(folder);
        result = MakeBackup();
        FWriter.Finish();
        SaveFile();
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + BackupSuffix);
    }
    FWriter.Discard();
    return result;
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
    try {
        if (!FWriter.IsOpen())
            throw std::runtime_error("The backup has no file to write to: run it through CreateBackup.");
        done = ExportTables(query);
    } catch (const EScriptWriteError &) {
        query.Close();
        throw;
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

    // A view needs its tables, so views follow every base table of the list.
    const QSet<QString> views = ViewNames(AQuery);
    QStringList order;
    QStringList viewOrder;
    for (const QString &name : std::as_const(FTableList))
        (views.contains(name) ? viewOrder : order).append(name);
    const qsizetype baseCount = order.size();
    order += viewOrder;
    LoadEstimates(AQuery);

    for (qsizetype t = 0; t < order.size(); ++t) {
        if (FOnProgress)
            FOnProgress(static_cast<int>(t + 1));
        if (FWasCanceled)
            return false;
        BeginTableDetail(order.at(t));
        ExportTable(AQuery, order.at(t), t >= baseCount);
        FDoneWeight += WeightOf(order.at(t));
        // A cancel seen inside the table ends the run before the next table is announced.
        if (FWasCanceled)
            return false;
    }
    return true;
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
    AppendEntry(drop);
    AppendEntry(GetCreateTableSQL(ATableName) + QStringLiteral(";\r\n"));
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
                FDetail.Rows += count;
                FDetail.TotalRows += count;
                ReportDetail();
                if (FWasCanceled && !rows.Eof()) {
                    // Reading the rest of a big result would delay the cancel by as long; a new
                    // connection is made by the next run anyway.
                    GetConnectionWorker()->Connection()->Close();
                    break;
                }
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
    for (;;) {
        QString error;
        const QString folder = FolderOf(FFileName);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            error = QStringLiteral("Unable to create directory");
        } else {
            try {
                FWriter.MoveTo(FFileName);
                return;
            } catch (const std::exception &exception) {
                error = ErrorMessage(exception);
            }
        }
        if (!AskForAnotherFileName(error)) {
            AddErrorMsg(QStringLiteral("The backup was not saved to a file."));
            return;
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
    FFileName = fileName;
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
