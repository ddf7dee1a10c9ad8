#include "uRestorer.h"

#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uRestorePipeline.h"
#include "uRestoreRouter.h"
#include "uScriptCheck.h"
#include "uScriptReader.h"
#include "uStatementClassifier.h"
#include "uUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {
// The longest statement the server takes: its max_allowed_packet less the command byte.
qint64 StatementLimit(TMySqlConnection &AConnection)
{
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT @@max_allowed_packet"));
    return query.Eof() ? -1 : QString::fromLatin1(query.Data(0)).toLongLong() - 1;
}

// A name as a string literal that needs no escaping.
QString NameLiteral(const QString &AName)
{
    return QStringLiteral("CONVERT(X'") + QString::fromLatin1(AName.toUtf8().toHex()) +
           QStringLiteral("' USING utf8mb4)");
}

// The first statements of a script written by our own backup: its tables' rows are distinct by
// construction.
const std::array<QByteArrayView, 4> OwnHeader = {"SET NAMES utf8mb4", "SET FOREIGN_KEY_CHECKS=0",
                                                 "SET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\"",
                                                 "SET time_zone = '+00:00'"};

TSendKind SendKindOf(const TStatementClass &AClass)
{
    if (AClass.ReadsPrevious)
        return TSendKind::Follows;
    switch (AClass.Kind) {
    case TStatementClass::TKind::Transaction: return TSendKind::Transaction;
    case TStatementClass::TKind::Lock: return TSendKind::Lock;
    case TStatementClass::TKind::Unlock: return TSendKind::Unlock;
    case TStatementClass::TKind::Rows: return TSendKind::Rows;
    default: return TSendKind::Alone;
    }
}

// Counts the account a CREATE or ALTER statement names as DEFINER.
void CountDefiner(std::map<TDefinerAccount, int> &AAccounts, QByteArrayView AStatement, const QByteArray &AVerb)
{
    if ((AVerb != "CREATE" && AVerb != "ALTER") || !ContainsNoCase(AStatement, "DEFINER"))
        return;
    if (const std::optional<TDefinerAccount> account = TStatementAdapter::DefinerOf(AStatement))
        ++AAccounts[*account];
}

QString TooLongMessage(qint64 ALine, qint64 ASize, qint64 ALimit)
{
    return QStringLiteral("The statement that ends at line %1 is %2 bytes long, more than the server accepts "
                          "(max_allowed_packet is %3 bytes); it was not run. Raise max_allowed_packet on the "
                          "server above its size to restore it.")
        .arg(ALine + 1)
        .arg(ASize)
        .arg(ALimit + 1);
}
} // namespace

TDatabaseObjects CountDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE <> 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'SEQUENCE')")
                   .arg(db));
    TDatabaseObjects objects;
    objects.Exists = QString::fromLatin1(query.Data(0)).toInt() > 0;
    int *counts[] = {&objects.Tables, &objects.Views,    &objects.Routines,
                     &objects.Events, &objects.Triggers, &objects.Sequences};
    for (int i = 0; i < 6; ++i)
        *counts[i] = QString::fromLatin1(query.Data(i + 1)).toInt();
    return objects;
}

void ClearDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    const QString prefix = QuoteIdentifier(ADatabase) + QLatin1Char('.');
    QStringList drops;
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT TABLE_TYPE = 'VIEW', TABLE_NAME FROM information_schema.TABLES "
                              "WHERE TABLE_SCHEMA = %1")
                   .arg(db));
    for (; !query.Eof(); query.Next())
        drops << (query.AsString(0) == QLatin1String("1") ? QStringLiteral("DROP VIEW IF EXISTS ")
                                                          : QStringLiteral("DROP TABLE IF EXISTS ")) +
                     prefix + QuoteIdentifier(query.AsString(1));
    // Packages (Oracle mode) go first, each body before its package, and are dropped in that mode,
    // the only one that knows the words.
    QStringList packageDrops;
    query.Open(QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES "
                              "WHERE ROUTINE_SCHEMA = %1 ORDER BY ROUTINE_TYPE = 'PACKAGE BODY' DESC")
                   .arg(db));
    for (; !query.Eof(); query.Next()) {
        const QString type = query.AsString(0);
        (type.startsWith(QLatin1String("PACKAGE")) ? packageDrops : drops)
            << QStringLiteral("DROP %1 IF EXISTS ").arg(type) + prefix + QuoteIdentifier(query.AsString(1));
    }
    query.Open(QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1").arg(db));
    for (; !query.Eof(); query.Next())
        drops << QStringLiteral("DROP EVENT IF EXISTS ") + prefix + QuoteIdentifier(query.AsString(0));
    query.Close();
    if (!packageDrops.isEmpty()) {
        AConnection.Execute(QStringLiteral("SET @vaultrix_mode = @@SQL_MODE, SQL_MODE = 'ORACLE'"));
        try {
            for (const QString &drop : std::as_const(packageDrops))
                AConnection.Execute(drop);
        } catch (...) {
            AConnection.Execute(QStringLiteral("SET SQL_MODE = @vaultrix_mode"));
            throw;
        }
        AConnection.Execute(QStringLiteral("SET SQL_MODE = @vaultrix_mode"));
    }
    AConnection.Execute(QStringLiteral("SET @vaultrix_fk = @@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS = 0"));
    try {
        for (const QString &drop : drops)
            AConnection.Execute(drop);
    } catch (...) {
        AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
        throw;
    }
    AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
}

