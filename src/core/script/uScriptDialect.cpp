/*
 * Adapts the statements of a script to the server it is restored to. ReadServerDialect asks the
 * server for its version, whether it is MariaDB, its login account, its collations and whether it
 * may set sql_log_bin. TStatementAdapter then takes classified statements one at a time. Adapt
 * leaves out SET statements the server cannot run. Only when cheap text tests find something to
 * change does it walk the tokens, with a TRewrite state that tracks bracket depth and the current
 * element of the outermost list. The walk collects edits, which are applied from the end
 * backwards. Counts of mapped collations, left-out and converted clauses, and definers build up
 * across Adapt calls, and Notes reports them.
 */
#include "uScriptDialect.h"

#include "uCollationMap.h"
#include "uMySqlClient.h"
#include "uSqlText.h"
#include "uSqlTokens.h"

#include <array>
#include <string_view>

namespace {
using TType = TSqlWalker::TType;

// A name as written: a bare word, or the text between the quotes of a simple quoted one.
QByteArray Unquoted(const TSqlWalker &AWalker, const TSqlWalker::TToken &AToken)
{
    const QByteArrayView text = AWalker.Text(AToken);
    if (AToken.Type == TType::Word)
        return text.toByteArray();
    // A token under two characters has no inner text and gives an empty name.
    if (text.size() < 2)
        return QByteArray();
    const char quote = text[0];
    QByteArray inner = text.sliced(1, text.size() - 2).toByteArray();
    // Doubled quotes become one, so `a``b` gives a`b and 'x''y' gives x'y; backslash escapes stay
    // as written.
    inner.replace(QByteArray(2, quote), QByteArray(1, quote));
    return inner;
}

// An account may be written as a bare word, as a Name token or as a string literal, as in
// 'root'@'localhost'.
bool IsNameToken(const TSqlWalker::TToken &AToken)
{
    return AToken.Type == TType::Word || AToken.Type == TType::Name || AToken.Type == TType::String;
}

// Words that begin an index or constraint in a column list rather than a column.
bool IsIndexHead(const TSqlWalker &AWalker, const TSqlWalker::TToken &AToken)
{
    for (const std::string_view word : {"KEY", "INDEX", "UNIQUE", "FULLTEXT", "SPATIAL", "PRIMARY", "CONSTRAINT"})
        if (AWalker.IsWord(AToken, word))
            return true;
    return false;
}

// Words that name the object of a CREATE or ALTER; a DEFINER clause comes before them, so scans
// stop here.
bool IsObjectWord(const TSqlWalker &AWalker, const TSqlWalker::TToken &AToken)
{
    for (const std::string_view word : {"VIEW", "TRIGGER", "PROCEDURE", "FUNCTION", "EVENT", "PACKAGE", "TABLE"})
        if (AWalker.IsWord(AToken, word))
            return true;
    return false;
}

// The account after DEFINER =, from its first token on; false for CURRENT_USER or what is no account.
bool ReadAccount(TSqlWalker &AWalker, TSqlWalker::TToken AFirst, TDefinerAccount &AAccount, qsizetype &AEnd)
{
    // CURRENT_USER and CURRENT_USER() both set AEnd past their last token, even though false is
    // returned.
    if (AWalker.IsWord(AFirst, "CURRENT_USER")) {
        AEnd = AFirst.End;
        if (AWalker.IsSymbol(AWalker.Peek(), '(')) {
            AWalker.Next();
            if (AWalker.IsSymbol(AWalker.Peek(), ')'))
                AEnd = AWalker.Next().End;
        }
        return false;
    }
    if (!IsNameToken(AFirst))
        return false;
    AAccount.User = Unquoted(AWalker, AFirst);
    AAccount.Host.clear();
    AEnd = AFirst.End;
    // A role has no host.
    if (AWalker.IsSymbol(AWalker.Peek(), '@')) {
        AWalker.Next();
        // An @ with no name after it makes the whole account unreadable.
        if (!IsNameToken(AWalker.Peek()))
            return false;
        const TSqlWalker::TToken host = AWalker.Next();
        AAccount.Host = Unquoted(AWalker, host);
        AEnd = host.End;
    }
    // An empty user, as from '' or a quoted token too short to hold a name, counts as no account.
    return !AAccount.User.isEmpty();
}

// What a MySQL-only version comment holds, as far as a rewrite cares.
enum class TMySqlClause
{
    Other,
    Invisible,
    Encryption,
    Srid,
    NotEnforced
};

TMySqlClause ClauseOf(QByteArrayView AText, qsizetype ABodyFrom, qsizetype &ACloseEnd)
{
    TSqlWalker body(AText, ABodyFrom, true);
    std::array<TSqlWalker::TToken, 3> words{};
    int count = 0;
    for (TSqlWalker::TToken token = body.Next();; token = body.Next()) {
        // A comment with no close is Other, and ACloseEnd stays as passed.
        if (token.Type == TType::End)
            return TMySqlClause::Other;
        if (token.Type == TType::Close) {
            ACloseEnd = token.End;
            break;
        }
        if (count < int(words.size()))
            words[size_t(count)] = token;
        ++count;
    }
    if (count == 1 && body.IsWord(words[0], "INVISIBLE"))
        return TMySqlClause::Invisible;
    // Any count is allowed here because a value follows, as in ENCRYPTION='Y' or DEFAULT
    // ENCRYPTION='N'.
    if (count >= 1 && (body.IsWord(words[0], "ENCRYPTION") ||
                       (count >= 2 && body.IsWord(words[0], "DEFAULT") && body.IsWord(words[1], "ENCRYPTION"))))
        return TMySqlClause::Encryption;
    // SRID and its number make exactly two tokens, as in SRID 0.
    if (count == 2 && body.IsWord(words[0], "SRID"))
        return TMySqlClause::Srid;
    if (count == 2 && body.IsWord(words[0], "NOT") && body.IsWord(words[1], "ENFORCED"))
        return TMySqlClause::NotEnforced;
    return TMySqlClause::Other;
}

// The comment versions MySQL 5.7 and later write: MariaDB's own start at 100000.
bool IsMySqlOnlyVersion(int AVersion)
{
    // 80023 passes; 50100 and 100500 do not.
    return AVersion >= 50700 && AVersion < 100000;
}

// Times(1, "SRID") gives SRID; Times(3, "SRID") gives SRID (3 times).
QString Times(int ACount, const QString &AWhat)
{
    return AWhat + (ACount == 1 ? QString() : QStringLiteral(" (%1 times)").arg(ACount));
}
} // namespace

