/*
 * Verifies a backup script against a live server. It runs the offline script check, restores the
 * script into a scratch database with a TRestorer, reads every manifest table back, and compares
 * row counts, content hashes and object counts with the manifest. Verify calls OpenScratch,
 * Restore, Compare and CloseScratch in that order. FErrorList collects what kept the run from a
 * verdict, FDifferences collects what disagreed, and Summary turns both into one line. The cancel
 * flag is polled between steps through Canceled, which latches FWasCanceled so a raised flag stays
 * seen.
 */
#include "uScriptVerify.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uMySqlStatement.h"
#include "uRestorer.h"
#include "uRowText.h"
#include "uSqlText.h"
#include "uUtils.h"

#include <QLocale>
#include <QRandomGenerator>

namespace {
// What the backup's session reads with: CHAR values unpadded, TIMESTAMP values in UTC.
const QString ReadSession = QStringLiteral("SET SESSION sql_mode = '', SESSION time_zone = '+00:00'");
} // namespace

// Reads only the insertable columns, so the row text matches what the backup wrote. A cancel
// breaks the loop and returns the rows counted so far; Compare checks the flag again and discards
// such a partial result.
TTableContent ReadTableContent(TMySqlConnection &AConnection, const QString &ATableName,
                               const std::atomic<bool> *ACancel)
{
    TTableContent content;
    QStringList names;
    {
        // The block ends this query before the next statement opens on the same connection.
        TMySqlQuery query(&AConnection);
        names = InsertableColumnNames(query, ATableName);
    }
    if (names.isEmpty()) {
        // Every column computed: each row is "()", its text empty.
        TMySqlQuery query(&AConnection);
        query.Open(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QuoteIdentifier(ATableName)));
        // An empty result is taken as zero rows.
        content.Rows = query.Eof() ? 0 : query.AsString(0).toLongLong();
        query.Close();
        for (qint64 i = 0; i < content.Rows; ++i)
            content.Hash.AddRow("", 0);
        return content;
    }
    for (QString &name : names)
        name = QuoteIdentifier(name);
    TMySqlStatement rows(&AConnection);
    rows.Open(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QLatin1String(", ")), QuoteIdentifier(ATableName)));
    TSqlTextBuffer text;
    // Formatted as the backup formats them; a long value is hashed a piece at a time.
    TRowText rowText(rows, text);
    for (; !rows.Eof(); rows.Next()) {
        if (ACancel && *ACancel)
            break;
        // Cleared per row so that each hash step covers that row's text alone.
        text.Clear();
        rowText.AppendRow();
        rowText.HashRow(content.Hash);
        ++content.Rows;
    }
    rows.Close();
    return content;
}

TManifestObjects CountManifestObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const TDatabaseObjects found = CountDatabaseObjects(AConnection, ADatabase);
    return {found.Views, found.Triggers, found.Routines, found.Events, found.Sequences};
}

bool TScriptVerifier::Canceled()
{
    // Once the external flag is seen raised, FWasCanceled stays true even if the flag is lowered
    // later.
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
    // Resets the state a previous Verify left, since one verifier may run several times.
    FWasCanceled = false;
    FCreated = false;
    FDifferences.clear();
    FErrorList.clear();
    Step(QStringLiteral("Checking the script\u2026"));
    FCheck = CheckScriptFile(AFileName, FCancel);
    // The flag is checked as well, since the check may return another state while the flag was
    // raised.
    if (FCheck.State == TScriptState::Cancelled || Canceled()) {
        FWasCanceled = true;
        return false;
    }
    if (FCheck.State != TScriptState::Complete) {
        FErrorList << DescribeScriptCheck(FCheck);
        return false;
    }
    // Generated only when no name was set, and kept for later runs. The suffix is 16 zero-padded
    // hex digits, so 255 gives 00000000000000ff.
    if (FScratch.isEmpty())
        FScratch = QStringLiteral("vaultrix_verify_%1")
                       .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    TMySqlConnectOptions options = FWorker->RunConnectOptions();
    // The admin connection opens with no default database, so it can look for, create and drop the
    // scratch one.
    options.DBName.clear();
    TMySqlConnection admin;
    bool opened = false;
    try {
        admin.Open(options);
        opened = OpenScratch(admin);
        // The read-back connection names the scratch database and sets the backup's session modes
        // before anything is read. The after-restore callback runs before Compare sees the tables.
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
    // Cleanup runs only when OpenScratch accepted the database, so a refused non-empty one is left
    // untouched. Exceptions from the restore or read-back were caught above and still reach this
    // point.
    if (opened) {
        try {
            CloseScratch(admin);
        } catch (const std::exception &error) {
            FErrorList << QStringLiteral("The scratch database \"%1\" could not be dropped (%2); drop it by hand.")
                              .arg(FScratch, ErrorMessage(error));
        }
    }
    // The verdict is true only with no cancel, no error and no difference.
    return !FWasCanceled && FErrorList.isEmpty() && FDifferences.isEmpty();
}

bool TScriptVerifier::OpenScratch(TMySqlConnection &AConnection)
{
    const TDatabaseObjects objects = CountDatabaseObjects(AConnection, FScratch);
    // Emptiness is judged by tables, views, routines and events only.
    if (objects.Exists && objects.Tables + objects.Views + objects.Routines + objects.Events > 0) {
        FErrorList << QStringLiteral("The scratch database \"%1\" exists and is not empty, so it was not used and "
                                     "was left as it was. Name another scratch database, or drop that one first.")
                          .arg(FScratch);
        return false;
    }
    if (!objects.Exists) {
        AConnection.Execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(QuoteIdentifier(FScratch)));
        // Set only after CREATE succeeded, so CloseScratch drops only a database this run made and
        // merely clears one that existed.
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
    // A cancel seen by the restorer or on the flag counts as a cancel of the whole verify.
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
    // The row count is compared first, and the hash only when the counts agree. A read failure is
    // recorded as a difference, not an error, so the remaining tables are still compared.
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
    // Object counts are compared after all tables, using the same counting the manifest uses.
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

QString TScriptVerifier::Summary() const
{
    // A fixed English locale groups digits as 1,234 whatever the user's locale is.
    const QLocale numbers(QLocale::English, QLocale::UnitedStates);
    // The order of precedence is cancel, then the first error, then differences, then the success
    // totals.
    if (FWasCanceled)
        return FErrorList.isEmpty() ? QStringLiteral("verify cancelled; the scratch database was dropped")
                                    : QStringLiteral("verify cancelled: ") + FErrorList.first();
    if (!FErrorList.isEmpty())
        return FErrorList.first();
    const qsizetype tables = FCheck.Manifest.Tables.size();
    // The difference count may include object-count lines, hence "tables and counts".
    if (!FDifferences.isEmpty())
        return QStringLiteral("the restored copy differs from the manifest in %1 of %2 tables and counts")
            .arg(numbers.toString(FDifferences.size()), numbers.toString(tables));
    qint64 rows = 0;
    // Rows are totalled from the manifest, which matched the restored tables when this point is
    // reached.
    for (const TManifestTable &table : FCheck.Manifest.Tables)
        rows += table.Rows;
    return QStringLiteral("verified on the server: %1 tables, %2 rows restored and read back as the manifest says")
        .arg(numbers.toString(tables), numbers.toString(rows));
}