QString NotARegularFileMessage(const QString &AFileName)
{
    return QStringLiteral("[") + AFileName +
           QStringLiteral("] is not a regular file but a folder, a FIFO or a device: choose a script file.");
}

bool TRestorer::CreateRestore(const QString &AFilename)
{
    FWasError = false;
    FWasCanceled = false;
    FErrorList.clear();
    FNoteList.clear();
    FLineReached = 0;
    FRowCounter = 0;
    // QFileInfo follows a symbolic link; a folder, a FIFO or a device is no script.
    const QFileInfo file(AFilename);
    if (!file.isFile()) {
        AddErrorMsg(file.exists() ? NotARegularFileMessage(AFilename) : QStringLiteral("Restore file not exist"));
        return false;
    }
    try {
        // Opened once for the whole run: a file renamed over it meanwhile is not read.
        TScriptReader script(AFilename);
        if (FOnStartProgress)
            FOnStartProgress(ProgressScale);
        Connect();
        FDialect = ReadServerDialect(*FWorker->Connection());
        TRestoreRouter::TSetup setup = ReadSetup();
        // Without a clear the DEFINER accounts are looked for alone; with one, the check of the whole
        // script lists them on its way.
        if (!FClearDatabase && FDefinerPolicy == TDefinerPolicy::Keep && !CheckDefiners(ReadDefiners(script))) {
            // Read, not run: the database is as it was.
            FLineReached = 0;
            return false;
        }
        if (FClearDatabase) {
            // Nothing is dropped before the script is known to be whole and usable.
            if (!CheckScript(script, setup)) {
                // Read, not run: the database is as it was.
                FLineReached = 0;
                return false;
            }
            ClearDatabaseObjects(*FWorker->Connection(), QString::fromUtf8(setup.Database));
            setup = ReadSetup();
            script.Rewind();
        }
        return ExecuteSQL(script, setup);
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
}

void TRestorer::Connect()
{
    // Another database is reached through the server alone, so that one still to be created is no failure.
    if (FDatabase.isEmpty())
        FWorker->GetConnectionParameters();
    else
        FWorker->ConnectToServer();
    TMySqlConnection *connection = FWorker->Connection();
    if (!FDatabase.isEmpty()) {
        if (FCreateDatabase)
            connection->Execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + QuoteIdentifier(FDatabase));
        connection->Execute(QStringLiteral("USE ") + QuoteIdentifier(FDatabase));
    }
}

