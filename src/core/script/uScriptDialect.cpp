#include "uScriptDialect.h"

#include "uMySqlClient.h"
#include "uSqlText.h"

#include <array>
#include <string_view>

namespace {
bool IsWordChar(char AChar)
{
    const auto c = static_cast<unsigned char>(AChar);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\f' || AChar == '\v';
}

// The tokens of a statement with their places, for the few rewrites below. Blanks and plain
// comments are stepped over; a version comment's opening (/*!NNNNN, /*M!NNNNNN) and its closing
// are tokens of their own, as its text is code to the server.
class TWalker
{
  public:
    enum class TType
    {
        End,
        Word,
        Name,   // `...`
        String, // '...' or "..."
        Symbol,
        Open, // a version comment's opening; Version says which
        Close
    };
    struct TToken
    {
        TType Type = TType::End;
        qsizetype Pos = 0;
        qsizetype End = 0;
        // Open: the version, -1 for MariaDB's own /*M! comments.
        int Version = 0;
        // Whether a blank or a comment stands right before it.
        bool Spaced = false;
    };

    explicit TWalker(QByteArrayView AText, qsizetype AFrom = 0, bool AInComment = false)
        : FText(AText), FPos(AFrom), FInComment(AInComment)
    {
    }

    TToken Next()
    {
        if (FPeeked) {
            FPeeked = false;
            return FPeek;
        }
        return Read();
    }
    const TToken &Peek()
    {
        if (!FPeeked) {
            FPeek = Read();
            FPeeked = true;
        }
        return FPeek;
    }
    QByteArrayView Text(const TToken &AToken) const { return FText.sliced(AToken.Pos, AToken.End - AToken.Pos); }
    bool IsWord(const TToken &AToken, std::string_view AUpper) const
    {
        return AToken.Type == TType::Word && AToken.End - AToken.Pos == qsizetype(AUpper.size()) &&
               ContainsNoCase(Text(AToken), AUpper);
    }
    bool IsSymbol(const TToken &AToken, char AChar) const
    {
        return AToken.Type == TType::Symbol && FText[AToken.Pos] == AChar;
    }

  private:
    TToken Read()
    {
        TToken token;
        token.Spaced = Skip();
        token.Pos = FPos;
        const qsizetype size = FText.size();
        if (FPos >= size) {
            token.End = FPos;
            return token;
        }
        const char *data = FText.data();
        const char c = data[FPos];
        const QByteArrayView rest = FText.sliced(FPos);
        if (!FInComment && (rest.startsWith("/*!") || rest.startsWith("/*M!"))) {
            const bool maria = rest.startsWith("/*M!");
            FPos += maria ? 4 : 3;
            int version = 0;
            while (FPos < size && data[FPos] >= '0' && data[FPos] <= '9' && version < 1000000)
                version = version * 10 + (data[FPos++] - '0');
            token.Type = TType::Open;
            token.Version = maria ? -1 : version;
            FInComment = true;
        } else if (FInComment && rest.startsWith("*/")) {
            FPos += 2;
            token.Type = TType::Close;
            FInComment = false;
        } else if (IsWordChar(c)) {
            while (FPos < size && IsWordChar(data[FPos]))
                ++FPos;
            token.Type = TType::Word;
        } else if (c == '`' || c == '\'' || c == '"') {
            FPos = SqlQuoteEnd(data + FPos, data + size) - data;
            token.Type = c == '`' ? TType::Name : TType::String;
        } else {
            ++FPos;
            token.Type = TType::Symbol;
        }
        token.End = FPos;
        return token;
    }

    bool Skip()
    {
        const qsizetype start = FPos;
        while (FPos < FText.size()) {
            const QByteArrayView rest = FText.sliced(FPos);
            const char c = rest[0];
            if (IsBlank(c)) {
                ++FPos;
            } else if (rest.startsWith("/*") && !rest.startsWith("/*!") && !rest.startsWith("/*M!")) {
                const qsizetype end = FText.indexOf("*/", FPos + 2);
                FPos = end < 0 ? FText.size() : end + 2;
            } else if (c == '#' || (rest.startsWith("--") && (rest.size() == 2 || IsBlank(rest[2])))) {
                const qsizetype end = FText.indexOf('\n', FPos);
                FPos = end < 0 ? FText.size() : end + 1;
            } else {
                break;
            }
        }
        return FPos > start;
    }

