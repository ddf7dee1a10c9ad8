/*
 * Restores a script into a scratch database on the server and checks that what comes back matches
 * the manifest the script carries. Verify first runs CheckScriptFile and goes on only for a
 * complete script; it then creates or reuses an empty scratch database over an admin connection,
 * restores into it through TRestorer, and opens a second connection with the backup's read
 * session. Compare renders every manifest table's rows as the backup writes them, hashes them, and
 * compares row counts, hashes and object counts. Problems land in FErrorList, mismatches in
 * FDifferences, and FCancel is polled between steps; once the scratch was opened it is dropped or
 * emptied whatever happened after.
 */
#include "uScriptVerify.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uRestorer.h"
#include "uSqlText.h"
#include "uUtils.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <memory>

namespace {
// Values longer than this are read and hashed a piece at a time, as the backup writes them.
constexpr unsigned long LongValuePiece = 1024UL * 1024;
// What the backup's session reads with: CHAR values unpadded, TIMESTAMP values in UTC.
const QString ReadSession = QStringLiteral("SET SESSION sql_mode = '', SESSION time_zone = '+00:00'");

QString Quoted(const QString &AText)
{
    return QLatin1Char('\'') + EscapeSQLString(AText) + QLatin1Char('\'');
}

// A value too long for the statement's buffer: its literal goes into AHash in pieces behind the
// row's text so far, as the backup writes it into the script.
void HashLongValue(const TMySqlStatement &ARows, int AField, const TBinaryColumn &AKind, TSqlTextBuffer &AText,
                   TStreamHash &AHash, bool &AStreamed, std::unique_ptr<char[]> &APiece)
{
    // The full length of the value; one that fits in a single piece is read whole and rendered by
    // AppendBinaryValue, just as a short value is, so only longer values are streamed.
    const unsigned long length = ARows.Length(AField);
    if (!APiece)
        APiece.reset(new char[LongValuePiece]);
    if (length <= LongValuePiece) {
        ARows.ReadPart(AField, 0, APiece.get(), LongValuePiece);
        AText.AppendBinaryValue(AKind, APiece.get(), static_cast<qsizetype>(length));
        return;
    }
    const bool binary = AKind.Kind == TBinaryKind::Binary;
    if (binary)
        AText.AppendLiteral("0x");
    else
        AText.AppendLiteral("'");
    // The hash is reset only at the row's first long value; AStreamed then stays true, so any
    // later long value of the same row keeps feeding the same hash, and ReadTableContent finishes
    // it with the row's remaining text.
    if (!AStreamed) {
        AHash.Reset();
        AStreamed = true;
    }
    // Each piece is rendered, hashed together with whatever row text is pending (on the first pass
    // the earlier columns and the opening "0x" or quote), then the buffer is cleared, so only one
    // piece's literal is held. A value of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB.
    for (unsigned long offset = 0; offset < length;) {
        const unsigned long got = ARows.ReadPart(AField, offset, APiece.get(), LongValuePiece);
        // A read that returns nothing would leave offset where it is and the loop would never end,
        // so it throws instead.
        if (got == 0)
            throw std::runtime_error("A long value could not be read from the server's row.");
        if (binary)
            AText.AppendHexDigits(reinterpret_cast<const unsigned char *>(APiece.get()), qsizetype(got));
        else
            AText.AppendEscaped(APiece.get(), qsizetype(got));
        AHash.Update(AText.Data(), AText.Size());
        AText.Clear();
        offset += got;
    }
    // The closing quote stays in AText and is hashed with the rest of the row.
    if (!binary)
        AText.AppendLiteral("'");
}
} // namespace