// What the server holds before the script: its databases, and which tables of the restored one
// run alone (views, sequences, tables with triggers or with a default that reads a sequence).
TRestoreRouter::TSetup TRestorer::ReadSetup(const QString &ADatabase)
{
    TRestoreRouter::TSetup setup;
    setup.Lanes = FConnections;
    setup.AllowOtherDatabases = FAllowOtherDatabases;
    const QString database = ADatabase.isEmpty() ? QStringLiteral("DATABASE()") : NameLiteral(ADatabase);
    TMySqlQuery query(FWorker->Connection());
    query.Open(QStringLiteral("SELECT %1, @@foreign_key_checks").arg(database));
    setup.Database = query.IsNull(0) ? QByteArray() : QByteArray(query.Data(0), qsizetype(query.Length(0)));
    setup.ForeignKeyChecks = query.AsString(1) != QLatin1String("0");
    query.Open(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA"));
    for (; !query.Eof(); query.Next())
        setup.ServerDatabases.insert(QByteArray(query.Data(0), qsizetype(query.Length(0))));
    query.Open(
        QStringLiteral(
            "SELECT TABLE_NAME, AUTO_INCREMENT IS NOT NULL, TABLE_TYPE <> 'BASE TABLE' OR EXISTS (SELECT 1 FROM "
            "information_schema.TRIGGERS r "
            "WHERE r.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND r.EVENT_OBJECT_TABLE = t.TABLE_NAME) OR EXISTS (SELECT 1 "
            "FROM information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME "
            "AND (c.COLUMN_DEFAULT LIKE '%nextval%' OR c.COLUMN_DEFAULT LIKE '%lastval%')) "
            "FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = %1")
            .arg(database));
    for (; !query.Eof(); query.Next()) {
        TTableFacts facts;
        facts.AutoIncrement = query.AsString(1) == QLatin1String("1");
        facts.Alone = query.AsString(2) != QLatin1String("0");
        setup.Tables.insert(FoldName(QByteArrayView(query.Data(0), qsizetype(query.Length(0)))), facts);
    }
    query.Close();
    return setup;
}

// The first pass: reads the whole script as the run reads it, with sending switched off. Each
// statement is adapted and routed as the run would (one left out is not routed), and what the run
// would do otherwise than the script says goes into APreview. False when the user cancelled.
bool TRestorer::ScanScript(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup, TRestorePreview &APreview)
{
    using TKind = TStatementClass::TKind;
    TStatementSplitter splitter;
    // A statement longer than the server takes is counted, not held: the run reports it.
    splitter.SetLimit(StatementLimit(*FWorker->Connection()));
    TRestoreRouter router(ASetup);
    TStatementAdapter adapter(FDialect, FDefinerPolicy);
    qint64 routed = 0;
    TRunDetail detail;
    detail.Phase = QStringLiteral("Checking the script\u2026");
    const TStatementSplitter::TOnStatement scan = [&](QByteArrayView AStatement, qint64 AEndLine, qint64,
                                                      bool ATooLong) {
        ++APreview.Statements;
        if (ATooLong)
            return;
        TStatementClass statementClass = ClassifyStatement(AStatement);
        // Rows are never adapted: they are neither copied nor looked at again.
        if (statementClass.Kind != TKind::Rows) {
            CountDefiner(APreview.Definers, AStatement, statementClass.Verb);
            QByteArray text;
            if (adapter.Active() &&
                adapter.Adapt(statementClass, text = AStatement.toByteArray()) == TStatementAdapter::TResult::LeftOut)
                return;
        }
        const TRouteStep step = router.Route(routed++, AEndLine, statementClass);
        // The run ends at the first refusal: what it would skip after that does not happen.
        if (APreview.RefusedLine >= 0)
            return;
        if (step.Action == TRouteStep::TAction::Refuse) {
            APreview.RefusedLine = AEndLine + 1;
            APreview.RefusedDatabase = step.Database;
            APreview.Refusal = step.Message;
        } else if (step.Action == TRouteStep::TAction::Skip) {
            APreview.Skipped.append({step.Subject, AEndLine + 1});
        }
    };
    const bool read = ReadStatements(AScript, splitter, scan, [&] {
        detail.Bytes = FTextRead;
        detail.Fraction = Fraction(AScript);
        if (FOnDetail)
            FOnDetail(detail);
        return true;
    });
    if (!read)
        return false;
    APreview.Collations = adapter.Mapped();
    APreview.LeftOut = adapter.LeftOut();
    APreview.Converted = adapter.Converted();
    // What the run would have said of the rest is moot: nothing runs at all.
    APreview.ScriptFault = ScriptFailure(AScript, splitter)
                               .replace(QLatin1String("; nothing after it was run."), QLatin1String("."))
                               .replace(QLatin1String("; it was not run."), QLatin1String("."));
    return true;
}

// Reads the whole script before a clear: readable, whole when compressed, no NUL, at least one
// statement and none left unfinished, and no database but the chosen one. False when it is not
// (recorded) or when the user cancelled.
bool TRestorer::CheckScript(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup)
{
    TRestorePreview preview;
    if (!ScanScript(AScript, ASetup, preview))
        return false;
    if (FDefinerPolicy == TDefinerPolicy::Keep && !CheckDefiners(preview.Definers))
        return false;
    const QString &failure = preview.ScriptFault;
    if (!failure.isEmpty() || preview.Statements == 0 || !preview.Refusal.isEmpty()) {
        AddErrorMsg((preview.Statements == 0 && failure.isEmpty() ? QStringLiteral("The script holds no statement.")
                     : !failure.isEmpty()                         ? failure
                                                                  : preview.Refusal) +
                    QStringLiteral(" Nothing was cleared and nothing was run."));
        return false;
    }
    return true;
}

TRestorePreview TRestorer::Preview(const QString &AFilename)
{
    FWasCanceled = false;
    FIncomplete = {};
    const QFileInfo file(AFilename);
    if (!file.isFile())
        throw std::runtime_error(
            (file.exists() ? NotARegularFileMessage(AFilename)
                           : QStringLiteral("There is no file [") + AFilename + QStringLiteral("]: check the name."))
                .toStdString());
    TScriptReader script(AFilename);
    FDialect = ReadServerDialect(*FWorker->Connection());
    // The database may be one the run would create: it is named, not entered.
    const TRestoreRouter::TSetup setup = ReadSetup(FDatabase);
    TRestorePreview preview;
    preview.Database = setup.Database;
    preview.Policy = FDefinerPolicy;
    preview.LoginUser = FDialect.LoginUser;
    preview.LoginHost = FDialect.LoginHost;
    try {
        preview.Canceled = !ScanScript(script, setup, preview);
    } catch (const std::exception &error) {
        // A file damaged further on: what came before it is known.
        preview.ScriptFault = ErrorMessage(error);
    }
    if (FDefinerPolicy == TDefinerPolicy::Keep && !preview.Canceled)
        preview.DefinerProblem = DefinerProblem(preview.Definers);
    return preview;
}

// The accounts the script's CREATE and ALTER statements name as DEFINER, with how many objects
// each. A look for the word in the raw text comes first: most scripts have none, and it costs far
// less than cutting statements. DEFINER, Definer and definer are found; other spellings are left to
// the server, which then fails as it would have.
std::map<TDefinerAccount, int> TRestorer::ReadDefiners(TScriptReader &AScript)
{
    std::map<TDefinerAccount, int> accounts;
    QByteArrayView text;
    bool named = false;
    // The word may stand across the end of a piece: the last bytes of one go in front of the next.
    QByteArray edge;
    while (!named && AScript.NextText(text)) {
        // glibc's memmem runs several times faster than a general search here.
        named = memmem(text.data(), size_t(text.size()), "EFINER", 6) ||
                memmem(text.data(), size_t(text.size()), "efiner", 6) ||
                (edge + text.first(qMin<qsizetype>(text.size(), 5)).toByteArray()).toUpper().contains("EFINER");
        edge = text.last(qMin<qsizetype>(text.size(), 5)).toByteArray();
        if (FCancelSource && *FCancelSource)
            FWasCanceled = true;
        if (FWasCanceled)
            return accounts;
    }
    AScript.Rewind();
    if (!named)
        return accounts;
    TStatementSplitter splitter;
    splitter.SetLimit(StatementLimit(*FWorker->Connection()));
    TRunDetail detail;
    detail.Phase = QStringLiteral("Checking the script\u2026");
    const TStatementSplitter::TOnStatement look = [&](QByteArrayView AStatement, qint64, qint64, bool ATooLong) {
        if (!ATooLong)
            CountDefiner(accounts, AStatement,
                         ClassifyStatement(AStatement.first(qMin<qsizetype>(AStatement.size(), 64))).Verb);
    };
    ReadStatements(AScript, splitter, look, [&] {
        detail.Bytes = FTextRead;
        detail.Fraction = Fraction(AScript);
        if (FOnDetail)
            FOnDetail(detail);
        return true;
    });
    AScript.Rewind();
    return accounts;
}

// With the policy keep, nothing runs unless the server can create every object as the account its
// DEFINER names: the login must be that account or hold SUPER or SET USER (MySQL: SET_USER_ID or
// SET_ANY_DEFINER), and the account must exist, or using the object fails with error 1449.
bool TRestorer::CheckDefiners(const std::map<TDefinerAccount, int> &AAccounts)
{
    const std::map<TDefinerAccount, int> &accounts = AAccounts;
    if (FWasCanceled)
        return false;
    bool missing = false;
    const QString problem = DefinerProblem(accounts, &missing);
    if (problem.isEmpty())
        return true;
    const QString login = AccountText(FDialect.LoginUser, FDialect.LoginHost);
    AddErrorMsg(problem +
                QStringLiteral(" Nothing was run. Restore with the DEFINER policy \"login\" (every object then "
                               "runs as %1) or \"none\" (the DEFINER is left out, so the server takes the "
                               "login): --definer login in vaultrix-cli, or the DEFINER choice on the restore "
                               "page")
                    .arg(login) +
                (missing ? QStringLiteral("; or create the accounts first.") : QStringLiteral(".")));
    return false;
}

QString TRestorer::DefinerProblem(const std::map<TDefinerAccount, int> &AAccounts, bool *AMissing)
{
    const TDefinerAccount login{FDialect.LoginUser, FDialect.LoginHost};
    TMySqlQuery query(FWorker->Connection());
    const QString grantee = QLatin1Char('\'') + QString::fromUtf8(login.User) + QStringLiteral("'@'") +
                            QString::fromUtf8(login.Host) + QLatin1Char('\'');
    bool privileged = false;
    bool othersNamed = false;
    for (const auto &entry : AAccounts)
        othersNamed = othersNamed || !(entry.first == login);
    if (!othersNamed)
        return QString();
    query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = %1 AND "
                              "PRIVILEGE_TYPE IN ('SUPER', 'SET USER', 'SET_USER_ID', 'SET_ANY_DEFINER')")
                   .arg(NameLiteral(grantee)));
    privileged = QString::fromLatin1(query.Data(0)).toInt() > 0;
    QStringList problems;
    int objects = 0;
    for (const auto &[account, count] : AAccounts) {
        if (account == login)
            continue;
        bool missing = false;
        if (privileged) {
            // Without the right to read the accounts the answer is unknown: the server decides.
            try {
                query.Open(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = %1 AND Host = %2")
                               .arg(NameLiteral(QString::fromUtf8(account.User)),
                                    NameLiteral(QString::fromUtf8(account.Host))));
                missing = QString::fromLatin1(query.Data(0)).toInt() == 0;
            } catch (const EDatabaseError &) {
            }
        }
        if (!privileged || missing) {
            problems << AccountText(account.User, account.Host);
            objects += count;
        }
    }
    query.Close();
    if (problems.isEmpty())
        return QString();
    if (AMissing)
        *AMissing = privileged;
    QString message = (objects == 1 ? QStringLiteral("1 object the script creates has DEFINER ")
                                    : QStringLiteral("%1 objects the script creates have DEFINER ").arg(objects)) +
                      problems.join(QStringLiteral(", "));
    return message + (privileged ? QStringLiteral(", which the server has no account for: the objects could not be "
                                                  "used (error 1449).")
                                 : QStringLiteral(", but the login %1 may create objects only for itself (it has "
                                                  "neither SUPER nor SET USER).")
                                       .arg(AccountText(login.User, login.Host)));
}