    QByteArrayView FText;
    qsizetype FPos;
    bool FInComment;
    TToken FPeek;
    bool FPeeked = false;
};

using TType = TWalker::TType;

// A name as written: a bare word, or the text between the quotes of a simple quoted one.
QByteArray Unquoted(const TWalker &AWalker, const TWalker::TToken &AToken)
{
    const QByteArrayView text = AWalker.Text(AToken);
    if (AToken.Type == TType::Word)
        return text.toByteArray();
    if (text.size() < 2)
        return QByteArray();
    const char quote = text[0];
    QByteArray inner = text.sliced(1, text.size() - 2).toByteArray();
    inner.replace(QByteArray(2, quote), QByteArray(1, quote));
    return inner;
}

bool IsNameToken(const TWalker::TToken &AToken)
{
    return AToken.Type == TType::Word || AToken.Type == TType::Name || AToken.Type == TType::String;
}

// MySQL 8's collations of the Unicode Collation Algorithm 9.0 are all NO PAD; MariaDB 10.10 and
// later have UCA 14.0 collations with the same accent and case rules, NO PAD among them
// (utf8mb4_uca1400_nopad_ai_ci: "nopad" keeps trailing spaces significant as in MySQL). Older
// servers fall back on what keeps every value the source told apart distinct, so that a unique
// key that held there holds here:
//
//   MySQL 8                      MariaDB 10.10+                      MariaDB 10.6 to 10.9
//   utf8mb4_0900_ai_ci           utf8mb4_uca1400_nopad_ai_ci         utf8mb4_unicode_520_nopad_ci
//                                (same rules, newer Unicode)         (UCA 5.2, also accent and case blind)
//   utf8mb4_0900_as_ci           utf8mb4_uca1400_nopad_as_ci         utf8mb4_nopad_bin (stricter: only
//   utf8mb4_0900_as_cs           utf8mb4_uca1400_nopad_as_cs         identical text compares equal)
//   utf8mb4_0900_bin             utf8mb4_nopad_bin                   utf8mb4_nopad_bin (both compare
//                                                                    code points, no padding)
//   utf8mb4_xx_0900_ai_ci/as_cs  utf8mb4_uca1400_LANG_nopad_*        as the root collation above
//                                (the same CLDR tailoring, table below)
//   utf8mb4_ja_0900_as_cs_ks     utf8mb4_uca1400_nopad_as_cs         (kana types already differ at the
//                                                                    tertiary level that _cs compares)
//
// Languages MariaDB has no tailoring for (ru, mn, nb, nn, bs, sr_latn, gl, ja, zh, ...) take the
// root collation of the same strength: their letters keep the root order, only the language's own
// exceptions are lost. gb18030 has no counterpart here and is not mapped: its bytes mean other
// characters in every other character set.
struct TLanguage
{
    const char *MySql;
    const char *MariaDb;
};
constexpr std::array<TLanguage, 20> Languages = {
    {{"cs", "czech"},         {"da", "danish"},     {"de_pb", "german2"}, {"eo", "esperanto"}, {"es", "spanish"},
     {"es_trad", "spanish2"}, {"et", "estonian"},   {"hr", "croatian"},   {"hu", "hungarian"}, {"is", "icelandic"},
     {"la", "roman"},         {"lt", "lithuanian"}, {"lv", "latvian"},    {"pl", "polish"},    {"ro", "romanian"},
     {"sk", "slovak"},        {"sl", "slovenian"},  {"sv", "swedish"},    {"tr", "turkish"},   {"vi", "vietnamese"}}};

// The collations that may stand in for a MySQL 8 collation, best first; empty for any other name.
QByteArrayList Candidates(const QByteArray &AName)
{
    static const QByteArray head = "utf8mb4_";
    const qsizetype at = AName.indexOf("0900_");
    if (!AName.startsWith(head) || at < qsizetype(head.size()))
        return {};
    const QByteArray rule = AName.mid(at + 5);
    if (rule == "bin")
        return {"utf8mb4_nopad_bin"};
    const QByteArray strength = rule == "as_cs_ks" ? QByteArray("as_cs") : rule;
    if (strength != "ai_ci" && strength != "as_ci" && strength != "as_cs")
        return {};
    QByteArrayList names;
    if (at > qsizetype(head.size())) {
        const QByteArray language = AName.mid(head.size(), at - head.size() - 1);
        for (const TLanguage &entry : Languages)
            if (language == entry.MySql)
                names << "utf8mb4_uca1400_" + QByteArray(entry.MariaDb) + "_nopad_" + strength;
    }
    names << "utf8mb4_uca1400_nopad_" + strength;
    names << (strength == "ai_ci" ? QByteArray("utf8mb4_unicode_520_nopad_ci") : QByteArray("utf8mb4_nopad_bin"));
    return names;
}

// Words that begin an index or constraint in a column list rather than a column.
bool IsIndexHead(const TWalker &AWalker, const TWalker::TToken &AToken)
{
    for (const std::string_view word : {"KEY", "INDEX", "UNIQUE", "FULLTEXT", "SPATIAL", "PRIMARY", "CONSTRAINT"})
        if (AWalker.IsWord(AToken, word))
            return true;
    return false;
}

bool IsObjectWord(const TWalker &AWalker, const TWalker::TToken &AToken)
{
    for (const std::string_view word : {"VIEW", "TRIGGER", "PROCEDURE", "FUNCTION", "EVENT", "PACKAGE", "TABLE"})
        if (AWalker.IsWord(AToken, word))
            return true;
    return false;
}

// The account after DEFINER =, from its first token on; false for CURRENT_USER or what is no account.
bool ReadAccount(TWalker &AWalker, TWalker::TToken AFirst, TDefinerAccount &AAccount, qsizetype &AEnd)
{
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
        if (!IsNameToken(AWalker.Peek()))
            return false;
        const TWalker::TToken host = AWalker.Next();
        AAccount.Host = Unquoted(AWalker, host);
        AEnd = host.End;
    }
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
    TWalker body(AText, ABodyFrom, true);
    std::array<TWalker::TToken, 3> words{};
    int count = 0;
    for (TWalker::TToken token = body.Next();; token = body.Next()) {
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
    if (count >= 1 && (body.IsWord(words[0], "ENCRYPTION") ||
                       (count >= 2 && body.IsWord(words[0], "DEFAULT") && body.IsWord(words[1], "ENCRYPTION"))))
        return TMySqlClause::Encryption;
    if (count == 2 && body.IsWord(words[0], "SRID"))
        return TMySqlClause::Srid;
    if (count == 2 && body.IsWord(words[0], "NOT") && body.IsWord(words[1], "ENFORCED"))
        return TMySqlClause::NotEnforced;
    return TMySqlClause::Other;
}

// The comment versions MySQL 5.7 and later write: MariaDB's own start at 100000.
bool IsMySqlOnlyVersion(int AVersion)
{
    return AVersion >= 50700 && AVersion < 100000;
}

QString Times(int ACount, const QString &AWhat)
{
    return AWhat + (ACount == 1 ? QString() : QStringLiteral(" (%1 times)").arg(ACount));
}
} // namespace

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

