#include "uRestoreRouter.h"

#include <QStringList>

namespace {
using TKind = TStatementClass::TKind;
using TValue = TStatementClass::TAssignment::TValue;

// Schemas every server has and nobody writes: a script may read them.
bool ReadOnlySchema(const QByteArray &AName)
{
    const QByteArray name = FoldName(AName);
    return name == "information_schema" || name == "performance_schema";
}

QString Quoted(const QByteArray &AName)
{
    return QLatin1Char('`') + QString::fromUtf8(AName) + QLatin1Char('`');
}

bool IsTableKind(TKind AKind)
{
    return AKind == TKind::Rows || AKind == TKind::CreateTable || AKind == TKind::DropTable ||
           AKind == TKind::TableKeys;
}

// Statements after which the tables may not be what the script has shown: they run alone and the
// rest of the script with them.
bool ChangesCatalogUnseen(const TStatementClass &AClass)
{
    static const QByteArrayList verbs = {"ALTER",  "RENAME", "CALL", "EXECUTE", "PREPARE",
                                         "CREATE", "DROP",   "LOAD", "HANDLER", "IMPORT"};
    if (AClass.Kind != TKind::Other || !verbs.contains(AClass.Verb))
        return false;
    // Stored programs change no table until they are called, and a view or sequence is followed by name.
    static const QByteArrayList followed = {"PROCEDURE", "FUNCTION", "EVENT", "PACKAGE", "USER", "ROLE", "SERVER"};
    if (followed.contains(AClass.Object))
        return false;
    if ((AClass.Object == "VIEW" || AClass.Object == "SEQUENCE" || AClass.Object == "TABLE" ||
         AClass.Object == "INDEX") &&
        !AClass.Table.isEmpty())
        return false;
    return true;
}
} // namespace

TRestoreRouter::TRestoreRouter(TSetup ASetup) : FSetup(std::move(ASetup))
{
    FSetup.Lanes = qBound(1, FSetup.Lanes, TRouteStep::MaxLanes);
    FLastQueued.fill(-1);
    FTables = FSetup.Tables;
    FForeignKeyChecks = FSetup.ForeignKeyChecks;
}

TRouteStep TRestoreRouter::Route(qint64 AOrdinal, qint64 ALine, const TStatementClass &AClass, const qint64 *APending,
                                 bool ANextReadsPrevious)
{
    if (std::optional<TRouteStep> guarded = GuardDatabases(ALine, AClass))
        return *guarded;
    // A table's statement that the next one looks back at runs where barriers run, as the next does.
    TRouteStep step = ANextReadsPrevious && IsTableKind(AClass.Kind) ? Barrier(AOrdinal, AClass)
                                                                     : RouteStatement(AOrdinal, AClass, APending);
    Learn(AClass);
    return step;
}

TRouteStep TRestoreRouter::Skip(qint64 ALine, const QString &AWhat) const
{
    TRouteStep step;
    step.Action = TRouteStep::TAction::Skip;
    step.Message = QStringLiteral("The script's %1 at line %2 was skipped: everything went into %3.")
                       .arg(AWhat)
                       .arg(ALine + 1)
                       .arg(Quoted(FSetup.Database));
    step.Subject = AWhat;
    return step;
}

TRouteStep TRestoreRouter::Refuse(qint64 ALine, const QByteArray &AOther) const
{
    TRouteStep step;
    step.Action = TRouteStep::TAction::Refuse;
    step.Message = QStringLiteral("Line %1 of the script writes into the database %2, not into %3, the one chosen for "
                                  "the restore; nothing from that line on was run. A restore writes only into the "
                                  "database you chose: edit the script, or allow other databases (vaultrix-cli "
                                  "restore --allow-other-databases).")
                       .arg(ALine + 1)
                       .arg(Quoted(AOther), Quoted(FSetup.Database));
    step.Database = AOther;
    return step;
}