// Why a script read to its end is not whole, or nothing.
QString TRestorer::ScriptFailure(TScriptReader &AScript, const TStatementSplitter &ASplitter)
{
    // Reading on past the last line finds a NUL that stands right after a break.
    QByteArrayView line;
    if (!AScript.HitNul())
        AScript.NextLine(line);
    if (AScript.HitNul())
        return QStringLiteral("The script holds a NUL byte at line %1; nothing after it was run.")
            .arg(AScript.NulLine() + 1);
    if (ASplitter.Unfinished())
        return QStringLiteral("The script ends inside an unfinished statement that starts at line %1; it was not run.")
            .arg(ASplitter.UnfinishedLine() + 1);
    return QString();
}

// The share of the file read, in bytes as stored (compressed ones for a compressed file).
double TRestorer::Fraction(const TScriptReader &AScript)
{
    const qint64 size = AScript.StoredSize();
    return size > 0 ? qMin(1.0, double(AScript.BytesRead()) / double(size)) : 0.0;
}

// Feeds the script's lines to the splitter, in parts when they are long, so that neither a long
// line nor a long statement is held twice. Calls AOnLine for every line; false when cancelled.
bool TRestorer::ReadStatements(TScriptReader &AScript, TStatementSplitter &ASplitter,
                               const TStatementSplitter::TOnStatement &AOnStatement,
                               const std::function<bool()> &AOnLine)
{
    QByteArrayView part;
    bool continued = false;
    FTextRead = 0;
    FIncomplete = {};
    for (qint64 line = 0;;) {
        bool goesOn = false;
        if (!AScript.NextPart(part, goesOn))
            return true;
        if (!continued) {
            FLineReached = line + 1;
            if (FOnProgress)
                FOnProgress(static_cast<int>(Fraction(AScript) * ProgressScale));
            if (FCancelSource && *FCancelSource)
                FWasCanceled = true;
            if (FWasCanceled)
                return false;
        }
        // Only a line that starts with "--" or follows an INCOMPLETE line costs a look.
        if (!continued && (FIncomplete.Line >= 0 || (part.size() > 1 && part[0] == '-' && part[1] == '-')))
            NoteScriptTail(part, line, !goesOn, ASplitter);
        const qsizetype taken = ASplitter.AddPart(part, line, continued, goesOn, AOnStatement, AScript.BreakBefore());
        continued = goesOn;
        FTextRead += taken + (goesOn ? 0 : 1);
        if (goesOn)
            AScript.PutBack(part.size() - taken);
        else
            ++line;
        if (!AOnLine())
            return true;
    }
}