// Only these exact lower-case names match; "Keep" gives nullopt.
std::optional<TDefinerPolicy> ParseDefinerPolicy(const QString &AName)
{
    if (AName == QLatin1String("keep"))
        return TDefinerPolicy::Keep;
    if (AName == QLatin1String("login"))
        return TDefinerPolicy::Login;
    if (AName == QLatin1String("none"))
        return TDefinerPolicy::None;
    return std::nullopt;
}

// The inverse of ParseDefinerPolicy; an out-of-range value falls through to "none".
QString DefinerPolicyName(TDefinerPolicy APolicy)
{
    switch (APolicy) {
    case TDefinerPolicy::Keep: return QStringLiteral("keep");
    case TDefinerPolicy::Login: return QStringLiteral("login");
    case TDefinerPolicy::None: break;
    }
    return QStringLiteral("none");
}

// A role, with an empty host, prints as the quoted user alone; otherwise user@host, with each part
// quoted.
QString AccountText(const QByteArray &AUser, const QByteArray &AHost)
{
    const QString user = QuoteIdentifier(QString::fromUtf8(AUser));
    return AHost.isEmpty() ? user : user + QLatin1Char('@') + QuoteIdentifier(QString::fromUtf8(AHost));
}

// Adds each count to ATotal rather than setting it, so the caller zeroes ATotal first. The map's
// key order fixes the order of the parts.
QString DescribeCounts(const std::map<QString, int> &ACounts, int &ATotal)
{
    QStringList parts;
    for (const auto &[what, count] : ACounts) {
        parts << Times(count, what);
        ATotal += count;
    }
    return parts.join(QStringLiteral(", "));
}

