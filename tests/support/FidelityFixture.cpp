/*
 * Loads the fidelity fixture into a scratch database, turns a database's data and its schema
 * objects into plain text that two databases can be compared by, and runs the stock mariadb client
 * and mariadb-dump against the test server. Every query goes through TScratchDatabase::Rows, whose
 * text is split on newlines into rows and on tabs into columns. The fingerprints are built for
 * comparison: a test can load or restore the same content into two databases and expect equal
 * text. Each tool runner goes through RunStockTool, which adds the server's connection options and
 * returns an empty string on success or a message otherwise.
 */
#include "FidelityFixture.h"

#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

QString SupportFile(const QString &ARelative)
{
    // The macro is a string literal joined to "/" by literal concatenation; the path is built
    // whether or not the file exists.
    return QStringLiteral(VAULTRIX_TEST_SUPPORT_DIR "/") + ARelative;
}

void LoadFidelityFixture(TScratchDatabase &ADatabase)
{
    QFile file(QStringLiteral(VAULTRIX_TEST_SUPPORT_DIR "/fidelity.sql"));
    // Throwing here stops the test before an empty script could be run as if it were the fixture.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fidelity.sql: " + file.errorString().toStdString());
    // The whole file goes to Execute in one call, as raw bytes without any decoding.
    ADatabase.Admin().Execute(file.readAll());
}

QString DatabaseFingerprint(TScratchDatabase &ADatabase)
{
    const QString db = ADatabase.Name();
    QStringList parts;
    // Sequences are left out here, since SchemaObjects shows them through SHOW CREATE SEQUENCE;
    // sorting by name makes the text independent of the order the tables were created in.
    const QStringList tables = ADatabase
                                   .Rows(QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES "
                                                        "WHERE TABLE_SCHEMA = '%1' AND TABLE_TYPE <> 'SEQUENCE' "
                                                        "ORDER BY TABLE_NAME")
                                             .arg(db))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : tables) {
        const QString table = line.section(QLatin1Char('\t'), 0, 0);
        // section from field 1 onward takes the rest of the line, the TABLE_TYPE column.
        const bool isView = line.section(QLatin1Char('\t'), 1) == QLatin1String("VIEW");
        const QStringList columns =
            ADatabase
                .Rows(QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2' "
                                     "ORDER BY ORDINAL_POSITION")
                          .arg(db, QString(table).replace(QLatin1Char('\''), QLatin1String("''"))))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expressions;
        for (const QString &column : columns) {
            const QString name = QuoteIdentifier(column.section(QLatin1Char('\t'), 0, 0));
            const QString type = column.section(QLatin1Char('\t'), 1);
            // Types whose ordinary text already tells any two stored values apart; static, so the
            // list is built once for all calls.
            static const QStringList exactText = {QStringLiteral("tinyint"),   QStringLiteral("smallint"),
                                                  QStringLiteral("mediumint"), QStringLiteral("int"),
                                                  QStringLiteral("bigint"),    QStringLiteral("decimal"),
                                                  QStringLiteral("year"),      QStringLiteral("date"),
                                                  QStringLiteral("time"),      QStringLiteral("datetime")};
            if (type == QLatin1String("float") || type == QLatin1String("double"))
                expressions << QStringLiteral("CAST(%1 AS DOUBLE)").arg(name);
            // The instant too: the text follows the session's time zone, which may show two instants alike.
            else if (type == QLatin1String("timestamp"))
                expressions << QStringLiteral("CONCAT(%1, ' @', UNIX_TIMESTAMP(%1))").arg(name);
            else if (exactText.contains(type))
                expressions << name;
            else
                expressions << QStringLiteral("HEX(%1)").arg(name);
        }
        const QString quoted = QuoteIdentifier(table);
        parts << QStringLiteral("== %1 (%2)").arg(table, isView ? QStringLiteral("view") : QStringLiteral("table"));
        // Ordering by every column expression gives a fixed row order even for tables without a
        // key, and identical rows end up next to each other.
        parts << ADatabase.Rows(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                .arg(expressions.join(QLatin1String(", ")), quoted, expressions.join(QLatin1String(", "))));
        // Views are skipped. CHECKSUM TABLE answers "db.table<TAB>checksum"; keeping only field 1
        // drops the name, which holds the database name and would make two databases differ.
        if (!isView)
            parts << QStringLiteral("checksum ") +
                         ADatabase.Rows(QStringLiteral("CHECKSUM TABLE %1").arg(quoted)).section(QLatin1Char('\t'), 1);
    }
    return parts.join(QLatin1Char('\n'));
}