void TRestorer::NoteScriptTail(QByteArrayView ALine, qint64 AIndex, bool AWhole, const TStatementSplitter &ASplitter)
{
    const QByteArray line = AWhole ? ALine.toByteArray() : QByteArray();
    QString reason;
    if (AWhole && !ASplitter.Unfinished() && ParseIncompleteLine(line, reason)) {
        FIncomplete = {AIndex, reason, false, {}};
        return;
    }
    if (FIncomplete.Line < 0 || (AWhole && line.isEmpty()))
        return;
    TMissingParts missing;
    if (AWhole && AIndex == FIncomplete.Line + 1 && ParseMissingLine(line, missing)) {
        FIncomplete.HasMissing = true;
        FIncomplete.Missing = missing;
        return;
    }
    // More text after it: the line was not the end of an incomplete backup.
    FIncomplete = {};
}

QString TRestorer::IncompleteWarning() const
{
    if (FIncomplete.Line < 0)
        return QString();
    QString text = QStringLiteral("The script is an incomplete backup: it holds only the tables that were finished "
                                  "when the backup stopped because of: ") +
                   FIncomplete.Reason + QStringLiteral(". ");
    const QString missing = DescribeMissing(FIncomplete.Missing);
    if (!FIncomplete.HasMissing)
        text += QStringLiteral("Whatever that backup did not finish is not in the database.");
    else if (missing.isEmpty())
        text += QStringLiteral("It says it lacks nothing that was asked for.");
    else
        text += QStringLiteral("The database lacks what the script lacks: ") + missing + QLatin1Char('.');
    return text + QStringLiteral(" Make a complete backup and restore that for a whole copy.");
}

