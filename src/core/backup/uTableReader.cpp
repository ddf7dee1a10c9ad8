#include "uTableReader.h"

#include "uMySqlClient.h"
#include "uMySqlStatement.h"
#include "uRowText.h"
#include "uScriptWriter.h"
#include "uUtils.h"

const QString BackupSessionSetup =
    QStringLiteral("SET SESSION sql_mode = '', SESSION sql_quote_show_create = 1, SESSION time_zone = '+00:00';"
                   "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
const QString BackupSnapshotStart = QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");

namespace {
const QString DataSuffix = QStringLiteral(" in procedure MakeBackup during Export DBData to File");

// A statement of huge rows may have grown the buffer; more than this is given back after it.
constexpr qsizetype StatementBufferKeep = qsizetype(4) * 1024 * 1024;

// When an INSERT statement is full: at 1024 rows, or before its text, closed, passes the length
// that the restore sends as one statement, counted in UTF-16 units.
class TInsertLimit
{
  public:
    static constexpr int MaxRows = 1024;
    static constexpr qsizetype MaxLength = 524288;

    // The text from AOffset on is ASCII, a byte a unit: it need not be counted.
    void SetAsciiFrom(qsizetype AOffset) { FAsciiFrom = AOffset; }
    // Counts the row just appended to AText; true when the statement must be closed now, as it
    // must be after part of it went to the script ahead of its end (ASpilled).
    bool RowAdded(const TSqlTextBuffer &AText, bool ASpilled)
    {
        ++FRows;
        if (FRows >= MaxRows || ASpilled)
            return true;
        // Bytes never undercount UTF-16 units, so the exact count is needed only past the limit.
        if (AText.Size() + ClosingLength <= MaxLength)
            return false;
        const qsizetype counted = FAsciiFrom >= 0 ? qBound(FCounted, FAsciiFrom, AText.Size()) : AText.Size();
        FUnits += Utf16Length(AText.Data() + FCounted, counted - FCounted) + (AText.Size() - counted);
        FCounted = AText.Size();
        return FUnits + ClosingLength > MaxLength;
    }
    int Rows() const { return FRows; }

  private:
    static constexpr qsizetype ClosingLength = 4; // ");\r\n"
    int FRows = 0;
    qsizetype FCounted = 0;
    qsizetype FUnits = 0;
    qsizetype FAsciiFrom = -1;
};
} // namespace

QString DelimitedText(const QString &ASqlMode, const QString &ATimeZone, const QString &ADefinition)
{
    QString text = QStringLiteral("SET SQL_MODE = '%1';\r\n").arg(EscapeSQLString(ASqlMode));
    if (!ATimeZone.isEmpty())
        text += QStringLiteral("SET time_zone = '%1';\r\n").arg(EscapeSQLString(ATimeZone));
    // Bodies hold ";" of their own; ";;" ends the statement for any client that reads DELIMITER.
    text += QStringLiteral("DELIMITER ;;\r\n") + ADefinition + QStringLiteral(";;\r\nDELIMITER ;\r\n");
    text += QString::fromLatin1(ScriptSqlMode);
    if (!ATimeZone.isEmpty())
        text += QString::fromLatin1(ScriptTimeZone);
    return text;
}

QString CreateStatementOf(TMySqlQuery &AQuery, const QString &ATableName)
{
    AQuery.Open(QStringLiteral("SHOW CREATE TABLE %1").arg(QuoteIdentifier(ATableName)));
    int column = AQuery.FindField(QStringLiteral("Create Table"));
    if (column < 0)
        column = AQuery.FindField(QStringLiteral("Create View"));
    QString result = column < 0 ? QString() : AQuery.AsString(column);
    AQuery.Close();
    return result;
}

TTableReader::TTableReader(TMySqlConnection *AConnection, QString ADatabase, std::function<bool()> AStopped,
                           TSink ASink)
    : FConnection(AConnection), FQuery(std::make_unique<TMySqlQuery>(AConnection)), FDatabase(std::move(ADatabase)),
      FStopped(std::move(AStopped)), FSink(std::move(ASink))
{
}

TTableReader::~TTableReader() = default;

TTableRead TTableReader::Read(const QString &ATableName, const TBackupCatalogue &ACatalogue)
{
    TTableRead read;
    try {
        // The DROP enters the script only with a definition to restore in its place.
        const QString definition = WithoutDatabaseQualifier(CreateStatementOf(*FQuery, ATableName), FDatabase);
        Entry(QStringLiteral("DROP TABLE IF EXISTS %1;\r\n").arg(QuoteIdentifier(ATableName)));
        Entry(definition + QStringLiteral(";\r\n"));
        ReadRows(ATableName, ACatalogue, read);
        // After the rows, so that they are not run through the triggers a second time. A stop inside
        // the rows may have closed the connection, and the table is cut out anyway.
        if (!FStopped())
            ReadTriggers(ACatalogue.Triggers.value(ATableName), read);
    } catch (const std::exception &) {
        FQuery->Close();
        read.Fatal = std::current_exception();
    }
    FInsertText.Clear();
    FInsertText.Shrink(StatementBufferKeep);
    return read;
}

void TTableReader::ReadTriggers(const QStringList &ATriggers, TTableRead &ARead)
{
    for (const QString &name : ATriggers) {
        FQuery->Open(QStringLiteral("SHOW CREATE TRIGGER %1").arg(QuoteIdentifier(name)));
        const QString mode = FQuery->AsString(FQuery->FindField(QStringLiteral("sql_mode")));
        const QString definition = FQuery->AsString(FQuery->FindField(QStringLiteral("SQL Original Statement")));
        FQuery->Close();
        // The statement as its author wrote it: a database named in it was named on purpose.
        Entry(DelimitedText(mode, QString(), definition));
        ++ARead.Triggers;
    }
}

// A table whose every column the server computes still has rows: each is "()", as mariadb-dump
// writes it, and its text between the parentheses is empty.
void TTableReader::ReadComputedRows(const QString &ATableName, TTableRead &ARead, TContentHash &AHash)
{
    const QString quoted = QuoteIdentifier(ATableName);
    FQuery->Open(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted));
    const qint64 count = FQuery->Eof() ? 0 : FQuery->AsString(0).toLongLong();
    FQuery->Close();
    const QByteArray head = QStringLiteral("INSERT INTO %1 VALUES ()").arg(quoted).toUtf8();
    for (qint64 done = 0; done < count;) {
        const qint64 rows = qMin<qint64>(count - done, TInsertLimit::MaxRows);
        FInsertText.Clear();
        FInsertText.Append(head.constData(), head.size());
        for (qint64 i = 1; i < rows; ++i)
            FInsertText.AppendLiteral(",\r\n()");
        FInsertText.AppendLiteral(";\r\n");
        FSink(FInsertText, rows);
        for (qint64 i = 0; i < rows; ++i)
            AHash.AddRow("", 0);
        done += rows;
        ARead.Rows += rows;
    }
    FInsertText.Clear();
    Entry(QString());
}