// A script that switches to one database of its own before writing anything is restored into the
// named database; any other database it would write into is refused unless allowed.
std::optional<TRouteStep> TRestoreRouter::GuardDatabases(qint64 ALine, const TStatementClass &AClass)
{
    if (FSetup.AllowOtherDatabases)
        return std::nullopt;
    if (AClass.Kind == TKind::Use || AClass.Kind == TKind::CreateDatabase || AClass.Kind == TKind::DropDatabase)
        return GuardDatabaseStatement(ALine, AClass);
    if (!AClass.TableDatabase.isEmpty() && AClass.TableDatabase != FSetup.Database)
        return Refuse(ALine, AClass.TableDatabase);
    if (AClass.Kind == TKind::Rows || AClass.Kind == TKind::CreateTable)
        return std::nullopt;
    for (const QByteArray &qualifier : AClass.Qualifiers)
        if (qualifier != FSetup.Database && !ReadOnlySchema(qualifier) &&
            (qualifier == FAlias || FSetup.ServerDatabases.contains(qualifier)))
            return Refuse(ALine, qualifier);
    return std::nullopt;
}

// USE, CREATE DATABASE and DROP DATABASE: the chosen database runs as written, the script's own
// one is skipped, any other is refused.
std::optional<TRouteStep> TRestoreRouter::GuardDatabaseStatement(qint64 ALine, const TStatementClass &AClass)
{
    const QByteArray &named = AClass.Database;
    if (named == FSetup.Database)
        return std::nullopt;
    if (named != FAlias && !(FAlias.isEmpty() && !FWroteTables))
        return Refuse(ALine, named);
    FAlias = named;
    const char *what = AClass.Kind == TKind::Use              ? "USE "
                       : AClass.Kind == TKind::CreateDatabase ? "CREATE DATABASE "
                                                              : "DROP DATABASE ";
    TRouteStep step = Skip(ALine, QLatin1String(what) + Quoted(named));
    step.Database = named;
    return step;
}

TRouteStep TRestoreRouter::RouteStatement(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending)
{
    if (FSerial || FSetup.Lanes == 1)
        return AClass.Kind == TKind::Rows ? RunOn(Home(), AOrdinal) : Barrier(AOrdinal, AClass);
    if (FPinned >= 0)
        return RoutePinned(AOrdinal, AClass);
    switch (AClass.Kind) {
    case TKind::Rows:
    case TKind::CreateTable:
    case TKind::DropTable:
    case TKind::TableKeys: return RouteTable(AOrdinal, AClass, APending);
    case TKind::Lock: return RouteLock(AOrdinal, AClass, APending);
    case TKind::Session:
    case TKind::Use: return RouteSession(AOrdinal, AClass);
    case TKind::Transaction: FSerial = true; break;
    default: break;
    }
    return Barrier(AOrdinal, AClass);
}

// Under LOCK TABLES the connection that holds the locks runs everything, as one would.
TRouteStep TRestoreRouter::RoutePinned(qint64 AOrdinal, const TStatementClass &AClass)
{
    if (AClass.Kind == TKind::Unlock) {
        const int lane = FPinned;
        FPinned = -1;
        return RunOn(lane, AOrdinal);
    }
    if (IsTableKind(AClass.Kind) && FOwners.value(FoldName(AClass.Table), -1) == FPinned && AClass.SelfContained)
        return RunOn(FPinned, AOrdinal);
    if (AClass.Kind == TKind::Session || AClass.Kind == TKind::Use)
        return RouteSession(AOrdinal, AClass);
    if (AClass.Kind == TKind::Transaction)
        FSerial = true;
    return Barrier(AOrdinal, AClass);
}

// LOCK TABLES of one table that runs beside others goes to the first connection, which then holds
// everything until UNLOCK TABLES while the others run other tables; any other LOCK TABLES is a
// barrier there. Never to another connection: whatever under the lock reads or sets the session
// (a user variable, LAST_INSERT_ID()) must find the session the statements before it left, and
// only the first connection has that.
TRouteStep TRestoreRouter::RouteLock(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending)
{
    Q_UNUSED(APending);
    const QByteArray key = FoldName(AClass.Table);
    const auto table = FTables.constFind(key);
    if (AClass.SelfContained && FCatalogKnown && !FForeignKeyChecks && table != FTables.cend() && !table->Alone &&
        !table->Split) {
        const int lane = 0;
        const int before = FOwners.value(key, -1);
        FOwners.insert(key, lane);
        FPinned = lane;
        TRouteStep step = RunOn(lane, AOrdinal);
        // The table's statements so far may have run elsewhere: the lock waits for them.
        const auto last = FLastOnTable.constFind(key);
        if (before > 0 && last != FLastOnTable.cend() && last->first != lane)
            step.After[size_t(last->first)] = qMax(step.After[size_t(last->first)], last->second);
        FLastOnTable.insert(key, {lane, AOrdinal});
        return step;
    }
    TRouteStep step = Barrier(AOrdinal, AClass);
    FPinned = 0;
    return step;
}