// One run's reader side: the splitter, the router and the pipeline it feeds, and what it has seen.
struct TRestorer::TRun
{
    TRun(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup,
         const std::vector<TMySqlConnection *> &AConnections, const TMySqlConnectOptions &AOptions,
         std::array<const std::atomic<bool> *, 2> ACancel, const TServerDialect &ADialect, TDefinerPolicy APolicy)
        : Script(AScript), Router(ASetup), Pipeline(AConnections, AOptions, ACancel), Adapter(ADialect, APolicy)
    {
    }

    // A statement read and not yet routed: the next one may look back at it (ROW_COUNT()).
    struct THeld
    {
        QByteArray Text;
        qint64 Ordinal = 0;
        qint64 EndLine = 0;
        qint64 Size = 0;
        bool TooLong = false;
        TStatementClass Class;
    };

    TScriptReader &Script;
    TStatementSplitter Splitter;
    TRestoreRouter Router;
    TRestorePipeline Pipeline;
    TStatementAdapter Adapter;
    std::optional<THeld> Held;
    qint64 Ordinal = 0;
    bool OwnScript = true;
    bool Stopped = false;
    // The statement that ended the run before its end (another database, a damaged file).
    TLineError Refusal{-1, QString()};
    // The line of a statement that stops the server (SHUTDOWN), -1 when none was run.
    qint64 StopsServer = -1;
    QByteArray StopsVerb;
    std::array<qint64, TRouteStep::MaxLanes> Pending{};
    TRunDetail Detail;
};

// Further connections into the same database; the run goes on with fewer when the server allows
// no more.
std::vector<std::unique_ptr<TMySqlConnection>> TRestorer::OpenExtraConnections(const TMySqlConnectOptions &AOptions)
{
    std::vector<std::unique_ptr<TMySqlConnection>> connections;
    for (int i = 1; i < FConnections && !AOptions.DBName.isEmpty(); ++i) {
        auto extra = std::make_unique<TMySqlConnection>();
        try {
            extra->Open(AOptions);
        } catch (const std::exception &) {
            break;
        }
        connections.push_back(std::move(extra));
    }
    return connections;
}