QString DefinerPolicyName(TDefinerPolicy APolicy)
{
    switch (APolicy) {
    case TDefinerPolicy::Keep: return QStringLiteral("keep");
    case TDefinerPolicy::Login: return QStringLiteral("login");
    case TDefinerPolicy::None: break;
    }
    return QStringLiteral("none");
}

QString AccountText(const QByteArray &AUser, const QByteArray &AHost)
{
    const QString user = QuoteIdentifier(QString::fromUtf8(AUser));
    return AHost.isEmpty() ? user : user + QLatin1Char('@') + QuoteIdentifier(QString::fromUtf8(AHost));
}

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
    dialect.Version = parts.value(0).toInt() * 10000 + parts.value(1).toInt() * 100 + parts.value(2).toInt();
    const QByteArray login = query.AsString(2).toUtf8();
    const qsizetype at = login.lastIndexOf('@');
    dialect.LoginUser = at < 0 ? login : login.left(at);
    dialect.LoginHost = at < 0 ? QByteArray() : login.mid(at + 1);
    dialect.RunsMySqlComments = query.AsString(3) == QLatin1String("2");
    // MariaDB 10.10 and later list a collation of several character sets once, without its
    // character set's prefix, and give the full name in another column.
    query.Open(QStringLiteral("SELECT * FROM information_schema.COLLATION_CHARACTER_SET_APPLICABILITY"));
    const int full = query.FindField(QStringLiteral("FULL_COLLATION_NAME"));
    for (; !query.Eof(); query.Next()) {
        dialect.Collations.insert(QByteArray(query.Data(0), qsizetype(query.Length(0))).toLower());
        if (full >= 0)
            dialect.Collations.insert(QByteArray(query.Data(full), qsizetype(query.Length(full))).toLower());
    }
    query.Close();
    // Setting it to what it is changes nothing and needs the same privilege as turning it off.
    try {
        AConnection.Execute(QStringLiteral("SET @@SESSION.sql_log_bin = @@SESSION.sql_log_bin"));
    } catch (const EDatabaseError &) {
        dialect.MaySetLogBin = false;
    }
    return dialect;
}