// Each kind pairs the query that lists its objects in this database with the SHOW CREATE statement
// that prints one of them.
QString SchemaObjects(TScratchDatabase &ADatabase)
{
    const QString db = ADatabase.Name();
    struct TKind
    {
        const char *List;
        const char *Show;
    };
    // The SHOW CREATE columns that describe the object; Created and the like differ by nature.
    const TKind kinds[] = {
        {"SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' AND TABLE_TYPE = 'VIEW'",
         "SHOW CREATE VIEW %1"},
        {"SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' AND TABLE_TYPE = 'SEQUENCE'",
         "SHOW CREATE SEQUENCE %1"},
        {"SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '%1'", "SHOW CREATE TRIGGER %1"},
        {"SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '%1' AND ROUTINE_TYPE = "
         "'PROCEDURE'",
         "SHOW CREATE PROCEDURE %1"},
        {"SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '%1' AND ROUTINE_TYPE = "
         "'FUNCTION'",
         "SHOW CREATE FUNCTION %1"},
        {"SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '%1'", "SHOW CREATE EVENT %1"},
    };
    QStringList parts;
    for (const TKind &kind : kinds) {
        // ORDER BY 1 is appended so each kind's names come sorted and the text does not depend on
        // creation order.
        const QStringList names = ADatabase.Rows(QString::fromLatin1(kind.List).arg(db) + QStringLiteral(" ORDER BY 1"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            QStringList row =
                ADatabase.Rows(QString::fromLatin1(kind.Show).arg(QuoteIdentifier(name))).split(QLatin1Char('\t'));
            // Only the trigger statement contains "TRIGGER", so only trigger rows lose their last
            // column.
            if (QByteArray(kind.Show).contains("TRIGGER"))
                row.removeLast(); // Created
            parts << row.join(QLatin1Char('\t'));
        }
    }
    // ACTION_ORDER ranks triggers sharing a table, timing and event, so listing it sorted by those
    // makes a change in firing order show.
    const QString triggerOrder =
        ADatabase.Rows(QStringLiteral("SELECT EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER, "
                                      "TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '%1' "
                                      "ORDER BY 1, 2, 3, 4")
                           .arg(db));
    QString text = parts.join(QLatin1Char('\n')) + QLatin1Char('\n') + triggerOrder;
    // Only the backquoted form of the name is replaced, so definitions from two databases with
    // different names compare equal.
    return text.replace(QuoteIdentifier(db), QStringLiteral("`DB`"));
}

namespace {
// Runs one of the stock tools against the test server with its standard input or output on a file;
// empty on success, else what went wrong. With AErrorOutput, any exit status counts as success and
// the error output goes there.
QString RunStockTool(const QString &AProgram, QStringList AArguments, const QString &AInputFile,
                     const QString &AOutputFile, QString *AErrorOutput = nullptr)
{
    const TTestServer &server = TTestServer::Get();
    QProcess process;
    // A user's UTF-8 locale: the client's default character set then is utf8mb3.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    if (!AInputFile.isEmpty())
        process.setStandardInputFile(AInputFile);
    if (!AOutputFile.isEmpty())
        process.setStandardOutputFile(AOutputFile);
    // The prepends run in reverse, giving --no-defaults -h host -P port -u user -pPASSWORD and
    // then the caller's arguments; the client reads --no-defaults only as the first option, and a
    // password glued to -p keeps it from prompting.
    AArguments.prepend(QStringLiteral("-p") + server.Password);
    AArguments.prepend(server.User);
    AArguments.prepend(QStringLiteral("-u"));
    AArguments.prepend(server.Port);
    AArguments.prepend(QStringLiteral("-P"));
    AArguments.prepend(server.Host);
    AArguments.prepend(QStringLiteral("-h"));
    AArguments.prepend(QStringLiteral("--no-defaults"));
    process.start(AProgram, AArguments);
    // Five minutes at most; a tool that does not end in time is reported as a failure.
    if (!process.waitForFinished(300000))
        return AProgram + QStringLiteral(" did not finish: ") + process.errorString();
    // With AErrorOutput a normal exit counts as success whatever its code, but a crash still falls
    // through to the error message.
    if (AErrorOutput && process.exitStatus() == QProcess::NormalExit) {
        *AErrorOutput = QString::fromUtf8(process.readAllStandardError());
        return QString();
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    // The message carries the exit code and the whole error output for the test's failure report.
    return AProgram + QStringLiteral(" exit %1: %2")
                          .arg(process.exitCode())
                          .arg(QString::fromUtf8(process.readAllStandardError()));
}
} // namespace

QString RunMariaDbClient(const QString &ADatabase, const QString &AScriptFile, bool ACharacterSet,
                         const QStringList &AOptions)
{
    QStringList arguments = AOptions;
    // The character set option follows AOptions, and the database name always comes last.
    if (ACharacterSet)
        arguments << QStringLiteral("--default-character-set=utf8mb4");
    // The script file becomes the client's standard input; standard output is left unredirected.
    return RunStockTool(QStringLiteral("mariadb"), arguments << ADatabase, AScriptFile, QString());
}

QString RunMariaDbClientForced(const QString &ADatabase, const QString &AScriptFile, QString &AErrorOutput)
{
    const QStringList arguments = {QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--force"),
                                   ADatabase};
    return RunStockTool(QStringLiteral("mariadb"), arguments, AScriptFile, QString(), &AErrorOutput);
}

QString RunMariaDbDump(const QString &ADatabase, const QString &AFile, const QStringList &AOptions)
{
    // The dump's standard output goes to AFile; nothing is read as standard input.
    return RunStockTool(QStringLiteral("mariadb-dump"), AOptions + QStringList{ADatabase}, QString(), AFile);
}