TServerDialect ReadServerDialect(TMySqlConnection &AConnection)
{
    TServerDialect dialect;
    TMySqlQuery query(&AConnection);
    // The comment's text runs only on a server that runs MySQL 8's comments.
    query.Open(QStringLiteral("SELECT VERSION(), @@version_comment, CURRENT_USER(), 1 /*!80000 + 1 */"));
    const QString version = query.AsString(0);
    dialect.MariaDb = version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
                      query.AsString(1).contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    const QStringList parts = version.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    // "10.11.6-MariaDB-log" gives parts 10, 11 and 6, which make 101106; "8.0.36" makes 80036; a
    // missing part counts as 0.
    dialect.Version = parts.value(0).toInt() * 10000 + parts.value(1).toInt() * 100 + parts.value(2).toInt();
    const QByteArray login = query.AsString(2).toUtf8();
    // CURRENT_USER() returns user@host. Splitting at the last @ keeps a user name that holds an @
    // whole; with no @, the host is empty.
    const qsizetype at = login.lastIndexOf('@');
    dialect.LoginUser = at < 0 ? login : login.left(at);
    dialect.LoginHost = at < 0 ? QByteArray() : login.mid(at + 1);
    // 1 + 1 gives 2 only where the version comment ran; elsewhere the column is 1.
    dialect.RunsMySqlComments = query.AsString(3) == QLatin1String("2");
    // MariaDB 10.10 and later list a collation of several character sets once, without its
    // character set's prefix, and give the full name in another column.
    query.Open(QStringLiteral("SELECT * FROM information_schema.COLLATION_CHARACTER_SET_APPLICABILITY"));
    // -1 when the column is absent; then only column 0 is added.
    const int full = query.FindField(QStringLiteral("FULL_COLLATION_NAME"));
    for (; !query.Eof(); query.Next()) {
        // Names are lowered so that MappedCollation, which lowers its input too, can look them up
        // in any case.
        dialect.Collations.insert(QByteArray(query.Data(0), qsizetype(query.Length(0))).toLower());
        if (full >= 0)
            dialect.Collations.insert(QByteArray(query.Data(full), qsizetype(query.Length(full))).toLower());
    }
    query.Close();
    // Setting it to what it is changes nothing and needs the same privilege as turning it off.
    try {
        // Only a failure changes MaySetLogBin, and any database error counts as one.
        AConnection.Execute(QStringLiteral("SET @@SESSION.sql_log_bin = @@SESSION.sql_log_bin"));
    } catch (const EDatabaseError &) {
        dialect.MaySetLogBin = false;
    }
    return dialect;
}

TStatementAdapter::TStatementAdapter(TServerDialect ADialect, TDefinerPolicy APolicy)
    : FDialect(std::move(ADialect)), FPolicy(APolicy)
{
    // Inactive only on a server that is not MariaDB, with definers kept and a login that may set
    // sql_log_bin.
    FActive = FDialect.MariaDb || FPolicy != TDefinerPolicy::Keep || !FDialect.MaySetLogBin;
}

// Empty when the server already knows the name or none of the candidates; otherwise the first
// candidate, in CollationCandidates' order, that the server has.
QByteArray TStatementAdapter::MappedCollation(const QByteArray &AName) const
{
    const QByteArray name = AName.toLower();
    if (FDialect.Collations.contains(name))
        return QByteArray();
    for (const QByteArray &candidate : CollationCandidates(name))
        if (FDialect.Collations.contains(candidate))
            return candidate;
    return QByteArray();
}

// Looks only before the object word, where the clause belongs. Nothing is returned for
// CURRENT_USER or an account it cannot read.
std::optional<TDefinerAccount> TStatementAdapter::DefinerOf(QByteArrayView AStatement)
{
    TSqlWalker walker(AStatement);
    for (TSqlWalker::TToken token = walker.Next(); token.Type != TType::End; token = walker.Next()) {
        if (IsObjectWord(walker, token))
            break;
        if (!walker.IsWord(token, "DEFINER") || !walker.IsSymbol(walker.Peek(), '='))
            continue;
        walker.Next();
        TDefinerAccount account;
        qsizetype end = 0;
        if (ReadAccount(walker, walker.Next(), account, end))
            return account;
        break;
    }
    return std::nullopt;
}

