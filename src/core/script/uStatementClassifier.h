#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <string_view>

// What a restore needs to know of one statement to decide where it may run, read once from its
// text without a server. Anything it does not recognise is Other, which the restore runs alone.
struct TStatementClass
{
    enum class TKind
    {
        Rows,           // INSERT or REPLACE into one table
        CreateTable,    // CREATE TABLE with a column list of its own
        DropTable,      // DROP TABLE of one table
        TableKeys,      // ALTER TABLE t DISABLE KEYS / ENABLE KEYS
        Lock,           // LOCK TABLES
        Unlock,         // UNLOCK TABLES
        Session,        // SET of session settings and user variables
        Use,            // USE db
        CreateDatabase, // CREATE DATABASE / SCHEMA
        DropDatabase,   // DROP DATABASE / SCHEMA
        Transaction,    // the script runs transactions of its own (BEGIN, COMMIT, SET autocommit, ...)
        Trigger,        // CREATE TRIGGER: Table is the table it fires on
        Other
    };

    // One assignment of a SET; the value is kept only when it is one plain token.
    struct TAssignment
    {
        enum class TValue
        {
            Literal, // a number, a quoted string or a bare word (ON, DEFAULT, utf8mb4)
            System,  // @@name of the session
            User,    // @name
            Other    // an expression, a function, a sub-query, a global variable
        };
        QByteArray Target; // lower case, without @ and scope
        bool UserTarget = false;
        TValue Kind = TValue::Other;
        QByteArray Value; // unquoted literal, or the variable's lower-case name
    };

    TKind Kind = TKind::Other;
    // The first word, and for CREATE, DROP and ALTER the kind of object (TABLE, VIEW, ...), upper case.
    QByteArray Verb;
    QByteArray Object;
    // The table the statement writes, defines, alters or locks (also the view or sequence a CREATE
    // or DROP names), unquoted, and the database it is qualified with.
    QByteArray Table;
    QByteArray TableDatabase;
    // USE, CREATE DATABASE and DROP DATABASE: the database named.
    QByteArray Database;
    // Rows: the values are literals (and functions of them only), so the statement reads nothing
    // beyond its own table. CreateTable: no SELECT, LIKE, TEMPORARY or IF NOT EXISTS. Session:
    // every value is one plain token and no target is global. Lock: one table, named in Table.
    bool SelfContained = false;
    // Rows: a self-contained INSERT ... VALUES without IGNORE, REPLACE or ON DUPLICATE KEY.
    bool PlainInsert = false;
    // Rows: holds the words DEFAULT or NULL, which may make the server number a row.
    bool MayNumber = false;
    // CreateTable: what it says of the rows' identity, their order, and whether a default reads a sequence.
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    bool InnoDb = false;
    bool ReadsSequence = false;
    // Session: its assignments, in order.
    QList<TAssignment> Assignments;
    // Whether the text outside quotes names a user variable (@x), which a statement may read or set.
    bool UserVariables = false;
    // Whether it reads what the connection's previous statement left: ROW_COUNT(), FOUND_ROWS(),
    // SHOW WARNINGS, GET DIAGNOSTICS.
    bool ReadsPrevious = false;
    // Names written in front of a dot outside quotes, as written: databases, or tables of a column.
    // Collected for the statements a restore runs alone; Rows, CreateTable and DropTable give
    // TableDatabase instead.
    QList<QByteArray> Qualifiers;
};

TStatementClass ClassifyStatement(QByteArrayView AStatement);

// Whether AText holds ANeedle (upper case ASCII) in any case.
bool ContainsNoCase(QByteArrayView AText, std::string_view ANeedle);
// Lower case of an ASCII name; other bytes stay as they are.
QByteArray FoldName(QByteArrayView AName);