QStringList InsertableColumnNames(TMySqlQuery &AQuery, const QString &ATableName)
{
    // A column whose Extra holds VIRTUAL, STORED or PERSISTENT as a whole word is left out; the
    // names come from the first result column in the server's column order.
    static const QRegularExpression generated(QStringLiteral("\\b(VIRTUAL|STORED|PERSISTENT)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList columns;
    AQuery.Open(QStringLiteral("SHOW COLUMNS FROM %1").arg(QuoteIdentifier(ATableName)));
    const int extra = AQuery.FindField(QStringLiteral("Extra"));
    for (; !AQuery.Eof(); AQuery.Next())
        if (!generated.match(AQuery.AsString(extra)).hasMatch())
            columns.append(AQuery.AsString(0));
    AQuery.Close();
    return columns;
}

TTableContent ReadTableContent(TMySqlConnection &AConnection, const QString &ATableName,
                               const std::atomic<bool> *ACancel)
{
    TTableContent content;
    QStringList names;
    {
        TMySqlQuery query(&AConnection);
        names = InsertableColumnNames(query, ATableName);
    }
    // Without insertable columns no SELECT is run and the content stays as default-constructed,
    // with no rows.
    if (names.isEmpty())
        return content;
    for (QString &name : names)
        name = QuoteIdentifier(name);
    TMySqlStatement rows(&AConnection);
    rows.Open(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QLatin1String(", ")), QuoteIdentifier(ATableName)));
    QList<TBinaryColumn> kinds;
    // Records per selected column how its bytes are written as a literal.
    for (int i = 0; i < rows.FieldCount(); ++i)
        kinds.append(BinaryColumnOf(rows.Field(i)));
    TSqlTextBuffer text;
    TStreamHash stream;
    std::unique_ptr<char[]> piece;
    for (; !rows.Eof(); rows.Next()) {
        // Cancelling stops between rows and leaves a partial count; Compare checks Canceled right
        // after the call and drops the result.
        if (ACancel && *ACancel)
            break;
        text.Clear();
        bool streamed = false;
        for (int i = 0; i < kinds.size(); ++i) {
            if (i > 0)
                text.AppendLiteral(", ");
            if (rows.IsNull(i))
                text.AppendLiteral("NULL");
            else if (rows.IsLong(i))
                HashLongValue(rows, i, kinds[i], text, stream, streamed, piece);
            else
                text.AppendBinaryValue(kinds[i], rows.Data(i), static_cast<qsizetype>(rows.Length(i)));
        }
        // A row with a long value has already had its leading text hashed in pieces, so the tail
        // is added and the digest goes in as one row hash; any other row is added from its whole
        // text.
        if (streamed) {
            stream.Update(text.Data(), text.Size());
            quint64 low = 0;
            quint64 high = 0;
            stream.Digest(low, high);
            content.Hash.AddRowHash(low, high);
        } else {
            content.Hash.AddRow(text.Data(), text.Size());
        }
        ++content.Rows;
    }
    rows.Close();
    return content;
}

TManifestObjects CountManifestObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = Quoted(ADatabase);
    TMySqlQuery query(&AConnection);
    // One row of five scalar subqueries, in the same order as the counts array below.
    query.Open(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'SEQUENCE')")
                   .arg(db));
    TManifestObjects objects;
    int *counts[] = {&objects.Views, &objects.Triggers, &objects.Routines, &objects.Events, &objects.Sequences};
    for (int i = 0; i < 5; ++i)
        *counts[i] = query.AsString(i).toInt();
    query.Close();
    return objects;
}

bool TScriptVerifier::Canceled()
{
    if (FCancel && *FCancel)
        FWasCanceled = true;
    return FWasCanceled;
}

void TScriptVerifier::Step(const QString &AText)
{
    if (FOnStep)
        FOnStep(AText);
}

bool TScriptVerifier::Verify(const QString &AFileName)
{
    FWasCanceled = false;
    FCreated = false;
    FDifferences.clear();
    FErrorList.clear();
    Step(QStringLiteral("Checking the script\u2026"));
    FCheck = CheckScriptFile(AFileName, FCancel);
    // Checked as well as the state, since the flag may be set after CheckScriptFile returned.
    if (FCheck.State == TScriptState::Cancelled || Canceled()) {
        FWasCanceled = true;
        return false;
    }
    if (FCheck.State != TScriptState::Complete) {
        FErrorList << DescribeScriptCheck(FCheck);
        return false;
    }
    // The name is chosen once and kept for later runs: 16 zero-padded hex digits of a random
    // 64-bit value, so 0xab gives vaultrix_verify_00000000000000ab.
    if (FScratch.isEmpty())
        FScratch = QStringLiteral("vaultrix_verify_%1")
                       .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    TMySqlConnectOptions options = FWorker->RunConnectOptions();
    // The admin connection has no default database, as it must be able to create and drop the
    // scratch.
    options.DBName.clear();
    TMySqlConnection admin;
    bool opened = false;
    try {
        admin.Open(options);
        opened = OpenScratch(admin);
        // Restore and Compare run only after the scratch was opened; the reader connection then
        // gets the backup's session settings, so values read back take the form the backup wrote.
        if (opened && Restore(AFileName) && !Canceled()) {
            options.DBName = FScratch;
            TMySqlConnection reader;
            reader.Open(options);
            reader.Execute(ReadSession);
            if (FAfterRestore)
                FAfterRestore(reader);
            Compare(reader);
        }
    } catch (const std::exception &error) {
        FErrorList << ErrorMessage(error);
    }
    // Cleanup runs only when OpenScratch succeeded; a non-empty database it refused is left alone.
    // A failed drop is added to the errors rather than thrown.
    if (opened) {
        try {
            CloseScratch(admin);
        } catch (const std::exception &error) {
            FErrorList << QStringLiteral("The scratch database \"%1\" could not be dropped (%2); drop it by hand.")
                              .arg(FScratch, ErrorMessage(error));
        }
    }
    // True only when the run was not cancelled and found neither errors nor differences.
    return !FWasCanceled && FErrorList.isEmpty() && FDifferences.isEmpty();
}