TStatementAdapter::TResult TStatementAdapter::Adapt(const TStatementClass &AClass, QByteArray &AText)
{
    using TKind = TStatementClass::TKind;
    // Row data passes through untouched.
    if (AClass.Kind == TKind::Rows)
        return TResult::AsIs;
    // MySQL's replication state means nothing to MariaDB, whose own GTIDs are another variable; and
    // a login that may not turn binary logging off would only fail at it.
    if (AClass.Verb == "SET" && !AClass.Assignments.isEmpty()) {
        // gtid starts true only on MariaDB, and logBin only when the login may not set
        // sql_log_bin. Each stays true only if every assignment targets that server variable, so
        // SET @@GLOBAL.gtid_purged='x', @v=1 runs as written.
        bool gtid = FDialect.MariaDb;
        bool logBin = !FDialect.MaySetLogBin;
        for (const TStatementClass::TAssignment &assignment : AClass.Assignments) {
            gtid = gtid && !assignment.UserTarget && assignment.Target == "gtid_purged";
            logBin = logBin && !assignment.UserTarget && assignment.Target == "sql_log_bin";
        }
        if (gtid || logBin) {
            ++FLeftOut[gtid ? QStringLiteral("SET @@GLOBAL.GTID_PURGED") : QStringLiteral("SET SQL_LOG_BIN")];
            return TResult::LeftOut;
        }
    }
    // Cheap byte tests come first; only a statement that may hold something to change is walked.
    const bool collations = FDialect.MariaDb && AText.contains("_0900_");
    const bool comments = FDialect.MariaDb && (AText.contains("/*!8") || AText.contains("/*!9"));
    const bool definer = FPolicy != TDefinerPolicy::Keep && (AClass.Verb == "CREATE" || AClass.Verb == "ALTER") &&
                         ContainsNoCase(AText, "DEFINER");
    if (!collations && !comments && !definer)
        return TResult::AsIs;
    QList<TEdit> edits;
    Rewrite(AText, AClass.Verb == "SET", collations, comments, definer, edits);
    if (edits.isEmpty())
        return TResult::AsIs;
    // Edits come in text order; applying them from the last one keeps the earlier positions valid.
    for (qsizetype i = edits.size() - 1; i >= 0; --i)
        AText.replace(edits[i].Pos, edits[i].Size, edits[i].Text);
    return TResult::Rewritten;
}

// Where a rewrite stands in the statement: the element of the outermost brackets it is in, and what
// the words so far asked for.
struct TStatementAdapter::TRewrite
{
    // Borrows the statement's text and the caller's edit list, which must outlive it.
    explicit TRewrite(QByteArrayView AText, QList<TEdit> &AEdits) : Text(AText), Walker(AText), Edits(AEdits) {}

    QByteArrayView Text;
    TSqlWalker Walker;
    QList<TEdit> &Edits;
    // Each original and mapped pair is kept once per statement, so FMapped counts statements, not
    // occurrences.
    QSet<QPair<QByteArray, QByteArray>> Mapped;
    // Set after COLLATE or SET collation_xxx =: the next token is a collation name.
    bool CollateNext = false;
    // Once set by an object word or a DEFINER clause, later DEFINER words are left alone.
    bool ObjectSeen = false;
    int Depth = 0;
    // True right after a ( or , at depth 1, until the element's first word is seen.
    bool ElementStart = false;
    bool IndexElement = false;
    // Position of the comma that opened the current depth-1 element; -1 for the first element,
    // which has no comma before it.
    qsizetype ElementComma = -1;
};

void TStatementAdapter::Rewrite(QByteArrayView AText, bool ASet, bool ACollations, bool AComments, bool ADefiner,
                                QList<TEdit> &AEdits)
{
    TRewrite rewrite(AText, AEdits);
    TSqlWalker &walker = rewrite.Walker;
    TSqlWalker::TToken previous;
    TSqlWalker::TToken beforePrevious;
    for (TSqlWalker::TToken token = walker.Next(); token.Type != TType::End; token = walker.Next()) {
        // @name is a user variable; @@name and @@scope.name are the server's.
        const bool userVariable = walker.IsSymbol(previous, '@') && !walker.IsSymbol(beforePrevious, '@');
        // The two tokens before this one feed the @ test above. They are updated before any
        // continue, so brackets count too.
        beforePrevious = previous;
        previous = token;
        // The first word of a top-level element decides whether it is an index. In (a INT, KEY k
        // (a)), the element after the comma is one.
        if (token.Type == TType::Word && rewrite.ElementStart) {
            rewrite.IndexElement = IsIndexHead(walker, token);
            rewrite.ElementStart = false;
        }
        // A comma inside DECIMAL(10,2) is at depth 2, so it starts no element and leaves
        // ElementComma as it was.
        if (walker.IsSymbol(token, '(') || walker.IsSymbol(token, ',')) {
            if (walker.IsSymbol(token, '('))
                ++rewrite.Depth;
            rewrite.ElementStart = rewrite.Depth == 1;
            if (rewrite.Depth == 1)
                rewrite.ElementComma = walker.IsSymbol(token, ',') ? token.Pos : -1;
            continue;
        }
        if (walker.IsSymbol(token, ')')) {
            --rewrite.Depth;
            continue;
        }
        // In SET @collation_connection = x the name is a user variable, so it is not read as the
        // server's setting.
        if (ACollations && TakeCollation(rewrite, token, ASet && !userVariable))
            continue;
        // Only the first DEFINER before the object word is handled, since TakeDefiner sets
        // ObjectSeen.
        if (ADefiner && !rewrite.ObjectSeen && walker.IsWord(token, "DEFINER") && walker.IsSymbol(walker.Peek(), '=')) {
            TakeDefiner(rewrite, token);
            continue;
        }
        if (IsObjectWord(walker, token))
            rewrite.ObjectSeen = true;
        // Comments with a MariaDB or older version number run as they are and get no edit here.
        if (AComments && token.Type == TType::Open && IsMySqlOnlyVersion(token.Version))
            TakeMySqlComment(rewrite, token);
    }
    // Each mapped pair counts once for this statement.
    for (const auto &pair : std::as_const(rewrite.Mapped))
        ++FMapped[pair];
}