void TRestorer::FeedStatement(TRun &ARun, QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong)
{
    if (ARun.Stopped)
        return;
    // Read before the text may change hands or be rewritten below.
    const bool ownHeader = ARun.Ordinal < qint64(OwnHeader.size()) && AStatement == OwnHeader[size_t(ARun.Ordinal)];
    TRun::THeld next;
    if (!ATooLong) {
        next.Text = ARun.Splitter.TakeStatement(AStatement);
        next.Class = ClassifyStatement(next.Text);
        // A statement left out is as if the script did not hold it.
        if (ARun.Adapter.Active() && ARun.Adapter.Adapt(next.Class, next.Text) == TStatementAdapter::TResult::LeftOut)
            return;
    }
    next.Ordinal = ARun.Ordinal++;
    next.EndLine = AEndLine;
    next.Size = ASize;
    next.TooLong = ATooLong;
    if (next.Ordinal < qint64(OwnHeader.size()) && !ownHeader)
        ARun.OwnScript = false;
    if (next.Ordinal + 1 == qint64(OwnHeader.size()))
        ARun.Router.SetOwnScript(ARun.OwnScript);
    RouteHeld(ARun, next.Class.ReadsPrevious);
    ++ARun.Detail.Rows;
    ARun.Detail.TotalRows = ARun.Detail.Rows;
    if (!next.Class.Table.isEmpty())
        ARun.Detail.Table = QString::fromUtf8(next.Class.Table);
    ARun.Held = std::move(next);
    ReportDetail(ARun, Fraction(ARun.Script));
}

// Routes the statement held back, now that the one after it is known, and queues it.
void TRestorer::RouteHeld(TRun &ARun, bool ANextReadsPrevious)
{
    if (!ARun.Held || ARun.Stopped)
        return;
    const TRun::THeld held = std::move(*ARun.Held);
    ARun.Held.reset();
    if (held.TooLong) {
        ARun.Stopped = !ARun.Pipeline.FeedError(held.EndLine, held.Ordinal,
                                                TooLongMessage(held.EndLine, held.Size, ARun.Splitter.Limit()));
        return;
    }
    if (held.Class.Verb == "SHUTDOWN" || held.Class.Verb == "RESTART") {
        ARun.StopsServer = held.EndLine;
        ARun.StopsVerb = held.Class.Verb;
    }
    ARun.Pipeline.Pending(ARun.Pending.data());
    const TRouteStep step =
        ARun.Router.Route(held.Ordinal, held.EndLine, held.Class, ARun.Pending.data(), ANextReadsPrevious);
    if (step.Action == TRouteStep::TAction::Skip) {
        FNoteList << step.Message;
    } else if (step.Action == TRouteStep::TAction::Refuse) {
        ARun.Refusal = {held.EndLine, step.Message};
        ARun.Stopped = true;
    } else {
        ARun.Stopped = !ARun.Pipeline.Feed(step, held.Text, held.EndLine, held.Ordinal, SendKindOf(held.Class),
                                           ANextReadsPrevious);
    }
}

void TRestorer::ReportDetail(TRun &ARun, double AFraction)
{
    ARun.Detail.Bytes = FTextRead;
    ARun.Detail.Fraction = AFraction;
    if (FOnDetail)
        FOnDetail(ARun.Detail);
}

bool TRestorer::ExecuteSQL(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup)
{
    FWorker->Query()->Close();
    // The run's read and write limits (--timeout) hold for every connection of the run.
    TMySqlConnectOptions options = FWorker->RunConnectOptions();
    options.DBName = QString::fromUtf8(ASetup.Database);
    const std::vector<std::unique_ptr<TMySqlConnection>> extra = OpenExtraConnections(options);
    std::vector<TMySqlConnection *> connections{FWorker->Connection()};
    for (const auto &connection : extra)
        connections.push_back(connection.get());
    TRestoreRouter::TSetup setup = ASetup;
    setup.Lanes = int(connections.size());
    TRun run(AScript, setup, connections, options, {&FWasCanceled, FCancelSource}, FDialect, FDefinerPolicy);
    run.Splitter.SetLimit(StatementLimit(*FWorker->Connection()));
    bool read = false;
    QString failure;
    try {
        read = ReadStatements(
            AScript, run.Splitter,
            [&](QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong) {
                FeedStatement(run, AStatement, AEndLine, ASize, ATooLong);
            },
            [&] { return !run.Stopped; });
    } catch (const std::exception &error) {
        // A file damaged or cut short further on: what came before it has been run, as the
        // stock client would have; the run ends here.
        failure = ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()");
    }
    FRowCounter = FLineReached;
    // The last statement read runs too, also when the file is damaged after it.
    if (read || !failure.isEmpty())
        RouteHeld(run, false);
    if (read && failure.isEmpty() && !run.Stopped)
        ReportDetail(run, 1.0);
    if (!read || FWasCanceled)
        run.Pipeline.Cancel();
    run.Pipeline.Close();
    FNoteList << run.Adapter.Notes();
    if (run.Pipeline.Canceled() && failure.isEmpty() && run.Refusal.Line < 0)
        FWasCanceled = true;
    if (run.Pipeline.Cut())
        FWorker->MarkConnectionCut();
    if (!failure.isEmpty())
        run.Refusal = {FLineReached, failure};
    else if (read && !FWasCanceled && run.Refusal.Line < 0 && run.Pipeline.LostLine() < 0)
        CheckServerAfterRun(run, connections);
    return EndRun(run);
}