bool TScriptVerifier::OpenScratch(TMySqlConnection &AConnection)
{
    const TDatabaseObjects objects = CountDatabaseObjects(AConnection, FScratch);
    // Counts tables, views, routines and events; an existing database with none of them is reused.
    if (objects.Exists && objects.Tables + objects.Views + objects.Routines + objects.Events > 0) {
        FErrorList << QStringLiteral("The scratch database \"%1\" exists and is not empty, so it was not used and "
                                     "was left as it was. Name another scratch database, or drop that one first.")
                          .arg(FScratch);
        return false;
    }
    // FCreated decides later whether CloseScratch drops the database or only clears it.
    if (!objects.Exists) {
        AConnection.Execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(QuoteIdentifier(FScratch)));
        FCreated = true;
    }
    return true;
}

void TScriptVerifier::CloseScratch(TMySqlConnection &AConnection)
{
    Step(QStringLiteral("Dropping the scratch database\u2026"));
    // A database that was there, empty, before the run stays, as empty as it was.
    if (FCreated)
        AConnection.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QuoteIdentifier(FScratch)));
    else
        ClearDatabaseObjects(AConnection, FScratch);
}

bool TScriptVerifier::Restore(const QString &AFileName)
{
    Step(QStringLiteral("Restoring into the scratch database %1\u2026").arg(FScratch));
    TRestorer restorer(FWorker);
    restorer.SetDatabase(FScratch);
    restorer.SetCancelSource(FCancel);
    const bool restored = restorer.CreateRestore(AFileName);
    // Cancellation is tested before the result, so a cancelled restore is reported as a cancel,
    // not as a failed restore.
    if (restorer.WasCanceled() || Canceled()) {
        FWasCanceled = true;
        return false;
    }
    if (!restored) {
        FErrorList << QStringLiteral("The script did not restore into the scratch database:") +
                          restorer.ErrorList().join(QLatin1Char(' '));
        return false;
    }
    return true;
}

void TScriptVerifier::Compare(TMySqlConnection &AConnection)
{
    // Tables are compared in manifest order. The hash is compared only when the row counts agree,
    // so each table adds at most one difference. A read failure is also a difference, so the
    // remaining tables are still compared.
    for (const TManifestTable &table : std::as_const(FCheck.Manifest.Tables)) {
        if (Canceled())
            return;
        Step(QStringLiteral("Reading %1\u2026").arg(table.Name));
        try {
            const TTableContent content = ReadTableContent(AConnection, table.Name, FCancel);
            if (Canceled())
                return;
            if (content.Rows != table.Rows)
                FDifferences << QStringLiteral("%1: %2 rows, manifest says %3")
                                    .arg(table.Name)
                                    .arg(content.Rows)
                                    .arg(table.Rows);
            else if (content.Hash.ToHex() != table.Hash)
                FDifferences << QStringLiteral("%1: content differs").arg(table.Name);
        } catch (const std::exception &error) {
            FDifferences << QStringLiteral("%1: cannot be read back: %2").arg(table.Name, ErrorMessage(error));
        }
    }
    // Object counts are taken only when no cancel cut the table loop short.
    const TManifestObjects found = CountManifestObjects(AConnection, FScratch);
    const TManifestObjects &said = FCheck.Manifest.Objects;
    const std::pair<const char *, std::pair<int, int>> counts[] = {{"views", {found.Views, said.Views}},
                                                                   {"triggers", {found.Triggers, said.Triggers}},
                                                                   {"routines", {found.Routines, said.Routines}},
                                                                   {"events", {found.Events, said.Events}},
                                                                   {"sequences", {found.Sequences, said.Sequences}}};
    for (const auto &[name, count] : counts)
        if (count.first != count.second)
            FDifferences << QStringLiteral("%1: %2, manifest says %3")
                                .arg(QLatin1String(name))
                                .arg(count.first)
                                .arg(count.second);
}

// Thousands are grouped the US English way, so 1234567 rows reads 1,234,567. Cancel comes first,
// then the first error, then the number of differences against the table count.
QString TScriptVerifier::Summary() const
{
    const QLocale numbers(QLocale::English, QLocale::UnitedStates);
    if (FWasCanceled)
        return FErrorList.isEmpty() ? QStringLiteral("verify cancelled; the scratch database was dropped")
                                    : QStringLiteral("verify cancelled: ") + FErrorList.first();
    if (!FErrorList.isEmpty())
        return FErrorList.first();
    const qsizetype tables = FCheck.Manifest.Tables.size();
    if (!FDifferences.isEmpty())
        return QStringLiteral("the restored copy differs from the manifest in %1 of %2 tables and counts")
            .arg(numbers.toString(FDifferences.size()), numbers.toString(tables));
    qint64 rows = 0;
    for (const TManifestTable &table : FCheck.Manifest.Tables)
        rows += table.Rows;
    return QStringLiteral("verified on the server: %1 tables, %2 rows restored and read back as the manifest says")
        .arg(numbers.toString(tables), numbers.toString(rows));
}