// COLLATE [=] name, and SET collation_xxx = name: the only places a collation is named. True when
// the token was one of them. ASetting: a SET statement's word may name a server variable here.
bool TStatementAdapter::TakeCollation(TRewrite &ARewrite, const TSqlWalker::TToken &AToken, bool ASetting)
{
    TSqlWalker &walker = ARewrite.Walker;
    // Consumes the =, so the next token handled is the name.
    if (ASetting && walker.IsSymbol(walker.Peek(), '=') &&
        (walker.IsWord(AToken, "COLLATION_CONNECTION") || walker.IsWord(AToken, "COLLATION_DATABASE") ||
         walker.IsWord(AToken, "COLLATION_SERVER"))) {
        walker.Next();
        ARewrite.CollateNext = true;
        return true;
    }
    // The token after COLLATE is consumed even when it is no name.
    if (ARewrite.CollateNext) {
        ARewrite.CollateNext = false;
        if (AToken.Type == TType::Word || AToken.Type == TType::String) {
            const QByteArray name = Unquoted(walker, AToken);
            const QByteArray to = name.contains("_0900_") ? MappedCollation(name) : QByteArray();
            if (!to.isEmpty()) {
                // The edit replaces the whole token, quotes included, so 'utf8mb4_0900_ai_ci'
                // becomes a bare mapped name.
                ARewrite.Edits.append({AToken.Pos, AToken.End - AToken.Pos, to});
                ARewrite.Mapped.insert({name.toLower(), to});
            }
        }
        return true;
    }
    if (!walker.IsWord(AToken, "COLLATE"))
        return false;
    ARewrite.CollateNext = true;
    // COLLATE = name and COLLATE name both leave the walker just before the name.
    if (walker.IsSymbol(walker.Peek(), '='))
        walker.Next();
    return true;
}

// DEFINER = account, with the walker on the "=".
void TStatementAdapter::TakeDefiner(TRewrite &ARewrite, const TSqlWalker::TToken &AToken)
{
    TSqlWalker &walker = ARewrite.Walker;
    // Skips the =, so ReadAccount starts at the account's first token.
    walker.Next();
    TDefinerAccount account;
    qsizetype end = 0;
    // CURRENT_USER or an account that cannot be read gets no edit and no count. Login turns the
    // clause into DEFINER=CURRENT_USER; None removes it, from DEFINER through the account.
    if (ReadAccount(walker, walker.Next(), account, end)) {
        ++FDefiners[account];
        ARewrite.Edits.append({AToken.Pos, end - AToken.Pos,
                               FPolicy == TDefinerPolicy::Login ? QByteArray("DEFINER=CURRENT_USER") : QByteArray()});
    }
    // Even an unread definer ends the search, so a later DEFINER word is not taken.
    ARewrite.ObjectSeen = true;
}