TRouteStep TRestoreRouter::RouteTable(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending)
{
    const QByteArray key = FoldName(AClass.Table);
    const auto table = FTables.constFind(key);
    const bool present = table != FTables.cend();
    if (!FCatalogKnown || FForeignKeyChecks || !AClass.SelfContained)
        return Barrier(AOrdinal, AClass);
    // A table that exists already cannot be created again, and one that does not exist yet has no
    // rows to take: both fail as on one connection, in their place.
    if (AClass.Kind == TKind::CreateTable ? present : (!present && AClass.Kind != TKind::DropTable))
        return Barrier(AOrdinal, AClass);
    if (present && table->Alone)
        return Barrier(AOrdinal, AClass);
    if (present && table->Split) {
        if (AClass.Kind == TKind::Rows && AClass.PlainInsert &&
            (!table->AutoIncrement || (FKeepsZero && !AClass.MayNumber))) {
            // Its rows come after the statements that made the table, wherever those ran.
            TRouteStep step = RunOn(LeastBusy(APending), AOrdinal);
            const auto last = FLastOnTable.constFind(key);
            if (last != FLastOnTable.cend() && last->first != step.Lane)
                step.After[size_t(last->first)] = qMax(step.After[size_t(last->first)], last->second);
            return step;
        }
        // Its rows may be on any connection: whatever else touches it waits for them all.
        return Barrier(AOrdinal, AClass);
    }
    // A table that numbers its rows stays with the first connection: LAST_INSERT_ID() is the
    // connection's own, and barriers that read it run there.
    const bool numbers = AClass.Kind == TKind::CreateTable ? AClass.AutoIncrement : present && table->AutoIncrement;
    int lane = FOwners.value(key, -1);
    const int before = lane;
    if (lane < 0 || (numbers && lane != 0)) {
        lane = numbers ? 0 : LeastBusy(APending);
        FOwners.insert(key, lane);
    }
    TRouteStep step = RunOn(lane, AOrdinal);
    // A table that moves (a DROP TABLE IF EXISTS ran elsewhere before the CREATE that numbers it)
    // waits for what its old connection had of it.
    const auto last = FLastOnTable.constFind(key);
    if (before >= 0 && before != lane && last != FLastOnTable.cend() && last->first != lane)
        step.After[size_t(last->first)] = qMax(step.After[size_t(last->first)], last->second);
    FLastOnTable.insert(key, {lane, AOrdinal});
    return step;
}

TRouteStep TRestoreRouter::RouteSession(qint64 AOrdinal, const TStatementClass &AClass)
{
    bool plain = AClass.Kind == TKind::Use || AClass.SelfContained;
    for (const TStatementClass::TAssignment &assignment : AClass.Assignments)
        if (assignment.Kind == TValue::User && !Consistent(assignment.Value))
            plain = false;
    if (!plain) {
        // Runs once; whatever it set now differs between the connections.
        bool session = false;
        for (const TStatementClass::TAssignment &assignment : AClass.Assignments) {
            if (assignment.UserTarget)
                FDiverged.insert(assignment.Target);
            else
                session = true;
        }
        if (session || AClass.Assignments.isEmpty())
            FSerial = true;
        return Barrier(AOrdinal, AClass);
    }
    for (const TStatementClass::TAssignment &assignment : AClass.Assignments)
        Apply(assignment);
    if (AClass.Kind == TKind::Use && AClass.Database != FSetup.Database) {
        // Names now mean another database's tables, which the restore did not look at.
        FCatalogKnown = false;
    }
    TRouteStep step;
    step.Action = TRouteStep::TAction::Broadcast;
    FLastQueued.fill(AOrdinal);
    return step;
}

// A setting every connection makes: what it tells of the session from now on.
void TRestoreRouter::Apply(const TStatementClass::TAssignment &AAssignment)
{
    const std::optional<QByteArray> value = ValueOf(AAssignment);
    if (AAssignment.UserTarget) {
        FDiverged.remove(AAssignment.Target);
        if (FAllDiverged)
            FRestored.insert(AAssignment.Target);
        if (value)
            FValues.insert(AAssignment.Target, *value);
        else
            FValues.remove(AAssignment.Target);
    } else if (AAssignment.Target == "foreign_key_checks") {
        // Unknown counts as on: the rows then run one at a time.
        const QByteArray checks = value.value_or("1").toLower();
        FForeignKeyChecks = !(checks == "0" || checks == "off" || checks == "false");
    } else if (AAssignment.Target == "sql_mode") {
        FKeepsZero = value && value->toUpper().contains("NO_AUTO_VALUE_ON_ZERO");
    }
}

