/*
 * Restores one script into a fresh scratch database in one of three ways and turns the result into
 * lines of text, so that the ways can be compared line by line. RestoreOutcome runs either the
 * stock client with --force or the restorer with one or two connections, brings each way's error
 * messages to a common form through StockErrors or VaultrixError, then lists the database's state,
 * the errors and whether the run failed.
 */
#include "RestoreOutcome.h"

#include "FidelityFixture.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uRestorer.h"

#include <stdexcept>

namespace {
QStringList Lines(const QString &AText)
{
    return AText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each table's name, type, engine and AUTO_INCREMENT ('-' when NULL), then its rows in the order
// SELECT * returns them without ORDER BY, so row order is part of the state.
QStringList DatabaseState(TScratchDatabase &ADb)
{
    QStringList state;
    const QStringList tables = Lines(
        ADb.Rows(QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE, IFNULL(ENGINE, ''), IFNULL(AUTO_INCREMENT, '-') FROM "
                                "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME")));
    for (const QString &line : tables) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QString name = QuoteIdentifier(fields[0]);
        if (fields[1] == QLatin1String("SEQUENCE")) {
            // NEXTVAL shows how far the cached values went; the database is thrown away after this.
            state << QStringLiteral("sequence %1: next_not_cached_value %2, NEXTVAL %3")
                         .arg(fields[0], ADb.Rows(QStringLiteral("SELECT next_not_cached_value FROM ") + name),
                              ADb.Rows(QStringLiteral("SELECT NEXTVAL(%1)").arg(name)));
            continue;
        }
        const QStringList rows = Lines(ADb.Rows(QStringLiteral("SELECT * FROM ") + name));
        state << QStringLiteral("table %1 %2, AUTO_INCREMENT %3, %4 rows")
                     .arg(fields[0], fields[2], fields[3])
                     .arg(rows.size());
        for (const QString &row : rows)
            state << fields[0] + QStringLiteral(": ") + row;
    }
    state << QStringLiteral("triggers: ") +
                 ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM "
                                         "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()"));
    return state;
}

// The stock client prints each failed statement between lines of dashes, then "ERROR 1062 (23000) at
// line 7: message"; a message of several lines goes on in lines of its own.
QStringList StockErrors(const QString &AOutput)
{
    QStringList errors;
    // The flag flips at each dash line, so the echoed statement between two of them is skipped.
    bool statement = false;
    for (const QString &line : Lines(AOutput)) {
        if (line == QLatin1String("--------------"))
            statement = !statement;
        else if (statement)
            continue;
        else if (line.startsWith(QLatin1String("ERROR ")))
            errors << line.mid(line.indexOf(QLatin1String(": ")) + 2);
        else if (!errors.isEmpty())
            errors.last() += QLatin1Char('\n') + line;
        else
            errors << line;
    }
    return errors;
}

// Vaultrix adds where the statement ended; the stock client counts lines otherwise.
QString VaultrixError(const QString &AMessage)
{
    // Without that suffix indexOf gives -1, and left(-1) keeps the whole message.
    return AMessage.left(AMessage.indexOf(QLatin1String(" in procedure ExecuteSQL(), in Row count")));
}
} // namespace

const char *WayName(TRestoreWay AWay)
{
    switch (AWay) {
    case TRestoreWay::Stock: return "the stock client";
    case TRestoreWay::OneConnection: return "one connection";
    case TRestoreWay::TwoConnections: break;
    }
    // TwoConnections breaks out of the switch to reach this return.
    return "two connections";
}

QStringList RestoreOutcome(TRestoreWay AWay, const QString &AScriptFile, const QByteArray &ASetup)
{
    TScratchDatabase db(QStringLiteral("diff"));
    if (!ASetup.isEmpty())
        db.Admin().Execute(ASetup);
    QStringList errors;
    bool failed = false;
    if (AWay == TRestoreWay::Stock) {
        QString output;
        const QString problem = RunMariaDbClientForced(db.Name(), AScriptFile, output);
        // Only a client that did not run or did not finish throws; failed statements are in the
        // output instead.
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        errors = StockErrors(output);
        failed = !errors.isEmpty();
    } else {
        auto profile = db.MakeProfile();
        // The connection worker is shared, so the profile is set for this run and cleared again
        // once the connection is closed.
        GetConnectionWorker()->SetConnectionInfoItem(profile.get());
        TRestorer restorer(GetConnectionWorker());
        restorer.SetConnections(AWay == TRestoreWay::TwoConnections ? 2 : 1);
        // The run fails when CreateRestore returns false or the restorer reports an error.
        failed = !restorer.CreateRestore(AScriptFile) || restorer.WasError();
        for (const QString &message : restorer.ErrorList())
            errors << VaultrixError(message);
        GetConnectionWorker()->Connection()->Close();
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    }
    QStringList outcome = DatabaseState(db);
    // Messages name the database, which is another one for each way.
    for (const QString &error : std::as_const(errors))
        outcome << QStringLiteral("error: ") + QString(error).replace(db.Name(), QStringLiteral("DB"));
    // The last line records whether the run failed, for comparing the ways.
    outcome << (failed ? QStringLiteral("the run failed") : QStringLiteral("the run succeeded"));
    return outcome;
}