// A version comment that only MySQL runs: its clause in MariaDB's form, or left out.
void TStatementAdapter::TakeMySqlComment(TRewrite &ARewrite, const TSqlWalker::TToken &AToken)
{
    qsizetype closeEnd = -1;
    const TMySqlClause clause = ClauseOf(ARewrite.Text, AToken.End, closeEnd);
    // An unclosed comment, or one holding any other clause, stays as written.
    if (clause == TMySqlClause::Other || closeEnd < 0)
        return;
    QByteArray replacement;
    if (clause == TMySqlClause::Invisible && ARewrite.IndexElement) {
        // MySQL's invisible index is one the optimizer does not use: MariaDB's IGNORED.
        replacement = "IGNORED";
        ++FConverted[QStringLiteral("an invisible index became IGNORED")];
    } else if (clause == TMySqlClause::Invisible) {
        // A server that runs MySQL comments already makes the column invisible.
        if (FDialect.RunsMySqlComments)
            return;
        replacement = "INVISIBLE";
        ++FConverted[QStringLiteral("/*!80023 INVISIBLE */ became INVISIBLE")];
    } else if (clause == TMySqlClause::NotEnforced) {
        // A check MySQL did not enforce: MariaDB would enforce it (or reject the clause), so the
        // constraint goes, from the comma before it.
        if (ARewrite.ElementComma < 0)
            return;
        // Earlier edits inside the removed element, such as a mapped collation, would overlap the
        // removal, so they are dropped.
        while (!ARewrite.Edits.isEmpty() && ARewrite.Edits.last().Pos >= ARewrite.ElementComma)
            ARewrite.Edits.removeLast();
        ARewrite.Edits.append({ARewrite.ElementComma, closeEnd - ARewrite.ElementComma, QByteArray()});
        ++FLeftOut[QStringLiteral("CHECK constraint marked NOT ENFORCED")];
        // The walker restarts after the close, so the removed tokens are not walked again.
        ARewrite.Walker = TSqlWalker(ARewrite.Text, closeEnd);
        return;
    } else {
        // DEFAULT ENCRYPTION, ENCRYPTION and SRID: MariaDB has no such clause; one that skips these
        // comments needs nothing.
        if (!FDialect.RunsMySqlComments)
            return;
        // The replacement stays empty, so the whole comment is removed.
        ++FLeftOut[clause == TMySqlClause::Srid ? QStringLiteral("SRID") : QStringLiteral("ENCRYPTION")];
    }
    // The edit spans from the comment's opening token through its close.
    ARewrite.Edits.append({AToken.Pos, closeEnd - AToken.Pos, replacement});
    ARewrite.Walker = TSqlWalker(ARewrite.Text, closeEnd);
}

QStringList TStatementAdapter::Notes() const
{
    // One line per mapped pair and per definer, plus one summary each for left-out and converted
    // clauses when any were counted.
    QStringList notes;
    for (const auto &[pair, count] : FMapped)
        notes << QStringLiteral("%1 was mapped to %2 in %3: the server has no %1.")
                     .arg(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second),
                          count == 1 ? QStringLiteral("1 statement") : QStringLiteral("%1 statements").arg(count));
    int total = 0;
    if (const QString parts = DescribeCounts(FLeftOut, total); total > 0)
        notes << (total == 1 ? QStringLiteral("1 MySQL-only clause or statement was left out: ")
                             : QStringLiteral("%1 MySQL-only clauses and statements were left out: ").arg(total)) +
                     parts + QLatin1Char('.');
    // DescribeCounts adds into total, so total is zeroed again before the second call.
    total = 0;
    if (const QString parts = DescribeCounts(FConverted, total); total > 0)
        notes << (total == 1 ? QStringLiteral("1 MySQL-only clause was turned into MariaDB's form: ")
                             : QStringLiteral("%1 MySQL-only clauses were turned into MariaDB's form: ").arg(total)) +
                     parts + QLatin1Char('.');
    // The same login is named under both policies: the account that the objects now run as.
    const QString login = AccountText(FDialect.LoginUser, FDialect.LoginHost);
    for (const auto &[account, count] : FDefiners) {
        const QString objects =
            count == 1 ? QStringLiteral("1 object had") : QStringLiteral("%1 objects had").arg(count);
        notes << QStringLiteral("%1 DEFINER %2; ").arg(objects, AccountText(account.User, account.Host)) +
                     (FPolicy == TDefinerPolicy::Login
                          ? QStringLiteral("they now run as %1.").arg(login)
                          : QStringLiteral("the clause was left out, so they run as %1.").arg(login));
    }
    return notes;
}
