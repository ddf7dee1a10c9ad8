#include "uStatementClassifier.h"

#include "uSqlText.h"

#include <array>
#include <string_view>

namespace {
char Upper(char AChar)
{
    return AChar >= 'a' && AChar <= 'z' ? char(AChar - 'a' + 'A') : AChar;
}

// The bytes of a bare name or word: letters, digits, _ and $, and every byte of a multi-byte
// character. A table, since a long hexadecimal literal is walked byte by byte.
constexpr std::array<bool, 256> NameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '$' || c >= 0x80;
    return table;
}();

inline bool IsNameChar(char AChar)
{
    return NameChars[static_cast<unsigned char>(AChar)];
}

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\f' || AChar == '\v';
}

bool SameWord(const char *AWord, qsizetype ASize, std::string_view AUpper)
{
    if (ASize != static_cast<qsizetype>(AUpper.size()))
        return false;
    for (qsizetype i = 0; i < ASize; ++i)
        if (Upper(AWord[i]) != AUpper[size_t(i)])
            return false;
    return true;
}

// The tokens of a statement's text: blanks and comments are skipped, and the text inside an
// executable comment (/*!40101 ... */, /*M!100101 ... */) counts as code, as the server reads it.
class TLexer
{
  public:
    enum class TType
    {
        End,
        Word,      // a bare word or number, as written
        Name,      // `quoted`, unquoted
        String,    // '...' or "...", as written between the quotes
        UserVar,   // @name, lower case
        SystemVar, // @@[scope.]name, lower case
        Symbol     // any other byte
    };
    struct TToken
    {
        TType Type = TType::End;
        QByteArray Text;
        char Symbol = 0;
        // Whether a blank or comment came before it.
        bool Spaced = false;

        bool Is(std::string_view AUpper) const
        {
            return Type == TType::Word && SameWord(Text.constData(), Text.size(), AUpper);
        }
        bool IsSymbol(char AChar) const { return Type == TType::Symbol && Symbol == AChar; }
        bool IsName() const { return Type == TType::Word || Type == TType::Name; }
    };

    explicit TLexer(QByteArrayView AText) : FText(AText) {}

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
    bool TakeIf(std::string_view AUpper)
    {
        if (!Peek().Is(AUpper))
            return false;
        Next();
        return true;
    }
    // A name, with its database when it is qualified; false when no name follows.
    bool TakeName(QByteArray &ATable, QByteArray &ADatabase)
    {
        if (!Peek().IsName())
            return false;
        ATable = Next().Text;
        ADatabase.clear();
        if (Peek().IsSymbol('.') && !Peek().Spaced) {
            Next();
            if (!Peek().IsName())
                return false;
            ADatabase = ATable;
            ATable = Next().Text;
        }
        return true;
    }
    // Where the next unread token starts.
    qsizetype Pos() const { return FPeeked ? FPeekPos : FPos; }

