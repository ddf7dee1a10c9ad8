// The backup's objects other than tables: sequences, views (with the stand-in tables that let views
// refer to each other), stored routines and events.

#include "uMySqlClient.h"
#include "uVaultrix.h"

bool TVaultrix::ExportViewSteps(TMySqlQuery &AQuery, const QStringList &AViews, int &AStep)
{
    for (const QString &name : AViews) {
        if (!NextStep(++AStep))
            return false;
        if (ExportStep([&]() {
                // Stand-ins with the views' columns let every view be created whatever views it reads.
                if (name == AViews.first())
                    ExportStandIns(AQuery, AViews);
                ExportView(name);
            }))
            FWritten.insert(name);
        FDoneWeight += WeightOf(name);
    }
    return true;
}

void TVaultrix::ExportSequence(TMySqlQuery &AQuery, const QString &ASequenceName)
{
    // SHOW CREATE TABLE would give the sequence's table form, which needs its row inserted.
    const QString quoted = QuoteIdentifier(ASequenceName);
    const QStringList definition = ColumnOf(AQuery, QStringLiteral("SHOW CREATE SEQUENCE %1").arg(quoted), 1);
    // The position after the cache: the source may have handed out every value below it.
    const QStringList next = ColumnOf(AQuery, QStringLiteral("SELECT next_not_cached_value FROM %1").arg(quoted));
    if (definition.size() != 1 || next.size() != 1)
        throw std::runtime_error("The definition or the state of a sequence could not be read.");
    // DROP TABLE takes a sequence too, and a table of that name as well.
    AppendEntry(QStringLiteral("DROP TABLE IF EXISTS %1;\r\n").arg(quoted));
    AppendEntry(Portable(definition.first()) +
                QStringLiteral(";\r\nDO SETVAL(%1, %2, 0);\r\n").arg(quoted, next.first()));
    ++FManifest.Objects.Sequences;
}

void TVaultrix::ExportStandIns(TMySqlQuery &AQuery, const QStringList &AViews)
{
    for (const QString &name : AViews) {
        const QString quoted = QuoteIdentifier(name);
        QStringList columns;
        try {
            columns = ColumnOf(AQuery, QStringLiteral("SHOW COLUMNS FROM %1").arg(quoted));
        } catch (const EDatabaseError &) {
            // A view over a table that is gone has no columns to show; its definition is still
            // written, as the server keeps it.
            AQuery.Close();
            continue;
        }
        for (QString &column : columns)
            column = QStringLiteral("1 AS ") + QuoteIdentifier(column);
        // MariaDB's DROP TABLE leaves a view of that name in place.
        AppendEntry(QStringLiteral("DROP TABLE IF EXISTS %1;\r\nDROP VIEW IF EXISTS %1;\r\n").arg(quoted));
        AppendEntry(QStringLiteral("CREATE VIEW %1 AS SELECT %2;\r\n").arg(quoted, columns.join(QLatin1String(", "))));
    }
}

void TVaultrix::ExportView(const QString &AViewName)
{
    const QString definition = Portable(GetCreateTableSQL(AViewName));
    AppendEntry(QStringLiteral("DROP VIEW IF EXISTS %1;\r\n").arg(QuoteIdentifier(AViewName)));
    AppendEntry(definition + QStringLiteral(";\r\n"));
    ++FManifest.Objects.Views;
}

void TVaultrix::ExportRoutines(TMySqlQuery &AQuery)
{
    // PACKAGE and PACKAGE BODY (Oracle mode) are left out: they need that mode to be read back.
    QStringList objects = ColumnOf(
        AQuery, QStringLiteral("SELECT CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME) FROM information_schema.ROUTINES "
                               "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_TYPE IN ('FUNCTION', 'PROCEDURE') "
                               "ORDER BY ROUTINE_TYPE, ROUTINE_NAME"));
    for (const QString &event : ColumnOf(AQuery, QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS "
                                                                "WHERE EVENT_SCHEMA = DATABASE() ORDER BY EVENT_NAME")))
        objects << QStringLiteral("EVENT ") + event;
    for (const QString &object : std::as_const(objects)) {
        const QString type = object.section(QLatin1Char(' '), 0, 0);
        const QString quoted = QuoteIdentifier(object.section(QLatin1Char(' '), 1));
        AQuery.Open(QStringLiteral("SHOW CREATE %1 %2").arg(type, quoted));
        const QString mode = AQuery.AsString(AQuery.FindField(QStringLiteral("sql_mode")));
        const int zone = AQuery.FindField(QStringLiteral("time_zone"));
        const QString timeZone = zone < 0 ? QString() : AQuery.AsString(zone);
        const int column = AQuery.FindField(QStringLiteral("Create ") + type.left(1) + type.mid(1).toLower());
        const bool hidden = column < 0 || AQuery.IsNull(column);
        const QString definition = hidden ? QString() : AQuery.AsString(column);
        AQuery.Close();
        if (hidden)
            throw std::runtime_error(
                QStringLiteral("The definition of %1 %2 cannot be read: the backup login needs "
                               "the right to see it (SHOW CREATE ROUTINE or SELECT on mysql.proc).")
                    .arg(type.toLower(), quoted)
                    .toStdString());
        AppendEntry(QStringLiteral("DROP %1 IF EXISTS %2;").arg(type, quoted));
        AppendEntry(DelimitedText(mode, timeZone, definition));
        ++FRoutineCount;
        ++(type == QLatin1String("EVENT") ? FManifest.Objects.Events : FManifest.Objects.Routines);
    }
}

QStringList TVaultrix::ColumnOf(TMySqlQuery &AQuery, const QString &ASQL, int AColumn)
{
    QStringList values;
    AQuery.Open(ASQL);
    for (; !AQuery.Eof(); AQuery.Next())
        values << AQuery.AsString(AColumn);
    AQuery.Close();
    return values;
}

QString TVaultrix::Portable(const QString &ADefinition) const
{
    return WithoutDatabaseQualifier(ADefinition, FDatabase);
}