// Every statement may have succeeded and the server still be gone: the script stopped it
// (SHUTDOWN), or it went down with the last statement. Only asking it again shows that.
void TRestorer::CheckServerAfterRun(TRun &ARun, const std::vector<TMySqlConnection *> &AConnections)
{
    // Whether a SHUTDOWN did its work is told by its own result, at the run's end.
    if (ARun.StopsServer >= 0)
        return;
    const qint64 lastLine = ARun.Pipeline.LastRunLine();
    for (TMySqlConnection *connection : AConnections) {
        try {
            connection->Execute(QStringLiteral("DO 0"));
        } catch (const std::exception &error) {
            if (!IsConnectionLost(error))
                continue;
            ARun.Refusal = {lastLine,
                            QStringLiteral("The server went away after the script's last statement (line %1): %2. "
                                           "Check that the server is running and that the database holds what you "
                                           "expect.")
                                .arg(lastLine + 1)
                                .arg(ErrorMessage(error))};
            FWorker->MarkConnectionCut();
            return;
        }
    }
}

// The run's end: the connections' errors merged by line, then what ended it.
bool TRestorer::EndRun(TRun &ARun)
{
    TRestorePipeline &APipeline = ARun.Pipeline;
    QList<TLineError> errors = APipeline.TakeErrors();
    const bool stopFailed = std::any_of(errors.cbegin(), errors.cend(),
                                        [&](const TLineError &AError) { return AError.Line == ARun.StopsServer; });
    if (ARun.StopsServer >= 0 && !stopFailed && ARun.Refusal.Line < 0 && !FWasCanceled) {
        ARun.Refusal = {ARun.StopsServer,
                        QStringLiteral("Line %1 of the script stopped the server (%2). The statements before it were "
                                       "run; start the server again and check that the database holds what you "
                                       "expect.")
                            .arg(ARun.StopsServer + 1)
                            .arg(QLatin1String(ARun.StopsVerb))};
        FWorker->MarkConnectionCut();
    }
    const TLineError &ARefusal = ARun.Refusal;
    const qint64 lostLine = APipeline.LostLine();
    const qint64 lastRun = APipeline.LastRunLine();
    // Another connection may have run statements past the line where one was lost; say so.
    const qint64 othersRan = APipeline.LastRunLine(false);
    if (lostLine >= 0 && othersRan > lostLine + 1)
        for (TLineError &error : errors)
            if (error.Line == lostLine && error.Message.contains(QLatin1String("; nothing after it was run."))) {
                error.Message.replace(QLatin1String("; nothing after it was run."),
                                      QStringLiteral("; nothing after it was run but the statements up to line %1 "
                                                     "that the restore's other connection had run.")
                                          .arg(othersRan));
                break;
            }
    if (ARefusal.Line >= 0)
        errors.insert(std::upper_bound(errors.begin(), errors.end(), ARefusal.Line,
                                       [](qint64 ALine, const TLineError &AError) { return ALine < AError.Line; }),
                      ARefusal);
    for (const TLineError &error : std::as_const(errors))
        AddErrorMsg(error.Message);
    if (lostLine >= 0)
        FLineReached = lostLine + 1;
    else if (FWasCanceled || ARefusal.Line >= 0)
        FLineReached = lastRun;
    if (FWasCanceled || lostLine >= 0 || ARefusal.Line >= 0) {
        FWorker->Query()->Close();
        return false;
    }
    if (const QString failure = APipeline.Failure(); !failure.isEmpty()) {
        AddErrorMsg(failure + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
    if (const QString failure = ScriptFailure(ARun.Script, ARun.Splitter); !failure.isEmpty())
        AddErrorMsg(failure);
    if (FOnFinishProgress)
        FOnFinishProgress(ProgressScale);
    return !FWasError;
}

void TRestorer::AddErrorMsg(const QString &AMessage)
{
    FWasError = true;
    FErrorList.append(AMessage);
}

void TRestorer::OnCancelRestore(QObject *Sender)
{
    Q_UNUSED(Sender);
    FWasCanceled = true;
}

TRestorer *GetRestorer()
{
    // Lives until the process ends, like the connection worker it drives.
    static TRestorer *restorer = new TRestorer(GetConnectionWorker());
    return restorer;
}
