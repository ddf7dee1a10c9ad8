// The restore's looks at the server and the script before a run: the preview, the check of a
// script's statements and of the accounts its objects name as DEFINER.

#include "uConnectionWorker.h"
#include "uDatabaseObjects.h"
#include "uRestorer.h"
#include "uScriptReader.h"
#include "uStatementClassifier.h"
#include "uUtils.h"

#include <QFileInfo>

namespace {
// Counts the account a CREATE or ALTER statement names as DEFINER.
void CountDefiner(std::map<TDefinerAccount, int> &AAccounts, QByteArrayView AStatement, const QByteArray &AVerb)
{
    if ((AVerb != "CREATE" && AVerb != "ALTER") || !ContainsNoCase(AStatement, "DEFINER"))
        return;
    if (const std::optional<TDefinerAccount> account = TStatementAdapter::DefinerOf(AStatement))
        ++AAccounts[*account];
}
} // namespace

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