// What a statement shows of the tables and variables after it.
void TRestoreRouter::Learn(const TStatementClass &AClass)
{
    const QByteArray key = FoldName(AClass.Table);
    if (IsTableKind(AClass.Kind) || AClass.Kind == TKind::Lock)
        FWroteTables = true;
    switch (AClass.Kind) {
    case TKind::CreateTable:
        if (!FTables.contains(key)) {
            TTableFacts facts;
            facts.Alone = !AClass.SelfContained || AClass.ReadsSequence;
            facts.Split = FSetup.OwnScript && AClass.PrimaryKey && AClass.InnoDb;
            facts.AutoIncrement = AClass.AutoIncrement;
            FTables.insert(key, facts);
        }
        break;
    case TKind::DropTable:
        // Of a table that runs alone nothing is sure: it may be a view, which DROP TABLE leaves.
        if (!FTables.value(key).Alone)
            FTables.remove(key);
        break;
    case TKind::Trigger: FTables[key].Alone = true; break;
    case TKind::Other:
        if (!AClass.Table.isEmpty() && (AClass.Verb == "CREATE" || AClass.Verb == "ALTER" || AClass.Verb == "DROP"))
            FTables[key].Alone = true;
        if (ChangesCatalogUnseen(AClass))
            FCatalogKnown = false;
        break;
    default: break;
    }
    // A statement that runs once may set any user variable it names.
    if (AClass.UserVariables && AClass.Kind != TKind::Session) {
        FAllDiverged = true;
        FRestored.clear();
    }
}

TRouteStep TRestoreRouter::Barrier(qint64 AOrdinal, const TStatementClass &AClass)
{
    const int lane = Home();
    TRouteStep step;
    step.Lane = lane;
    step.Barrier = true;
    for (int other = 0; other < FSetup.Lanes; ++other)
        if (other != lane)
            step.After[size_t(other)] = FLastQueued[size_t(other)];
    FLastQueued[size_t(lane)] = AOrdinal;
    FBarrierLane = lane;
    FBarrierOrdinal = AOrdinal;
    // Every connection has finished its tables: the next statements may go to any.
    FOwners.clear();
    if (FPinned >= 0)
        FOwners.insert(FoldName(AClass.Table), FPinned);
    return step;
}

TRouteStep TRestoreRouter::RunOn(int ALane, qint64 AOrdinal)
{
    TRouteStep step;
    step.Lane = ALane;
    if (FBarrierLane >= 0 && FBarrierLane != ALane)
        step.After[size_t(FBarrierLane)] = FBarrierOrdinal;
    FLastQueued[size_t(ALane)] = AOrdinal;
    return step;
}

int TRestoreRouter::Home() const
{
    return FPinned >= 0 ? FPinned : 0;
}

int TRestoreRouter::LeastBusy(const qint64 *APending)
{
    if (!APending)
        return 0;
    // Among equally busy connections the next in turn: connections that are idle when tables are
    // made (as after every definition that runs alone) still share the tables, whatever the timing.
    int best = -1;
    for (int step = 0; step < FSetup.Lanes; ++step) {
        const int lane = (FNextTurn + step) % FSetup.Lanes;
        if (best < 0 || APending[lane] < APending[best])
            best = lane;
    }
    FNextTurn = (best + 1) % FSetup.Lanes;
    return best;
}

bool TRestoreRouter::Consistent(const QByteArray &AVariable) const
{
    return !FDiverged.contains(AVariable) && (!FAllDiverged || FRestored.contains(AVariable));
}

std::optional<QByteArray> TRestoreRouter::ValueOf(const TStatementClass::TAssignment &AAssignment) const
{
    switch (AAssignment.Kind) {
    case TValue::Literal: return AAssignment.Value;
    case TValue::User:
        if (FValues.contains(AAssignment.Value))
            return FValues.value(AAssignment.Value);
        return std::nullopt;
    case TValue::System:
        if (AAssignment.Value == "foreign_key_checks")
            return FForeignKeyChecks ? QByteArray("1") : QByteArray("0");
        return std::nullopt;
    case TValue::Other: break;
    }
    return std::nullopt;
}
