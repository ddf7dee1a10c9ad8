/*
 * Turns SQL text into tokens for the two readers declared with them. TSqlLexer gives each token's
 * text without its quotes, variable names in lower case, and a flag for a blank or comment before
 * it; it steps over only the opening and closing of an executable comment, so its body is read as
 * code. TSqlWalker gives positions instead, reports a version comment's opening and closing as
 * tokens of their own, and keeps in FInComment whether it is inside one. Both run Skip before each
 * token, and the look-ahead base calls Read.
 */
#include "uSqlTokens.h"

#include "uSqlText.h"
#include "uStatementClassifier.h"

// Consumes the token only when it is the keyword AUpper, in any case, so a caller can test
// optional words one after another without losing a token.
bool TSqlLexer::TakeIf(std::string_view AUpper)
{
    if (!Peek().Is(AUpper))
        return false;
    Next();
    return true;
}

bool TSqlLexer::TakeName(QByteArray &ATable, QByteArray &ADatabase)
{
    if (!Peek().IsName())
        return false;
    ATable = Next().Text;
    ADatabase.clear();
    // A dot counts only when no blank or comment comes before it, and the name in front of it
    // becomes the database: `db`.`t` gives ATable t and ADatabase db. Only one dot is read.
    if (Peek().IsSymbol('.') && !Peek().Spaced) {
        Next();
        if (!Peek().IsName())
            return false;
        ADatabase = ATable;
        ATable = Next().Text;
    }
    return true;
}

TSqlLexToken TSqlLexer::Read()
{
    TToken token;
    token.Spaced = Skip();
    // Set after the blanks are skipped, so Pos() of a peeked token points at its first byte and
    // not at the blanks before it.
    FPeekPos = FPos;
    if (FPos >= FText.size())
        return token;
    const char *p = FText.data() + FPos;
    const char *const end = FText.data() + FText.size();
    const char c = *p;
    if (IsSqlNameChar(c)) {
        const char *word = p;
        while (p < end && IsSqlNameChar(*p))
            ++p;
        token.Type = TType::Word;
        token.Text = QByteArray(word, p - word);
    } else if (c == '`' || c == '\'' || c == '"') {
        const char *close = SqlQuoteEnd(p, end);
        token.Type = c == '`' ? TType::Name : TType::String;
        // The qMax keeps the length at zero when a lone opening quote ends the text, since
        // SqlQuoteEnd then returns one past it. Strings keep their escapes as written; only a
        // backquoted name has its doubled backquotes undone.
        token.Text = QByteArray(p + 1, qMax<qsizetype>(0, close - p - 2));
        if (c == '`')
            token.Text.replace("``", "`");
        p = close;
    } else if (c == '@') {
        p = ReadVariable(p, end, token);
    } else {
        token.Type = TType::Symbol;
        token.Symbol = c;
        ++p;
    }
    FPos = p - FText.data();
    return token;
}

const char *TSqlLexer::ReadVariable(const char *AFrom, const char *AEnd, TToken &AToken)
{
    // @@ marks a system variable, whose bare name may carry a dotted scope: @@SESSION.sql_mode
    // gives SystemVar session.sql_mode. Both kinds are folded to lower case.
    const bool system = AFrom + 1 < AEnd && AFrom[1] == '@';
    const char *p = AFrom + (system ? 2 : 1);
    const char *name = p;
    if (p < AEnd && (*p == '`' || *p == '\'' || *p == '"')) {
        p = SqlQuoteEnd(p, AEnd);
        AToken.Text = FoldName(QByteArrayView(name + 1, qMax<qsizetype>(0, p - name - 2)));
    } else {
        while (p < AEnd && (IsSqlNameChar(*p) || (system && *p == '.')))
            ++p;
        AToken.Text = FoldName(QByteArrayView(name, p - name));
    }
    AToken.Type = system ? TType::SystemVar : TType::UserVar;
    return p;
}

bool TSqlLexer::Skip()
{
    const qsizetype start = FPos;
    while (FPos < FText.size()) {
        const char c = FText[FPos];
        const QByteArrayView rest = FText.sliced(FPos);
        if (IsSqlBlank(c)) {
            ++FPos;
        } else if (rest.startsWith("/*!") || rest.startsWith("/*M!")) {
            FPos += rest.startsWith("/*M!") ? 4 : 3;
            while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9')
                ++FPos;
        } else if (rest.startsWith("*/")) {
            FPos += 2;
        } else if (rest.startsWith("/*")) {
            const qsizetype end = FText.indexOf("*/", FPos + 2);
            FPos = end < 0 ? FText.size() : end + 2;
        } else if (c == '#' || rest.startsWith("-- ") || rest == "--" || rest.startsWith("--\n") ||
                   rest.startsWith("--\t") || rest.startsWith("--\r")) {
            const qsizetype end = FText.indexOf('\n', FPos);
            FPos = end < 0 ? FText.size() : end + 1;
        } else {
            break;
        }
    }
    return FPos > start;
}

TSqlWalkToken TSqlWalker::Read()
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
    } else if (IsSqlNameChar(c)) {
        while (FPos < size && IsSqlNameChar(data[FPos]))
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

bool TSqlWalker::Skip()
{
    const qsizetype start = FPos;
    while (FPos < FText.size()) {
        const QByteArrayView rest = FText.sliced(FPos);
        const char c = rest[0];
        if (IsSqlBlank(c)) {
            ++FPos;
        } else if (rest.startsWith("/*") && !rest.startsWith("/*!") && !rest.startsWith("/*M!")) {
            const qsizetype end = FText.indexOf("*/", FPos + 2);
            FPos = end < 0 ? FText.size() : end + 2;
        } else if (c == '#' || (rest.startsWith("--") && (rest.size() == 2 || IsSqlBlank(rest[2])))) {
            const qsizetype end = FText.indexOf('\n', FPos);
            FPos = end < 0 ? FText.size() : end + 1;
        } else {
            break;
        }
    }
    return FPos > start;
}
