#pragma once

#include "uSqlTokens.h"
#include "uStatementClassifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class TMySqlConnection;

// What a restore does with the DEFINER of the views, triggers, routines and events it creates.
enum class TDefinerPolicy
{
    Keep,  // as the script says; the run stops first when the server cannot take them
    Login, // every DEFINER becomes the restoring login
    None   // DEFINER clauses are left out, so the server takes the login
};

// "keep", "login" or "none"; nullopt for anything else.
std::optional<TDefinerPolicy> ParseDefinerPolicy(const QString &AName);
QString DefinerPolicyName(TDefinerPolicy APolicy);

// What a restore must know of the server it writes into to run a script written for another one,
// read at connect from the server itself.
struct TServerDialect
{
    bool MariaDb = false;
    // VERSION() as MAJOR * 10000 + MINOR * 100 + PATCH.
    int Version = 0;
    // Whether the server runs the text of /*!80000 ... */: MySQL does, and MariaDB before it began
    // to skip the comments of MySQL 5.7 and later; asked, not guessed from the version.
    bool RunsMySqlComments = true;
    // Every collation the server has, lower case, with and without its character set's prefix.
    QSet<QByteArray> Collations;
    // Whether the login may turn binary logging off for its session (SUPER or BINLOG ADMIN).
    bool MaySetLogBin = true;
    // CURRENT_USER() of the login, as user and host.
    QByteArray LoginUser;
    QByteArray LoginHost;
};

TServerDialect ReadServerDialect(TMySqlConnection &AConnection);

// An account as a DEFINER clause names it, unquoted.
struct TDefinerAccount
{
    QByteArray User;
    QByteArray Host;
    bool operator<(const TDefinerAccount &AOther) const
    {
        return User != AOther.User ? User < AOther.User : Host.toLower() < AOther.Host.toLower();
    }
    bool operator==(const TDefinerAccount &AOther) const
    {
        return User == AOther.User && Host.compare(AOther.Host, Qt::CaseInsensitive) == 0;
    }
};

// `user`@`host`, as the server writes an account.
QString AccountText(const QByteArray &AUser, const QByteArray &AHost);

// "ENCRYPTION (2 times), SRID": each thing with how often when more than once; adds the counts to ATotal.
QString DescribeCounts(const std::map<QString, int> &ACounts, int &ATotal);

// Makes the statements of a script written by another server (MySQL 8's mysqldump above all) run on
// this one, and applies the DEFINER policy. A statement is looked at only when a cheap test finds
// one of the few words a change needs; quoted text and plain comments are never touched, so data
// that merely holds a collation's name comes back as it was. Counts every change for the report.
class TStatementAdapter
{
  public:
    enum class TResult
    {
        AsIs,
        Rewritten,
        LeftOut
    };

    TStatementAdapter(TServerDialect ADialect, TDefinerPolicy APolicy);

    // Whether any statement may need a change at all: when not, Adapt need not be called.
    bool Active() const { return FActive; }
    // Rewrites AText in place when it needs it, or says to leave the statement out.
    TResult Adapt(const TStatementClass &AClass, QByteArray &AText);
    // What was changed, one sentence a line, for the run's report.
    QStringList Notes() const;
    // The same as counts: collations mapped (from, to: statements), MySQL-only clauses and
    // statements left out and those turned into MariaDB's form, by what the report calls them.
    const std::map<QPair<QByteArray, QByteArray>, int> &Mapped() const { return FMapped; }
    const std::map<QString, int> &LeftOut() const { return FLeftOut; }
    const std::map<QString, int> &Converted() const { return FConverted; }

    // The account a CREATE or ALTER statement names in its DEFINER clause, if it names one other
    // than CURRENT_USER.
    static std::optional<TDefinerAccount> DefinerOf(QByteArrayView AStatement);
    // The collation of this server that stands in for AName, a collation it lacks; empty when none.
    QByteArray MappedCollation(const QByteArray &AName) const;

  private:
    struct TEdit
    {
        qsizetype Pos;
        qsizetype Size;
        QByteArray Text;
    };
    struct TRewrite;
    void Rewrite(QByteArrayView AText, bool ASet, bool ACollations, bool AComments, bool ADefiner,
                 QList<TEdit> &AEdits);
    bool TakeCollation(TRewrite &ARewrite, const TSqlWalkToken &AToken, bool ASetting);
    void TakeDefiner(TRewrite &ARewrite, const TSqlWalkToken &AToken);
    void TakeMySqlComment(TRewrite &ARewrite, const TSqlWalkToken &AToken);

    TServerDialect FDialect;
    TDefinerPolicy FPolicy;
    bool FActive = false;
    // Collations mapped: from, to, and in how many statements.
    std::map<QPair<QByteArray, QByteArray>, int> FMapped;
    QHash<QByteArray, QByteArray> FMapCache;
    // MySQL-only clauses and statements by what the report calls them.
    std::map<QString, int> FLeftOut;
    std::map<QString, int> FConverted;
    std::map<TDefinerAccount, int> FDefiners;
};
