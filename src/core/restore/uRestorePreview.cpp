/*
 * Turns a TRestorePreview into one paragraph: each describer below returns its sentences, each
 * ending in a space, or an empty string when it has nothing to say. DescribePreview joins them in
 * a fixed order (databases, definers, dialect) and trims the result.
 */
#include "uRestorePreview.h"

#include <QStringList>

namespace {
// Names are bytes read as UTF-8 and shown between backticks, as the router's messages show them.
QString Quoted(const QByteArray &AName)
{
    return QLatin1Char('`') + QString::fromUtf8(AName) + QLatin1Char('`');
}

// Only exactly 1 takes the singular; 0 gives "0 objects".
QString Objects(int ACount)
{
    return ACount == 1 ? QStringLiteral("1 object") : QStringLiteral("%1 objects").arg(ACount);
}

// Names a few, then how many more: a script may switch databases on every table.
QString FewOf(const QStringList &AItems)
{
    // Worked cases: none gives an empty string, one gives it alone, {a, b, c} gives "a, b and c",
    // and five items give "a, b, c and 2 more".
    constexpr int Shown = 3;
    if (AItems.size() <= Shown)
        return AItems.size() < 2 ? AItems.join(QString())
                                 : AItems.first(AItems.size() - 1).join(QStringLiteral(", ")) +
                                       QStringLiteral(" and ") + AItems.last();
    return AItems.first(Shown).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(AItems.size() - Shown);
}

QString DescribeDatabases(const TRestorePreview &APreview)
{
    QString text;
    if (!APreview.Skipped.isEmpty()) {
        QStringList items;
        // The lines in Skipped are already 1-based, so they are shown unchanged.
        for (const auto &[what, line] : APreview.Skipped)
            items << QStringLiteral("%1 (line %2)").arg(what).arg(line);
        text += QStringLiteral("The script's ") + FewOf(items) +
                QStringLiteral(" would be skipped: everything goes into ") + Quoted(APreview.Database) +
                QStringLiteral(". ");
    }
    // RefusedLine is -1 when nothing is refused, so only a positive line adds this sentence.
    if (APreview.RefusedLine > 0)
        text += QStringLiteral("Line %1 writes into the database %2, so the restore would stop before it. ")
                    .arg(APreview.RefusedLine)
                    .arg(Quoted(APreview.RefusedDatabase));
    return text;
}

QString DescribeDefiners(const TRestorePreview &APreview)
{
    if (APreview.Definers.empty())
        return QString();
    QStringList accounts;
    for (const auto &[account, count] : APreview.Definers)
        accounts << AccountText(account.User, account.Host) + QStringLiteral(" (") + Objects(count) + QLatin1Char(')');
    const QString login = AccountText(APreview.LoginUser, APreview.LoginHost);
    QString text = QStringLiteral("DEFINER ") + FewOf(accounts);
    // Keep and Login return inside the switch; None breaks out to the final return, which says the
    // objects run as the login.
    switch (APreview.Policy) {
    case TDefinerPolicy::Keep:
        if (APreview.DefinerProblem.isEmpty())
            return text + QStringLiteral(" would be kept as written. ");
        return text + QStringLiteral(" would be kept as written, but nothing would run: ") + APreview.DefinerProblem +
               QLatin1Char(' ');
    case TDefinerPolicy::Login: return text + QStringLiteral(" would become %1. ").arg(login);
    case TDefinerPolicy::None: break;
    }
    return text + QStringLiteral(" would be left out, so the objects run as %1. ").arg(login);
}

QString DescribeDialect(const TRestorePreview &APreview)
{
    QString text;
    QStringList mapped;
    // Each pair reads "from to to (n statements)", with the singular only for a count of 1.
    for (const auto &[pair, count] : APreview.Collations)
        mapped << QStringLiteral("%1 to %2 (%3)")
                      .arg(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second),
                           count == 1 ? QStringLiteral("1 statement") : QStringLiteral("%1 statements").arg(count));
    if (!mapped.isEmpty())
        text += QStringLiteral("Collations the server lacks would be mapped: ") + FewOf(mapped) + QStringLiteral(". ");
    int total = 0;
    // total starts at zero for each call, and a sentence is added only when its own counts came
    // back above zero.
    if (const QString parts = DescribeCounts(APreview.LeftOut, total); total > 0)
        text += QStringLiteral("MySQL-only clauses and statements would be left out: ") + parts + QStringLiteral(". ");
    total = 0;
    if (const QString parts = DescribeCounts(APreview.Converted, total); total > 0)
        text +=
            QStringLiteral("MySQL-only clauses would be turned into MariaDB's form: ") + parts + QStringLiteral(". ");
    return text;
}
} // namespace

QString DescribePreview(const TRestorePreview &APreview)
{
    // trimmed drops the trailing space of the last sentence; the result is empty when no describer
    // found anything.
    return (DescribeDatabases(APreview) + DescribeDefiners(APreview) + DescribeDialect(APreview)).trimmed();
}