  private:
    TToken Read()
    {
        TToken token;
        token.Spaced = Skip();
        FPeekPos = FPos;
        if (FPos >= FText.size())
            return token;
        const char *p = FText.data() + FPos;
        const char *const end = FText.data() + FText.size();
        const char c = *p;
        if (IsNameChar(c)) {
            const char *word = p;
            while (p < end && IsNameChar(*p))
                ++p;
            token.Type = TType::Word;
            token.Text = QByteArray(word, p - word);
        } else if (c == '`' || c == '\'' || c == '"') {
            const char *close = SqlQuoteEnd(p, end);
            token.Type = c == '`' ? TType::Name : TType::String;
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

    // @name, @'name' or @@scope.name, lower case.
    static const char *ReadVariable(const char *AFrom, const char *AEnd, TToken &AToken)
    {
        const bool system = AFrom + 1 < AEnd && AFrom[1] == '@';
        const char *p = AFrom + (system ? 2 : 1);
        const char *name = p;
        if (p < AEnd && (*p == '`' || *p == '\'' || *p == '"')) {
            p = SqlQuoteEnd(p, AEnd);
            AToken.Text = FoldName(QByteArrayView(name + 1, qMax<qsizetype>(0, p - name - 2)));
        } else {
            while (p < AEnd && (IsNameChar(*p) || (system && *p == '.')))
                ++p;
            AToken.Text = FoldName(QByteArrayView(name, p - name));
        }
        AToken.Type = system ? TType::SystemVar : TType::UserVar;
        return p;
    }

    bool Skip()
    {
        const qsizetype start = FPos;
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            const QByteArrayView rest = FText.sliced(FPos);
            if (IsBlank(c)) {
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

    QByteArrayView FText;
    qsizetype FPos = 0;
    qsizetype FPeekPos = 0;
    TToken FPeek;
    bool FPeeked = false;
};

// Functions of their arguments alone: a row that calls only these reads nothing but its own values.
bool PureFunction(const char *AWord, qsizetype ASize)
{
    static constexpr std::string_view pure[] = {
        "VALUES",
        "VALUE",
        "ROW",
        "UNHEX",
        "HEX",
        "FROM_BASE64",
        "TO_BASE64",
        "CONCAT",
        "CONCAT_WS",
        "CHAR",
        "CONVERT",
        "CAST",
        "BINARY",
        "LOWER",
        "UPPER",
        "REPEAT",
        "LPAD",
        "RPAD",
        "SUBSTRING",
        "SUBSTR",
        "LEFT",
        "RIGHT",
        "TRIM",
        "REPLACE",
        "IF",
        "IFNULL",
        "COALESCE",
        "NULLIF",
        "ABS",
        "ROUND",
        "FLOOR",
        "CEIL",
        "CEILING",
        "DATE",
        "TIME",
        "TIMESTAMP",
        "STR_TO_DATE",
        "MAKEDATE",
        "MAKETIME",
        "INET_ATON",
        "INET6_ATON",
        "POINT",
        "LINESTRING",
        "POLYGON",
        "MULTIPOINT",
        "GEOMFROMTEXT",
        "GEOMFROMWKB",
        "ST_GEOMFROMTEXT",
        "ST_GEOMFROMWKB",
        "ST_POINTFROMTEXT",
        "ST_POLYFROMTEXT",
        "ST_LINEFROMTEXT",
        "JSON_OBJECT",
        "JSON_ARRAY",
        "JSON_COMPACT",
        "COMPRESS",
        "UNCOMPRESS",
        "INTERVAL",
        "IN",
        "AND",
        "OR",
        "NOT",
        "XOR",
        "MOD",
        "DIV",
        "COLUMN_CREATE",
    };
    for (const std::string_view name : pure)
        if (SameWord(AWord, ASize, name))
            return true;
    return false;
}

// Functions that read what the connection's previous statement left.
bool ReadsPreviousStatement(const char *AWord, qsizetype ASize)
{
    return SameWord(AWord, ASize, "ROW_COUNT") || SameWord(AWord, ASize, "FOUND_ROWS");
}

// Walks the values of an INSERT: quoted text is stepped over whole, and the bare words tell
// whether it reads beyond its row (SELECT, a function that is not pure, NEXT VALUE, @variables),
// may make the server number a row (DEFAULT, NULL) or updates rows on a duplicate key. Far cheaper
// than tokenising a statement of megabytes.
void ScanValues(QByteArrayView AText, qsizetype APos, TStatementClass &AClass, bool &APlain)
{
    const char *p = AText.data() + APos;
    const char *const end = AText.data() + AText.size();
    bool selfContained = true;
    while (p < end) {
        const char c = *p;
        if (c == '\'' || c == '"' || c == '`') {
            p = SqlQuoteEnd(p, end);
        } else if (c == '@') {
            AClass.UserVariables = true;
            selfContained = false;
            ++p;
        } else if (IsNameChar(c)) {
            const char *const word = p;
            while (p < end && IsNameChar(*p))
                ++p;
            const qsizetype size = p - word;
            if (c >= '0' && c <= '9')
                continue;
            const char *next = p;
            while (next < end && IsBlank(*next))
                ++next;
            const bool call = next < end && *next == '(';
            if (call && ReadsPreviousStatement(word, size))
                AClass.ReadsPrevious = true;
            if ((call && !PureFunction(word, size)) || SameWord(word, size, "SELECT") || SameWord(word, size, "NEXT") ||
                SameWord(word, size, "PREVIOUS"))
                selfContained = false;
            else if (SameWord(word, size, "DEFAULT") || SameWord(word, size, "NULL"))
                AClass.MayNumber = true;
            else if (SameWord(word, size, "DUPLICATE"))
                APlain = false;
        } else {
            ++p;
        }
    }
    AClass.SelfContained = selfContained;
}

void ClassifyRows(TLexer &ALexer, QByteArrayView AStatement, bool AInsert, TStatementClass &AClass)
{
    bool plain = AInsert;
    while (ALexer.TakeIf("LOW_PRIORITY") || ALexer.TakeIf("DELAYED") || ALexer.TakeIf("HIGH_PRIORITY") ||
           ALexer.TakeIf("IGNORE"))
        plain = false;
    ALexer.TakeIf("INTO");
    if (!ALexer.TakeName(AClass.Table, AClass.TableDatabase)) {
        AClass.Kind = TStatementClass::TKind::Other;
        return;
    }
    if (ALexer.Peek().Is("PARTITION"))
        plain = false;
    // The column list: names only, so the values that follow are all there is to read.
    if (ALexer.Peek().IsSymbol('(')) {
        ALexer.Next();
        for (TLexer::TToken token = ALexer.Next(); !token.IsSymbol(')'); token = ALexer.Next())
            if (token.Type == TLexer::TType::End || !(token.IsName() || token.IsSymbol(','))) {
                AClass.Kind = TStatementClass::TKind::Other;
                return;
            }
    }
    const TLexer::TToken &next = ALexer.Peek();
    if (!next.Is("VALUES") && !next.Is("VALUE"))
        plain = false;
    if (!next.Is("VALUES") && !next.Is("VALUE") && !next.Is("SET"))
        return; // SELECT, WITH, TABLE or a sub-query: reads other tables
    ScanValues(AStatement, ALexer.Pos(), AClass, plain);
    AClass.PlainInsert = plain && AClass.SelfContained;
}

// The kind of object a CREATE, DROP or ALTER names, found past OR REPLACE, DEFINER, ALGORITHM and
// the like; empty when none comes within the first words.
QByteArray ObjectWord(TLexer &ALexer)
{
    static constexpr std::string_view objects[] = {"TABLE",   "VIEW",    "SEQUENCE", "PROCEDURE", "FUNCTION",
                                                   "EVENT",   "TRIGGER", "INDEX",    "DATABASE",  "SCHEMA",
                                                   "PACKAGE", "USER",    "ROLE",     "SERVER"};
    for (int i = 0; i < 24; ++i) {
        const TLexer::TToken token = ALexer.Next();
        if (token.Type == TLexer::TType::End)
            break;
        for (const std::string_view object : objects)
            if (token.Is(object))
                return FoldName(token.Text).toUpper();
        // A DEFINER's host is quoted like a variable: @'host'. A name in front of a dot is no object word.
        if (token.IsName() && ALexer.Peek().IsSymbol('.'))
            break;
    }
    return QByteArray();
}

void TakeIfExists(TLexer &ALexer, bool ANot)
{
    if (ALexer.TakeIf("IF")) {
        if (ANot)
            ALexer.TakeIf("NOT");
        ALexer.TakeIf("EXISTS");
    }
}

void ClassifyCreateTable(TLexer &ALexer, QByteArrayView AStatement, bool ATemporary, TStatementClass &AClass)
{
    const bool ifNotExists = ALexer.Peek().Is("IF");
    TakeIfExists(ALexer, true);
    if (!ALexer.TakeName(AClass.Table, AClass.TableDatabase) || !ALexer.Peek().IsSymbol('('))
        return;
    AClass.Kind = TStatementClass::TKind::CreateTable;
    AClass.SelfContained = !ATemporary && !ifNotExists && !ContainsNoCase(AStatement, "SELECT");
    AClass.PrimaryKey = ContainsNoCase(AStatement, "PRIMARY KEY");
    AClass.AutoIncrement = ContainsNoCase(AStatement, "AUTO_INCREMENT");
    AClass.InnoDb = ContainsNoCase(AStatement, "ENGINE=INNODB") || ContainsNoCase(AStatement, "ENGINE = INNODB");
    AClass.ReadsSequence = ContainsNoCase(AStatement, "NEXTVAL") || ContainsNoCase(AStatement, "LASTVAL") ||
                           ContainsNoCase(AStatement, "NEXT VALUE") || ContainsNoCase(AStatement, "PREVIOUS VALUE");
}

void ClassifyCreate(TLexer &ALexer, QByteArrayView AStatement, TStatementClass &AClass)
{
    const bool temporary = ContainsNoCase(AStatement.first(qMin<qsizetype>(AStatement.size(), 256)), "TEMPORARY");
    AClass.Object = ObjectWord(ALexer);
    if (AClass.Object == "TABLE") {
        ClassifyCreateTable(ALexer, AStatement, temporary, AClass);
    } else if (AClass.Object == "DATABASE" || AClass.Object == "SCHEMA") {
        TakeIfExists(ALexer, true);
        if (ALexer.Peek().IsName()) {
            AClass.Kind = TStatementClass::TKind::CreateDatabase;
            AClass.Database = ALexer.Next().Text;
        }
    } else if (AClass.Object == "VIEW" || AClass.Object == "SEQUENCE") {
        TakeIfExists(ALexer, true);
        ALexer.TakeName(AClass.Table, AClass.TableDatabase);
    } else if (AClass.Object == "TRIGGER") {
        // CREATE TRIGGER name {BEFORE|AFTER} event ON table
        TakeIfExists(ALexer, true);
        QByteArray name, database;
        if (!ALexer.TakeName(name, database))
            return;
        const TLexer::TToken time = ALexer.Next();
        ALexer.Next();
        if ((time.Is("BEFORE") || time.Is("AFTER")) && ALexer.TakeIf("ON") &&
            ALexer.TakeName(AClass.Table, AClass.TableDatabase))
            AClass.Kind = TStatementClass::TKind::Trigger;
    }
}

void ClassifyDrop(TLexer &ALexer, TStatementClass &AClass)
{
    ALexer.TakeIf("TEMPORARY");
    if (ALexer.Peek().IsName())
        AClass.Object = FoldName(ALexer.Peek().Text).toUpper();
    const bool database = ALexer.TakeIf("DATABASE") || ALexer.TakeIf("SCHEMA");
    if (!database && !ALexer.TakeIf("TABLE") && !ALexer.TakeIf("VIEW") && !ALexer.TakeIf("SEQUENCE"))
        return;
    TakeIfExists(ALexer, false);
    QByteArray name, qualifier;
    if (!ALexer.TakeName(name, qualifier))
        return;
    if (AClass.Object == "VIEW" || AClass.Object == "SEQUENCE") {
        if (!ALexer.Peek().IsSymbol(','))
            AClass.Table = name;
        return;
    }
    // DROP TABLE a, b drops more than one name: left to Other.
    if (ALexer.Peek().IsSymbol(','))
        return;
    if (database) {
        AClass.Kind = TStatementClass::TKind::DropDatabase;
        AClass.Database = name;
    } else {
        AClass.Kind = TStatementClass::TKind::DropTable;
        AClass.Table = name;
        AClass.TableDatabase = qualifier;
        AClass.SelfContained = true;
    }
}

void ClassifyAlter(TLexer &ALexer, QByteArrayView AStatement, TStatementClass &AClass)
{
    ALexer.TakeIf("ONLINE");
    ALexer.TakeIf("IGNORE");
    if (ALexer.Peek().IsName())
        AClass.Object = FoldName(ALexer.Peek().Text).toUpper();
    if (!ALexer.TakeIf("TABLE"))
        return;
    QByteArray name, qualifier;
    if (!ALexer.TakeName(name, qualifier))
        return;
    // Whatever else it changes, the table named is the one changed; a rename changes another name too.
    if (ContainsNoCase(AStatement, "RENAME"))
        return;
    AClass.Table = name;
    AClass.TableDatabase = qualifier;
    if (!(ALexer.TakeIf("DISABLE") || ALexer.TakeIf("ENABLE")) || !ALexer.TakeIf("KEYS") ||
        ALexer.Peek().Type != TLexer::TType::End)
        return;
    AClass.Kind = TStatementClass::TKind::TableKeys;
    AClass.SelfContained = true;
}

void ClassifyLock(TLexer &ALexer, TStatementClass &AClass)
{
    AClass.Kind = TStatementClass::TKind::Lock;
    if (!ALexer.TakeIf("TABLES") && !ALexer.TakeIf("TABLE"))
        return;
    QByteArray name, qualifier;
    if (!ALexer.TakeName(name, qualifier))
        return;
    if (ALexer.TakeIf("AS"))
        ALexer.Next();
    if (ALexer.TakeIf("READ")) {
        ALexer.TakeIf("LOCAL");
    } else {
        ALexer.TakeIf("LOW_PRIORITY");
        ALexer.TakeIf("WRITE");
    }
    if (ALexer.Peek().Type != TLexer::TType::End)
        return;
    AClass.Table = name;
    AClass.TableDatabase = qualifier;
    AClass.SelfContained = true;
}

// The value of one assignment: kept when it is a single plain token, up to the next comma.
TStatementClass::TAssignment::TValue ReadValue(TLexer &ALexer, QByteArray &AValue)
{
    using TValue = TStatementClass::TAssignment::TValue;
    TLexer::TToken token = ALexer.Next();
    TValue kind = TValue::Other;
    if (token.IsSymbol('-') || token.IsSymbol('+'))
        token = ALexer.Next();
    // An introducer or X'..' before a string.
    if (token.Type == TLexer::TType::Word && ALexer.Peek().Type == TLexer::TType::String && !ALexer.Peek().Spaced)
        token = ALexer.Next();
    if (token.Type == TLexer::TType::Word || token.Type == TLexer::TType::String)
        kind = TValue::Literal;
    else if (token.Type == TLexer::TType::UserVar)
        kind = TValue::User;
    else if (token.Type == TLexer::TType::SystemVar && !token.Text.startsWith("global."))
        kind = TValue::System;
    AValue = token.Text;
    if (kind == TValue::System)
        AValue = AValue.mid(AValue.indexOf('.') + 1);
    const TLexer::TToken &after = ALexer.Peek();
    if (after.Type != TLexer::TType::End && !after.IsSymbol(','))
        kind = TValue::Other;
    while (ALexer.Peek().Type != TLexer::TType::End && !ALexer.Peek().IsSymbol(','))
        ALexer.Next();
    return kind;
}

// The target of one assignment of a SET and its operator; false when no assignment follows. APlain
// turns false for a global variable.
bool ReadTarget(TLexer &ALexer, TStatementClass::TAssignment &AAssignment, bool &APlain)
{
    TLexer::TToken target = ALexer.Next();
    if (target.Is("SESSION") || target.Is("LOCAL"))
        target = ALexer.Next();
    if (target.Is("NAMES") || target.Is("CHARSET") || (target.Is("CHARACTER") && ALexer.TakeIf("SET"))) {
        AAssignment.Target = "names";
        return true;
    }
    if (target.Type == TLexer::TType::UserVar) {
        AAssignment.Target = target.Text;
        AAssignment.UserTarget = true;
    } else if (target.Type == TLexer::TType::SystemVar) {
        if (target.Text.startsWith("global."))
            APlain = false;
        AAssignment.Target = target.Text.mid(target.Text.indexOf('.') + 1);
    } else if (target.IsName()) {
        AAssignment.Target = FoldName(target.Text);
    } else {
        return false;
    }
    const TLexer::TToken op = ALexer.Next();
    if (op.IsSymbol(':'))
        ALexer.Next();
    else if (!op.IsSymbol('='))
        APlain = false;
    return true;
}

void ClassifySet(TLexer &ALexer, TStatementClass &AClass)
{
    using TAssignment = TStatementClass::TAssignment;
    const TLexer::TToken &head = ALexer.Peek();
    if (head.Is("STATEMENT") || head.Is("PASSWORD") || head.Is("ROLE") || head.Is("DEFAULT") || head.Is("GLOBAL"))
        return;
    AClass.Kind = head.Is("TRANSACTION") ? TStatementClass::TKind::Transaction : TStatementClass::TKind::Session;
    bool plain = true;
    while (AClass.Kind == TStatementClass::TKind::Session) {
        TAssignment assignment;
        if (!ReadTarget(ALexer, assignment, plain)) {
            AClass.Kind = TStatementClass::TKind::Other;
            return;
        }
        if (assignment.Target == "autocommit") {
            AClass.Kind = TStatementClass::TKind::Transaction;
            return;
        }
        assignment.Kind = ReadValue(ALexer, assignment.Value);
        if (assignment.Kind == TAssignment::TValue::Other && assignment.Target != "names")
            plain = false;
        AClass.UserVariables =
            AClass.UserVariables || assignment.UserTarget || assignment.Kind == TAssignment::TValue::User;
        AClass.Assignments.append(assignment);
        if (!ALexer.Peek().IsSymbol(','))
            break;
        ALexer.Next();
    }
    AClass.SelfContained = plain && ALexer.Peek().Type == TLexer::TType::End;
}

// Every name in front of a dot, and whether a user variable appears, over the whole statement.
void CollectNames(QByteArrayView AStatement, TStatementClass &AClass)
{
    TLexer lexer(AStatement);
    TLexer::TToken previous;
    for (TLexer::TToken token = lexer.Next(); token.Type != TLexer::TType::End; token = lexer.Next()) {
        if (token.Type == TLexer::TType::UserVar)
            AClass.UserVariables = true;
        if (token.Type == TLexer::TType::Word && lexer.Peek().IsSymbol('(') &&
            ReadsPreviousStatement(token.Text.constData(), token.Text.size()))
            AClass.ReadsPrevious = true;
        if (token.IsSymbol('.') && !token.Spaced && previous.IsName() && !lexer.Peek().Spaced &&
            lexer.Peek().IsName() &&
            !(previous.Type == TLexer::TType::Word && previous.Text[0] >= '0' && previous.Text[0] <= '9'))
            AClass.Qualifiers.append(previous.Text);
        previous = token;
    }
}
} // namespace

bool ContainsNoCase(QByteArrayView AText, std::string_view ANeedle)
{
    const auto size = static_cast<qsizetype>(ANeedle.size());
    for (qsizetype pos = 0; pos + size <= AText.size(); ++pos)
        if (Upper(AText[pos]) == ANeedle[0] && SameWord(AText.data() + pos, size, ANeedle))
            return true;
    return false;
}

QByteArray FoldName(QByteArrayView AName)
{
    QByteArray folded = AName.toByteArray();
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

TStatementClass ClassifyStatement(QByteArrayView AStatement)
{
    using TKind = TStatementClass::TKind;
    TStatementClass result;
    TLexer lexer(AStatement);
    const TLexer::TToken first = lexer.Next();
    result.Verb = FoldName(first.Text).toUpper();
    result.ReadsPrevious =
        (first.Is("SHOW") && (lexer.Peek().Is("WARNINGS") || lexer.Peek().Is("ERRORS") || lexer.Peek().Is("COUNT"))) ||
        (first.Is("GET") && (lexer.Peek().Is("DIAGNOSTICS") || lexer.Peek().Is("CURRENT")));
    if (first.Is("INSERT") || first.Is("REPLACE")) {
        result.Kind = TKind::Rows;
        ClassifyRows(lexer, AStatement, first.Is("INSERT"), result);
    } else if (first.Is("SET")) {
        ClassifySet(lexer, result);
    } else if (first.Is("USE")) {
        if (lexer.Peek().IsName()) {
            result.Kind = TKind::Use;
            result.Database = lexer.Next().Text;
        }
    } else if (first.Is("CREATE")) {
        ClassifyCreate(lexer, AStatement, result);
    } else if (first.Is("DROP")) {
        ClassifyDrop(lexer, result);
    } else if (first.Is("ALTER")) {
        ClassifyAlter(lexer, AStatement, result);
    } else if (first.Is("LOCK")) {
        ClassifyLock(lexer, result);
    } else if (first.Is("UNLOCK")) {
        result.Kind = TKind::Unlock;
    } else {
        for (const std::string_view word : {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "XA"})
            if (first.Is(word))
                result.Kind = TKind::Transaction;
    }
    // What runs alone is looked at whole, for the databases it names and the variables it may set.
    const bool ofTable = result.Kind == TKind::Rows || result.Kind == TKind::CreateTable ||
                         result.Kind == TKind::DropTable || result.Kind == TKind::TableKeys;
    if (!ofTable || (result.Kind == TKind::Rows && !result.SelfContained))
        CollectNames(AStatement, result);
    return result;
}