TStatementAdapter::TStatementAdapter(TServerDialect ADialect, TDefinerPolicy APolicy)
    : FDialect(std::move(ADialect)), FPolicy(APolicy)
{
    FActive = FDialect.MariaDb || FPolicy != TDefinerPolicy::Keep || !FDialect.MaySetLogBin;
}

QByteArray TStatementAdapter::MappedCollation(const QByteArray &AName) const
{
    const QByteArray name = AName.toLower();
    if (FDialect.Collations.contains(name))
        return QByteArray();
    for (const QByteArray &candidate : Candidates(name))
        if (FDialect.Collations.contains(candidate))
            return candidate;
    return QByteArray();
}

std::optional<TDefinerAccount> TStatementAdapter::DefinerOf(QByteArrayView AStatement)
{
    TWalker walker(AStatement);
    for (TWalker::TToken token = walker.Next(); token.Type != TType::End; token = walker.Next()) {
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
    if (AClass.Kind == TKind::Rows)
        return TResult::AsIs;
    // MySQL's replication state means nothing to MariaDB, whose own GTIDs are another variable; and
    // a login that may not turn binary logging off would only fail at it.
    if (AClass.Verb == "SET" && !AClass.Assignments.isEmpty()) {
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
    for (qsizetype i = edits.size() - 1; i >= 0; --i)
        AText.replace(edits[i].Pos, edits[i].Size, edits[i].Text);
    return TResult::Rewritten;
}

void TStatementAdapter::Rewrite(QByteArrayView AText, bool ASet, bool ACollations, bool AComments, bool ADefiner,
                                QList<TEdit> &AEdits)
{
    TWalker walker(AText);
    QSet<QPair<QByteArray, QByteArray>> mapped;
    bool collateNext = false;
    bool objectSeen = false;
    int depth = 0;
    bool elementStart = false;
    bool indexElement = false;
    qsizetype elementComma = -1;
    TWalker::TToken previous;
    TWalker::TToken beforePrevious;
    for (TWalker::TToken token = walker.Next(); token.Type != TType::End; token = walker.Next()) {
        // @name is a user variable; @@name and @@scope.name are the server's.
        const bool userVariable = walker.IsSymbol(previous, '@') && !walker.IsSymbol(beforePrevious, '@');
        beforePrevious = previous;
        previous = token;
        if (token.Type == TType::Word && elementStart) {
            indexElement = IsIndexHead(walker, token);
            elementStart = false;
        }
        if (walker.IsSymbol(token, '(') || walker.IsSymbol(token, ',')) {
            if (walker.IsSymbol(token, '('))
                ++depth;
            elementStart = depth == 1;
            if (depth == 1)
                elementComma = walker.IsSymbol(token, ',') ? token.Pos : -1;
            continue;
        }
        if (walker.IsSymbol(token, ')')) {
            --depth;
            continue;
        }
        if (ACollations) {
            // COLLATE [=] name, and SET collation_xxx = name: the only places a collation is named.
            if (ASet && !userVariable && walker.IsSymbol(walker.Peek(), '=') &&
                (walker.IsWord(token, "COLLATION_CONNECTION") || walker.IsWord(token, "COLLATION_DATABASE") ||
                 walker.IsWord(token, "COLLATION_SERVER"))) {
                walker.Next();
                collateNext = true;
                continue;
            }
            if (collateNext) {
                collateNext = false;
                if (token.Type == TType::Word || token.Type == TType::String) {
                    const QByteArray name = Unquoted(walker, token);
                    const QByteArray to = name.contains("_0900_") ? MappedCollation(name) : QByteArray();
                    if (!to.isEmpty()) {
                        AEdits.append({token.Pos, token.End - token.Pos, to});
                        mapped.insert({name.toLower(), to});
                    }
                }
                continue;
            }
            if (walker.IsWord(token, "COLLATE")) {
                collateNext = true;
                if (walker.IsSymbol(walker.Peek(), '='))
                    walker.Next();
                continue;
            }
        }
        if (ADefiner && !objectSeen && walker.IsWord(token, "DEFINER") && walker.IsSymbol(walker.Peek(), '=')) {
            walker.Next();
            TDefinerAccount account;
            qsizetype end = 0;
            if (ReadAccount(walker, walker.Next(), account, end)) {
                ++FDefiners[account];
                AEdits.append({token.Pos, end - token.Pos,
                               FPolicy == TDefinerPolicy::Login ? QByteArray("DEFINER=CURRENT_USER") : QByteArray()});
            }
            objectSeen = true;
            continue;
        }
        if (IsObjectWord(walker, token))
            objectSeen = true;
        if (AComments && token.Type == TType::Open && IsMySqlOnlyVersion(token.Version)) {
            qsizetype closeEnd = -1;
            const TMySqlClause clause = ClauseOf(AText, token.End, closeEnd);
            if (clause == TMySqlClause::Other || closeEnd < 0)
                continue;
            QByteArray replacement;
            if (clause == TMySqlClause::Invisible && indexElement) {
                // MySQL's invisible index is one the optimizer does not use: MariaDB's IGNORED.
                replacement = "IGNORED";
                ++FConverted[QStringLiteral("an invisible index became IGNORED")];
            } else if (clause == TMySqlClause::Invisible) {
                if (FDialect.RunsMySqlComments)
                    continue;
                replacement = "INVISIBLE";
                ++FConverted[QStringLiteral("/*!80023 INVISIBLE */ became INVISIBLE")];
            } else if (clause == TMySqlClause::NotEnforced) {
                // A check MySQL did not enforce: MariaDB would enforce it (or reject the clause), so
                // the constraint goes, from the comma before it.
                if (elementComma < 0)
                    continue;
                while (!AEdits.isEmpty() && AEdits.last().Pos >= elementComma)
                    AEdits.removeLast();
                AEdits.append({elementComma, closeEnd - elementComma, QByteArray()});
                ++FLeftOut[QStringLiteral("CHECK constraint marked NOT ENFORCED")];
                walker = TWalker(AText, closeEnd);
                continue;
            } else {
                // DEFAULT ENCRYPTION, ENCRYPTION and SRID: MariaDB has no such clause; one that
                // skips these comments needs nothing.
                if (!FDialect.RunsMySqlComments)
                    continue;
                ++FLeftOut[clause == TMySqlClause::Srid ? QStringLiteral("SRID") : QStringLiteral("ENCRYPTION")];
            }
            AEdits.append({token.Pos, closeEnd - token.Pos, replacement});
            walker = TWalker(AText, closeEnd);
        }
    }
    for (const auto &pair : std::as_const(mapped))
        ++FMapped[pair];
}

QStringList TStatementAdapter::Notes() const
{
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
    total = 0;
    if (const QString parts = DescribeCounts(FConverted, total); total > 0)
        notes << (total == 1 ? QStringLiteral("1 MySQL-only clause was turned into MariaDB's form: ")
                             : QStringLiteral("%1 MySQL-only clauses were turned into MariaDB's form: ").arg(total)) +
                     parts + QLatin1Char('.');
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
