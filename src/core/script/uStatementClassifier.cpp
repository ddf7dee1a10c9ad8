/*
 * Sorts one SQL statement into a TStatementClass by its first word. INSERT and REPLACE, SET, USE,
 * CREATE, DROP, ALTER and LOCK each have a reader that goes on with the same TSqlLexer and fills
 * in the kind, the table or database named, and flags such as SelfContained, PlainInsert and
 * MayNumber; transaction words and UNLOCK set their kind directly. The values of an INSERT are
 * scanned byte by byte instead of being tokenised, and several CREATE TABLE and ALTER flags rest
 * on case-insensitive substring searches over the whole text. A statement that is not about one
 * table, or rows that read beyond themselves, is then lexed again in full to gather every name in
 * front of a dot, any user variables, and calls that read the previous statement's results.
 */
#include "uStatementClassifier.h"

#include "uSqlText.h"
#include "uSqlTokens.h"

#include <array>
#include <string_view>

namespace {
// Functions of their arguments alone: a row that calls only these reads nothing but its own values.
constexpr std::string_view PureFunctions[] = {"VALUES",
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
                                              "COLUMN_CREATE"};

// Compares the whole word, in any case, with each name in turn, so a longer word such as CONCATX
// matches nothing.
bool PureFunction(const char *AWord, qsizetype ASize)
{
    for (const std::string_view name : PureFunctions)
        if (SameWord(AWord, ASize, name))
            return true;
    return false;
}

// Functions that read what the connection's previous statement left.
bool ReadsPreviousStatement(const char *AWord, qsizetype ASize)
{
    // Matches the name alone; each caller checks that a '(' follows before treating it as a call.
    return SameWord(AWord, ASize, "ROW_COUNT") || SameWord(AWord, ASize, "FOUND_ROWS");
}

// Walks the values of an INSERT: quoted text is stepped over whole, and the bare words tell
// whether it reads beyond its row (SELECT, a function that is not pure, NEXT VALUE, @variables),
// may make the server number a row (DEFAULT, NULL) or updates rows on a duplicate key. Far cheaper
// than tokenising a statement of megabytes.
void ScanValues(QByteArrayView AText, qsizetype APos, TStatementClass &AClass, bool &APlain)
{
    // APos is where the VALUES, VALUE or SET keyword starts, so that word is scanned as well, and
    // VALUES( counts as a call of a pure function. For VALUES (1,'a') the number and the quoted
    // text are passed over and SelfContained stays true; VALUES (NOW()) calls a function outside
    // the list and makes it false.
    const char *p = AText.data() + APos;
    const char *const end = AText.data() + AText.size();
    bool selfContained = true;
    while (p < end) {
        const char c = *p;
        // A quote of any kind is stepped over to one past its closing quote, so words inside
        // strings and backquoted names set no flag.
        if (c == '\'' || c == '"' || c == '`') {
            p = SqlQuoteEnd(p, end);
        } else if (c == '@') {
            AClass.UserVariables = true;
            selfContained = false;
            ++p;
        } else if (IsSqlNameChar(c)) {
            const char *const word = p;
            while (p < end && IsSqlNameChar(*p))
                ++p;
            const qsizetype size = p - word;
            // A word that starts with a digit is a number, such as 1e5 or 0x41, and is passed
            // over.
            if (c >= '0' && c <= '9')
                continue;
            const char *next = p;
            while (next < end && IsSqlBlank(*next))
                ++next;
            // A call is a name with '(' next, with blanks allowed between them. ROW_COUNT() sets
            // ReadsPrevious and, since it is not in the pure list, also ends SelfContained.
            const bool call = next < end && *next == '(';
            if (call && ReadsPreviousStatement(word, size))
                AClass.ReadsPrevious = true;
            // SELECT, and the NEXT or PREVIOUS of a sequence read, end SelfContained whether or
            // not a '(' follows. DEFAULT and NULL mark that the server may number the row, and
            // DUPLICATE (ON DUPLICATE KEY UPDATE) makes the insert not plain.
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

void ClassifyRows(TSqlLexer &ALexer, QByteArrayView AStatement, bool AInsert, TStatementClass &AClass)
{
    // Only INSERT can be plain, so REPLACE starts false. Priority and IGNORE modifiers may come in
    // any number and order, and each one makes the statement not plain.
    bool plain = AInsert;
    while (ALexer.TakeIf("LOW_PRIORITY") || ALexer.TakeIf("DELAYED") || ALexer.TakeIf("HIGH_PRIORITY") ||
           ALexer.TakeIf("IGNORE"))
        plain = false;
    ALexer.TakeIf("INTO");
    // With no table name, the statement is not a row statement this code can read.
    if (!ALexer.TakeName(AClass.Table, AClass.TableDatabase)) {
        AClass.Kind = TStatementClass::TKind::Other;
        return;
    }
    // The PARTITION clause is not consumed, so the checks below see PARTITION next, and the
    // statement returns as Rows without its values being scanned.
    if (ALexer.Peek().Is("PARTITION"))
        plain = false;
    // The column list: names only, so the values that follow are all there is to read.
    if (ALexer.Peek().IsSymbol('(')) {
        ALexer.Next();
        // Every token up to ')' must be a name or a comma; an expression, or the end of the text,
        // turns the statement to Other.
        for (TSqlLexer::TToken token = ALexer.Next(); !token.IsSymbol(')'); token = ALexer.Next())
            if (token.Type == TSqlLexer::TType::End || !(token.IsName() || token.IsSymbol(','))) {
                AClass.Kind = TStatementClass::TKind::Other;
                return;
            }
    }
    const TSqlLexer::TToken &next = ALexer.Peek();
    if (!next.Is("VALUES") && !next.Is("VALUE"))
        plain = false;
    // SET has its values scanned but is never plain; only VALUES or VALUE keeps plain true.
    if (!next.Is("VALUES") && !next.Is("VALUE") && !next.Is("SET"))
        return; // SELECT, WITH, TABLE or a sub-query: reads other tables
    // The keyword has only been peeked, so Pos() gives its start.
    ScanValues(AStatement, ALexer.Pos(), AClass, plain);
    // PlainInsert needs both conditions: no modifier, PARTITION, SET or ON DUPLICATE, and values
    // that read nothing beyond their row.
    AClass.PlainInsert = plain && AClass.SelfContained;
}

// The kind of object a CREATE, DROP or ALTER names, found past OR REPLACE, DEFINER, ALGORITHM and
// the like; empty when none comes within the first words.
QByteArray ObjectWord(TSqlLexer &ALexer)
{
    static constexpr std::string_view objects[] = {"TABLE",   "VIEW",    "SEQUENCE", "PROCEDURE", "FUNCTION",
                                                   "EVENT",   "TRIGGER", "INDEX",    "DATABASE",  "SCHEMA",
                                                   "PACKAGE", "USER",    "ROLE",     "SERVER"};
    // Looks at up to 24 tokens and consumes them, so the caller resumes right after the object
    // word: CREATE OR REPLACE ALGORITHM=MERGE VIEW v stops after VIEW, with v next.
    for (int i = 0; i < 24; ++i) {
        const TSqlLexer::TToken token = ALexer.Next();
        if (token.Type == TSqlLexer::TType::End)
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

void TakeIfExists(TSqlLexer &ALexer, bool ANot)
{
    // Each word is optional once IF has been read; ANot allows the NOT of IF NOT EXISTS.
    if (ALexer.TakeIf("IF")) {
        if (ANot)
            ALexer.TakeIf("NOT");
        ALexer.TakeIf("EXISTS");
    }
}

void ClassifyCreateTable(TSqlLexer &ALexer, QByteArrayView AStatement, bool ATemporary, TStatementClass &AClass)
{
    // Read before TakeIfExists consumes the IF.
    const bool ifNotExists = ALexer.Peek().Is("IF");
    TakeIfExists(ALexer, true);
    // Only the form with a column list, CREATE TABLE t (...), is classified; a name without '('
    // after it leaves Kind as it was.
    if (!ALexer.TakeName(AClass.Table, AClass.TableDatabase) || !ALexer.Peek().IsSymbol('('))
        return;
    AClass.Kind = TStatementClass::TKind::CreateTable;
    // These flags come from substring searches over the whole text, comments and strings included.
    // A column named selected also makes SelfContained false, and ENGINE=INNODB is found only with
    // no blank, or one blank, on each side of '='.
    AClass.SelfContained = !ATemporary && !ifNotExists && !ContainsNoCase(AStatement, "SELECT");
    AClass.PrimaryKey = ContainsNoCase(AStatement, "PRIMARY KEY");
    AClass.AutoIncrement = ContainsNoCase(AStatement, "AUTO_INCREMENT");
    AClass.InnoDb = ContainsNoCase(AStatement, "ENGINE=INNODB") || ContainsNoCase(AStatement, "ENGINE = INNODB");
    AClass.ReadsSequence = ContainsNoCase(AStatement, "NEXTVAL") || ContainsNoCase(AStatement, "LASTVAL") ||
                           ContainsNoCase(AStatement, "NEXT VALUE") || ContainsNoCase(AStatement, "PREVIOUS VALUE");
}

void ClassifyCreate(TSqlLexer &ALexer, QByteArrayView AStatement, TStatementClass &AClass)
{
    // TEMPORARY is looked for only as a substring of the first 256 bytes.
    const bool temporary = ContainsNoCase(AStatement.first(qMin<qsizetype>(AStatement.size(), 256)), "TEMPORARY");
    // Object is set for every CREATE, but only TABLE, DATABASE or SCHEMA, VIEW, SEQUENCE and
    // TRIGGER are read further.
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
        // A view or sequence records only its name, and Kind stays as it was.
        ALexer.TakeName(AClass.Table, AClass.TableDatabase);
    } else if (AClass.Object == "TRIGGER") {
        // CREATE TRIGGER name {BEFORE|AFTER} event ON table
        TakeIfExists(ALexer, true);
        QByteArray name, database;
        if (!ALexer.TakeName(name, database))
            return;
        // The time word is checked, but the event after it is consumed without a check. Table ends
        // up holding the trigger's table, not the trigger's own name.
        const TSqlLexer::TToken time = ALexer.Next();
        ALexer.Next();
        if ((time.Is("BEFORE") || time.Is("AFTER")) && ALexer.TakeIf("ON") &&
            ALexer.TakeName(AClass.Table, AClass.TableDatabase))
            AClass.Kind = TStatementClass::TKind::Trigger;
    }
}

void ClassifyDrop(TSqlLexer &ALexer, TStatementClass &AClass)
{
    ALexer.TakeIf("TEMPORARY");
    // Object takes the next word before it is checked, so DROP PROCEDURE p records PROCEDURE and
    // returns with no kind.
    if (ALexer.Peek().IsName())
        AClass.Object = FoldName(ALexer.Peek().Text).toUpper();
    const bool database = ALexer.TakeIf("DATABASE") || ALexer.TakeIf("SCHEMA");
    if (!database && !ALexer.TakeIf("TABLE") && !ALexer.TakeIf("VIEW") && !ALexer.TakeIf("SEQUENCE"))
        return;
    TakeIfExists(ALexer, false);
    QByteArray name, qualifier;
    if (!ALexer.TakeName(name, qualifier))
        return;
    // A dropped view or sequence records its name only when it is the only one named; Kind stays
    // as it was.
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
        // Dropping a single table depends on nothing else, so it is self-contained.
        AClass.SelfContained = true;
    }
}

void ClassifyAlter(TSqlLexer &ALexer, QByteArrayView AStatement, TStatementClass &AClass)
{
    ALexer.TakeIf("ONLINE");
    ALexer.TakeIf("IGNORE");
    if (ALexer.Peek().IsName())
        AClass.Object = FoldName(ALexer.Peek().Text).toUpper();
    // Object records the word after ONLINE and IGNORE in every case, but only ALTER TABLE is read
    // further.
    if (!ALexer.TakeIf("TABLE"))
        return;
    QByteArray name, qualifier;
    if (!ALexer.TakeName(name, qualifier))
        return;
    // Whatever else it changes, the table named is the one changed; a rename changes another name too.
    if (ContainsNoCase(AStatement, "RENAME"))
        return;
    // Table is recorded for any ALTER TABLE without RENAME, not only for the key forms below.
    AClass.Table = name;
    AClass.TableDatabase = qualifier;
    // TableKeys needs exactly ALTER TABLE t DISABLE KEYS or ENABLE KEYS, with nothing after it.
    if (!(ALexer.TakeIf("DISABLE") || ALexer.TakeIf("ENABLE")) || !ALexer.TakeIf("KEYS") ||
        ALexer.Peek().Type != TSqlLexer::TType::End)
        return;
    AClass.Kind = TStatementClass::TKind::TableKeys;
    AClass.SelfContained = true;
}

void ClassifyLock(TSqlLexer &ALexer, TStatementClass &AClass)
{
    // Every LOCK gets kind Lock, but Table is filled in only for one table in the form LOCK TABLES
    // t [AS a] [READ [LOCAL] | [LOW_PRIORITY] WRITE] with nothing after it, so LOCK TABLES a READ,
    // b WRITE leaves Table empty.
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
    if (ALexer.Peek().Type != TSqlLexer::TType::End)
        return;
    AClass.Table = name;
    AClass.TableDatabase = qualifier;
    AClass.SelfContained = true;
}

// The value of one assignment: kept when it is a single plain token, up to the next comma.
TStatementClass::TAssignment::TValue ReadValue(TSqlLexer &ALexer, QByteArray &AValue)
{
    using TValue = TStatementClass::TAssignment::TValue;
    TSqlLexer::TToken token = ALexer.Next();
    TValue kind = TValue::Other;
    // A leading sign is dropped and does not become part of AValue: SET x = -1 gives the Literal
    // 1.
    if (token.IsSymbol('-') || token.IsSymbol('+'))
        token = ALexer.Next();
    // An introducer or X'..' before a string.
    if (token.Type == TSqlLexer::TType::Word && ALexer.Peek().Type == TSqlLexer::TType::String && !ALexer.Peek().Spaced)
        token = ALexer.Next();
    // Words, numbers and keywords alike, count as literals. A string's value is its text between
    // the quotes, so _utf8mb4'x' and X'41' keep only x and 41.
    if (token.Type == TSqlLexer::TType::Word || token.Type == TSqlLexer::TType::String)
        kind = TValue::Literal;
    else if (token.Type == TSqlLexer::TType::UserVar)
        kind = TValue::User;
    else if (token.Type == TSqlLexer::TType::SystemVar && !token.Text.startsWith("global."))
        kind = TValue::System;
    AValue = token.Text;
    if (kind == TValue::System)
        AValue = AValue.mid(AValue.indexOf('.') + 1);
    const TSqlLexer::TToken &after = ALexer.Peek();
    // Anything but a comma or the end after the token makes the value an expression, so SET a = 1
    // + 2 is Other; the rest of the value is then skipped up to the next comma.
    if (after.Type != TSqlLexer::TType::End && !after.IsSymbol(','))
        kind = TValue::Other;
    while (ALexer.Peek().Type != TSqlLexer::TType::End && !ALexer.Peek().IsSymbol(','))
        ALexer.Next();
    return kind;
}

// The target of one assignment of a SET and its operator; false when no assignment follows. APlain
// turns false for a global variable.
bool ReadTarget(TSqlLexer &ALexer, TStatementClass::TAssignment &AAssignment, bool &APlain)
{
    TSqlLexer::TToken target = ALexer.Next();
    // SESSION and LOCAL are dropped. GLOBAL as a word never reaches here, because ClassifySet
    // turns it away first.
    if (target.Is("SESSION") || target.Is("LOCAL"))
        target = ALexer.Next();
    // All three spellings of the character-set statement share the target names and read no
    // operator.
    if (target.Is("NAMES") || target.Is("CHARSET") || (target.Is("CHARACTER") && ALexer.TakeIf("SET"))) {
        AAssignment.Target = "names";
        return true;
    }
    if (target.Type == TSqlLexer::TType::UserVar) {
        AAssignment.Target = target.Text;
        AAssignment.UserTarget = true;
    } else if (target.Type == TSqlLexer::TType::SystemVar) {
        if (target.Text.startsWith("global."))
            APlain = false;
        // The scope is cut off as it is for values; a global target makes the SET not plain but is
        // still recorded.
        AAssignment.Target = target.Text.mid(target.Text.indexOf('.') + 1);
    } else if (target.IsName()) {
        AAssignment.Target = FoldName(target.Text);
    } else {
        return false;
    }
    const TSqlLexer::TToken op = ALexer.Next();
    // ':' is the first half of :=, and the '=' after it is consumed without a check; any other
    // operator makes the SET not plain.
    if (op.IsSymbol(':'))
        ALexer.Next();
    else if (!op.IsSymbol('='))
        APlain = false;
    return true;
}

void ClassifySet(TSqlLexer &ALexer, TStatementClass &AClass)
{
    using TAssignment = TStatementClass::TAssignment;
    const TSqlLexer::TToken &head = ALexer.Peek();
    // These SET forms are not variable assignments and leave Kind as it was.
    if (head.Is("STATEMENT") || head.Is("PASSWORD") || head.Is("ROLE") || head.Is("DEFAULT") || head.Is("GLOBAL"))
        return;
    // SET TRANSACTION never enters the loop.
    AClass.Kind = head.Is("TRANSACTION") ? TStatementClass::TKind::Transaction : TStatementClass::TKind::Session;
    bool plain = true;
    while (AClass.Kind == TStatementClass::TKind::Session) {
        TAssignment assignment;
        if (!ReadTarget(ALexer, assignment, plain)) {
            AClass.Kind = TStatementClass::TKind::Other;
            return;
        }
        // autocommit ends the reading at once: the statement counts as a Transaction and keeps
        // only the assignments read before it.
        if (assignment.Target == "autocommit") {
            AClass.Kind = TStatementClass::TKind::Transaction;
            return;
        }
        assignment.Kind = ReadValue(ALexer, assignment.Value);
        // The value of SET NAMES, such as utf8mb4 COLLATE x, may be Other without making the
        // statement not plain.
        if (assignment.Kind == TAssignment::TValue::Other && assignment.Target != "names")
            plain = false;
        AClass.UserVariables =
            AClass.UserVariables || assignment.UserTarget || assignment.Kind == TAssignment::TValue::User;
        AClass.Assignments.append(assignment);
        if (!ALexer.Peek().IsSymbol(','))
            break;
        ALexer.Next();
    }
    // For example, SET @a = 1, sql_mode = '' gives two Literal assignments, the first with
    // UserTarget set, and SelfContained true.
    AClass.SelfContained = plain && ALexer.Peek().Type == TSqlLexer::TType::End;
}

// Every name in front of a dot, and whether a user variable appears, over the whole statement.
void CollectNames(QByteArrayView AStatement, TStatementClass &AClass)
{
    TSqlLexer lexer(AStatement);
    TSqlLexer::TToken previous;
    for (TSqlLexer::TToken token = lexer.Next(); token.Type != TSqlLexer::TType::End; token = lexer.Next()) {
        if (token.Type == TSqlLexer::TType::UserVar)
            AClass.UserVariables = true;
        if (token.Type == TSqlLexer::TType::Word && lexer.Peek().IsSymbol('(') &&
            ReadsPreviousStatement(token.Text.constData(), token.Text.size()))
            AClass.ReadsPrevious = true;
        // A qualifier is a name joined without blanks to a dot, which is itself joined to another
        // name; a word that starts with a digit is left out, so 1.5 adds nothing. db.t.c adds both
        // db and t, and t.col adds t, so aliases are collected too.
        if (token.IsSymbol('.') && !token.Spaced && previous.IsName() && !lexer.Peek().Spaced &&
            lexer.Peek().IsName() &&
            !(previous.Type == TSqlLexer::TType::Word && previous.Text[0] >= '0' && previous.Text[0] <= '9'))
            AClass.Qualifiers.append(previous.Text);
        previous = token;
    }
}
} // namespace

bool ContainsNoCase(QByteArrayView AText, std::string_view ANeedle)
{
    // ANeedle must be upper case and non-empty. Its first byte is a quick test at each offset
    // before the full comparison.
    const auto size = static_cast<qsizetype>(ANeedle.size());
    for (qsizetype pos = 0; pos + size <= AText.size(); ++pos)
        if (SqlUpper(AText[pos]) == ANeedle[0] && SameWord(AText.data() + pos, size, ANeedle))
            return true;
    return false;
}

QByteArray FoldName(QByteArrayView AName)
{
    // Only ASCII letters are lowered; the bytes of multi-byte characters are kept as they are.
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
    TSqlLexer lexer(AStatement);
    const TSqlLexer::TToken first = lexer.Next();
    // The first token's text, upper-cased whatever its type; it is empty for an empty statement.
    result.Verb = FoldName(first.Text).toUpper();
    // SHOW WARNINGS, SHOW ERRORS or SHOW COUNT(...), and GET [CURRENT] DIAGNOSTICS, read what the
    // previous statement left.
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
        // Any statement that starts with one of these words is a Transaction, whatever follows the
        // word.
        for (const std::string_view word : {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "XA"})
            if (first.Is(word))
                result.Kind = TKind::Transaction;
    }
    // What runs alone is looked at whole, for the databases it names and the variables it may set.
    const bool ofTable = result.Kind == TKind::Rows || result.Kind == TKind::CreateTable ||
                         result.Kind == TKind::DropTable || result.Kind == TKind::TableKeys;
    // Table statements skip the second full pass, and among them only rows that read beyond
    // themselves are lexed again, so a self-contained INSERT of megabytes is never tokenised
    // whole.
    if (!ofTable || (result.Kind == TKind::Rows && !result.SelfContained))
        CollectNames(AStatement, result);
    return result;
}