void TTableReader::ReadRows(const QString &ATableName, const TBackupCatalogue &ACatalogue, TTableRead &ARead)
{
    TContentHash hash;
    // Named rather than taken from SELECT *: the verify reads the same columns back.
    const auto known = ACatalogue.Columns.constFind(ATableName);
    QStringList names = known != ACatalogue.Columns.cend() ? *known : InsertableColumnNames(*FQuery, ATableName);
    if (names.isEmpty()) {
        ReadComputedRows(ATableName, ARead, hash);
        ARead.Hash = hash.ToHex();
        return;
    }
    for (QString &name : names)
        name = QuoteIdentifier(name);
    const QString nameList = names.join(QLatin1String(", "));
    const QByteArray columnLine =
        QStringLiteral("INSERT INTO %1 ( %2)\r\nVALUES (").arg(QuoteIdentifier(ATableName), nameList).toUtf8();
    // The binary protocol costs the server less per row than text, and gives a FLOAT's exact value.
    TMySqlStatement rows(FConnection);
    rows.Open(QStringLiteral("SELECT %1 FROM %2").arg(nameList, QuoteIdentifier(ATableName)));
    if (rows.Eof()) {
        rows.Close();
        ARead.Hash = hash.ToHex();
        return;
    }

    try {
        WriteRows(rows, columnLine, hash, ARead);
    } catch (const EScriptWriteError &) {
        throw;
    } catch (const std::exception &error) {
        ARead.Errors << ErrorMessage(error) + DataSuffix;
        FInsertText.Clear();
    }
    rows.Close();
    ARead.Hash = hash.ToHex();
    Entry(QString());
}

// The rows as INSERT statements of the size TInsertLimit allows, each handed to the sink whole.
void TTableReader::WriteRows(TMySqlStatement &ARows, const QByteArray &AColumnLine, TContentHash &AHash,
                             TTableRead &ARead)
{
    // A huge value goes to the script behind what the statement holds so far; the statement
    // ends with its row, and a failed table is cut out of the script anyway.
    // The spill hands over all that FInsertText, the text TRowText fills, holds.
    TRowText rowText(ARows, FInsertText, [this](const char *, qsizetype) { FSink(FInsertText, 0); });
    TInsertLimit limit;
    // On tables of numbers, times and bytes the rows need no counting of UTF-16 units: on blobs that
    // count was the largest cost of the formatting.
    const bool ascii = rowText.AsciiOnly();
    FInsertText.Clear();
    while (!ARows.Eof()) {
        if (limit.Rows() == 0) {
            FInsertText.Append(AColumnLine.constData(), AColumnLine.size());
            if (ascii)
                limit.SetAsciiFrom(FInsertText.Size());
        } else {
            FInsertText.AppendLiteral("(");
        }
        rowText.AppendRow();
        rowText.HashRow(AHash);
        ++ARead.Rows;
        // A row with a huge value has gone to the script already, and is past the limit anyway.
        const bool full = limit.RowAdded(FInsertText, rowText.Spilled());
        ARows.Next();
        if (full || ARows.Eof()) {
            CloseStatement(limit.Rows());
            if (FStopped() && !ARows.Eof()) {
                FConnection->Close();
                break;
            }
            limit = TInsertLimit();
        } else {
            FInsertText.AppendLiteral("),\r\n");
        }
    }
}

void TTableReader::CloseStatement(qint64 ARows)
{
    FInsertText.AppendLiteral(");\r\n");
    FSink(FInsertText, ARows);
    FInsertText.Clear();
    FInsertText.Shrink(StatementBufferKeep);
}

void TTableReader::Entry(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    FEntryText.Clear();
    FEntryText.Append(bytes.constData(), bytes.size());
    FEntryText.AppendLiteral("\r\n");
    FSink(FEntryText, 0);
}
