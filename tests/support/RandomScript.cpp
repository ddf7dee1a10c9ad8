#include "RandomScript.h"

#include <QList>

#include <random>

namespace {
// What tells a table's rows apart, and so which rows a statement may leave the id out of.
enum class TKey
{
    None,
    Primary,
    AutoIncrement,
    Sequence // a primary key whose default is NEXTVAL(sq)
};

struct TTable
{
    QByteArray Name;
    TKey Key = TKey::None;
    bool Unique = false;
    bool MyIsam = false;
    bool Trigger = false;
    // A child whose p refers to Parent's id, ON DELETE CASCADE.
    QByteArray Parent;
};

class TGenerator
{
  public:
    TGenerator(quint64 ASeed, bool AHandWritten) : FRandom(ASeed), FHandWritten(AHandWritten) {}
    TRandomScript Make();

  private:
    int Int(int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(FRandom); }
    bool Chance(int APercent) { return Int(0, 99) < APercent; }
    QByteArray Number(int ALow, int AHigh) { return QByteArray::number(Int(ALow, AHigh)); }
    TTable &AnyTable() { return FTables[Int(0, int(FTables.size()) - 1)]; }

    QByteArray Definition(const TTable &ATable) const;
    TTable RandomTable(const QByteArray &AName);
    QByteArray NewTable();
    QByteArray Value();
    QByteArray Rows(bool AWithId);
    QByteArray Insert(const TTable &ATable);
    QByteArray InsertSelect();
    QByteArray Change();
    QByteArray Trigger();
    QByteArray Failing();
    QByteArray Statement();
    QByteArray HandWritten();

    std::mt19937_64 FRandom;
    bool FHandWritten = false;
    QList<TTable> FTables;
    // Views over one table each, by name, with the table they show.
    QList<QPair<QByteArray, QByteArray>> FViews;
    bool FTemporary = false;
    int FColumns = 0;
    bool FSequence = false;
    bool FAudit = false;
    // Each row's v is its own, so that a row in another place shows.
    int FRow = 0;
};

QByteArray TGenerator::Definition(const TTable &ATable) const
{
    static const char *const ids[] = {"`id` INT", "`id` INT NOT NULL", "`id` INT NOT NULL AUTO_INCREMENT",
                                      "`id` INT NOT NULL DEFAULT NEXTVAL(sq)"};
    QByteArray text = "(" + QByteArray(ids[int(ATable.Key)]) + ", `u` INT, `v` VARCHAR(40), `n` INT NOT NULL DEFAULT 0";
    if (ATable.Key != TKey::None)
        text += ", PRIMARY KEY (`id`)";
    if (ATable.Unique)
        text += ", UNIQUE KEY (`u`)";
    return text + ") ENGINE=" + (ATable.MyIsam ? "MyISAM" : "InnoDB");
}

TTable TGenerator::RandomTable(const QByteArray &AName)
{
    TTable table;
    table.Name = AName;
    table.Key = TKey(Int(0, FSequence ? 3 : 2));
    table.Unique = Chance(30);
    table.MyIsam = Chance(25);
    return table;
}

QByteArray TGenerator::NewTable()
{
    const TTable table = RandomTable("t" + QByteArray::number(FTables.size()));
    FTables << table;
    const QByteArray drop = Chance(50) ? "DROP TABLE IF EXISTS `" + table.Name + "`;\n" : QByteArray();
    return drop + "CREATE TABLE `" + table.Name + "` " + Definition(table) + ";\n";
}

// A value for u: mostly a literal, now and then what the session holds.
QByteArray TGenerator::Value()
{
    switch (Int(0, 11)) {
    case 0: return "NULL";
    case 1: return "@n := @n + 1";
    case 2: return "@pid";
    case 3: return FSequence ? "NEXTVAL(sq)" : "@x";
    case 4: return "LAST_INSERT_ID()";
    default: break;
    }
    return Number(1, 400);
}

QByteArray TGenerator::Rows(bool AWithId)
{
    // A large statement keeps one connection busy while the other reads on.
    const bool large = Chance(3);
    const int rows = large ? Int(2000, 4000) : Int(1, 6);
    const bool literal = large || Chance(70);
    int id = large ? Int(1, 5000) : 0;
    QByteArray text = AWithId ? "(`id`, `u`, `v`) VALUES " : "(`u`, `v`) VALUES ";
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            text += large && i % 10 == 0 ? ",\n" : ", ";
        text += '(';
        if (AWithId)
            text += (large ? QByteArray::number(id++) : Chance(3) ? QByteArray("0") : Number(1, 80)) + ", ";
        text += (literal ? Number(1, 400) : Value()) + ", 'r" + QByteArray::number(FRow++) + "')";
    }
    return text;
}

QByteArray TGenerator::Insert(const TTable &ATable)
{
    // Leaving the id out numbers the row, or fails where nothing numbers it.
    const bool withId = ATable.Key == TKey::Primary ? !Chance(3) : Chance(50);
    const QByteArray rows = Rows(withId);
    const QByteArray into = "INTO `" + ATable.Name + "` ";
    QByteArray text;
    switch (Int(0, 9)) {
    case 0: text = "INSERT IGNORE " + into + rows; break;
    case 1: text = "REPLACE " + into + rows; break;
    case 2: text = "INSERT " + into + rows + " ON DUPLICATE KEY UPDATE `n` = `n` + 1, `v` = VALUES(`v`)"; break;
    default: text = "INSERT " + into + rows; break;
    }
    if (Chance(8))
        text = "SET STATEMENT max_statement_time=0 FOR " + text;
    return text + ";\n";
}

QByteArray TGenerator::InsertSelect()
{
    const TTable &to = AnyTable();
    const QByteArray from = "`" + AnyTable().Name + "`";
    const QByteArray into = "INSERT " + QByteArray(Chance(50) ? "IGNORE " : "") + "INTO `" + to.Name + "` ";
    switch (Int(0, 2)) {
    case 0:
        return into + "(`u`, `v`) SELECT `u`, CONCAT(`v`, 's') FROM " + from + " WHERE `id` % 3 = " + Number(0, 2) +
               ";\n";
    case 1:
        return into + "(`id`, `u`, `v`) SELECT COUNT(*) + " + Number(100, 200) + ", MAX(`u`), 'count' FROM " + from +
               ";\n";
    default: break;
    }
    return into + "(`id`, `u`, `v`) VALUES (" + Number(1, 80) + ", (SELECT MIN(`u`) FROM " + from + "), 'sub');\n";
}

// UPDATE and DELETE, which move rows and leave holes that later rows may fill.
QByteArray TGenerator::Change()
{
    const QByteArray table = "`" + AnyTable().Name + "`";
    switch (Int(0, 3)) {
    case 0: return "UPDATE " + table + " SET `n` = `n` + 1 WHERE `id` % 7 = " + Number(0, 6) + ";\n";
    case 1:
        return "SET STATEMENT max_statement_time=0 FOR UPDATE " + table + " SET `v` = CONCAT(`v`, 'u') WHERE `u` < " +
               Number(1, 400) + ";\n";
    case 2: return "DELETE FROM " + table + " WHERE `u` % 9 = " + Number(0, 8) + ";\n";
    default: break;
    }
    return "UPDATE " + table + " SET `u` = `u` + 1 WHERE `id` < " + Number(1, 80) + ";\n";
}

// A trigger that writes what it sees of another table into the audit table, which no trigger has.
// It counts a few keys' rows only: a count of a whole table for each row of a large INSERT would
// take the server seconds.
QByteArray TGenerator::Trigger()
{
    TTable &table = AnyTable();
    const TTable &other = AnyTable();
    if (table.Trigger)
        return Insert(table);
    table.Trigger = true;
    QByteArray text;
    if (!FAudit)
        text = "CREATE TABLE `audit` (`id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY, `tbl` VARCHAR(10), `seen` INT);\n";
    FAudit = true;
    const QByteArray seen = other.Key == TKey::None ? "NEW.`u`"
                                                    : "(SELECT COUNT(*) FROM `" + other.Name +
                                                          "` WHERE `id` BETWEEN NEW.`id` - 20 AND NEW.`id` + 20)";
    return text + "CREATE TRIGGER `" + table.Name + "_seen` AFTER INSERT ON `" + table.Name +
           "` FOR EACH ROW INSERT INTO `audit` (`tbl`, `seen`) VALUES ('" + table.Name + "', " + seen + ");\n";
}

QByteArray TGenerator::Failing()
{
    const QByteArray table = "`" + AnyTable().Name + "`";
    switch (Int(0, 4)) {
    case 0: return "INSERT INTO `missing` VALUES (1);\n";
    case 1: return "INSERT INTO " + table + " (`id`, `nope`) VALUES (1, 2);\n";
    case 2: return "INSERT INTO " + table + " VALUES (1);\n";
    case 3: return "CREATE TABLE " + table + " (`a` INT);\n";
    default: break;
    }
    return "INSERT INTO " + table + " (`id`, `u`) VALUES (1,, 2);\n";
}

QByteArray TGenerator::Statement()
{
    const int pick = Int(0, 99);
    if (pick < 60)
        return Insert(AnyTable());
    if (pick < 66) {
        static const char *const sets[] = {"SET @pid = LAST_INSERT_ID();\n", "SET @n = @n + 10;\n",
                                           "SET @x := @x + 1;\n", "SET @x := NEXTVAL(sq);\n"};
        return sets[Int(0, FSequence ? 3 : 2)];
    }
    if (pick < 71)
        return InsertSelect();
    if (pick < 78)
        return Change();
    if (pick < 80)
        return Trigger();
    if (pick < 83 && FTables.size() < 6)
        return NewTable();
    if (pick < 85) {
        // Over a table that is there: a note, and the table stays as it was.
        const TTable &table = AnyTable();
        TTable other = table;
        other.Key = table.Key == TKey::Primary ? TKey::None : TKey::Primary;
        return "CREATE TABLE IF NOT EXISTS `" + table.Name + "` " + Definition(other) + ";\n";
    }
    if (pick < 88)
        return Chance(70) ? "SET FOREIGN_KEY_CHECKS = 0;\n" : "SET FOREIGN_KEY_CHECKS = 1;\n";
    if (pick < 90)
        return Chance(50) ? "SET SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO';\n" : "SET SQL_MODE = DEFAULT;\n";
    if (pick < 93)
        return Failing();
    if (FHandWritten && pick < 99)
        return HandWritten();
    return Insert(AnyTable());
}

QByteArray TGenerator::HandWritten()
{
    TTable &table = AnyTable();
    const QByteArray name = "`" + table.Name + "`";
    const QByteArray row = "'r" + QByteArray::number(FRow++) + "'";
    switch (Int(0, 10)) {
    case 0:
        return "INSERT INTO " + name + " SET " +
               (table.Key == TKey::Primary || Chance(30) ? "`id` = " + Number(1, 80) + ", " : QByteArray()) +
               "`u` = " + Number(1, 400) + ", `v` = " + row + ";\n";
    case 1: {
        // A view written through: its rows land in the table.
        if (FViews.isEmpty() || Chance(30)) {
            const QByteArray view = "v" + QByteArray::number(FViews.size());
            FViews.append({view, table.Name});
            return "CREATE OR REPLACE VIEW `" + view + "` AS SELECT `id`, `u`, `v`, `n` FROM " + name + ";\n";
        }
        const auto &view = FViews[Int(0, int(FViews.size()) - 1)];
        return Chance(50) ? "INSERT INTO `" + view.first + "` (`id`, `u`, `v`) VALUES (" + Number(1, 80) + ", " +
                                Number(1, 400) + ", " + row + ");\n"
                          : "UPDATE `" + view.first + "` SET `n` = `n` + 1 WHERE `u` % 5 = " + Number(0, 4) + ";\n";
    }
    case 2: {
        // A child of a keyed InnoDB table; its rows go when the parent's go, while checks are on.
        if (table.Key == TKey::None || table.MyIsam || !table.Parent.isEmpty() || FTables.size() >= 8)
            return Insert(table);
        TTable child;
        child.Name = "c" + QByteArray::number(FTables.size());
        child.Key = TKey::Primary;
        child.Parent = table.Name;
        FTables << child;
        return "CREATE TABLE `" + child.Name +
               "` (`id` INT NOT NULL, `u` INT, `v` VARCHAR(40), `n` INT NOT NULL DEFAULT 0, `p` INT, PRIMARY KEY "
               "(`id`), FOREIGN KEY (`p`) REFERENCES " +
               name + " (`id`) ON DELETE CASCADE) ENGINE=InnoDB;\n";
    }
    case 3:
        if (table.Parent.isEmpty())
            return "DELETE FROM " + name + " WHERE `id` % 11 = " + Number(0, 10) + ";\n";
        return "INSERT IGNORE INTO " + name + " (`id`, `u`, `v`, `p`) VALUES (" + Number(1, 80) + ", " +
               Number(1, 400) + ", " + row + ", " + Number(1, 80) + ");\n";
    case 4:
        // A column more: the rows written so far take its default.
        return "ALTER TABLE " + name + " ADD COLUMN `x" + QByteArray::number(FColumns++) + "` INT DEFAULT " +
               Number(0, 9) + ";\n";
    case 5: return Chance(20) ? "TRUNCATE TABLE " + name + ";\n" : Insert(table);
    case 6: {
        QByteArray text;
        if (!FTemporary)
            text = "CREATE TEMPORARY TABLE `tmp` (`u` INT, `v` VARCHAR(40));\n";
        FTemporary = true;
        return text + (Chance(60) ? "INSERT INTO `tmp` VALUES (" + Number(1, 400) + ", " + row + ");\n"
                                  : "INSERT INTO " + name + " (`u`, `v`) SELECT `u`, `v` FROM `tmp`;\n");
    }
    case 7:
        return "UPDATE " + name + " JOIN `" + AnyTable().Name + "` AS `o` ON `o`.`u` = " + name + ".`u` SET " + name +
               ".`n` = " + name + ".`n` + 1;\n";
    case 8:
        return "START TRANSACTION;\n" + Insert(table) + Insert(AnyTable()) + (Chance(70) ? "COMMIT;\n" : "ROLLBACK;\n");
    case 9: return "LOCK TABLES " + name + " WRITE;\n" + Insert(table) + Insert(table) + "UNLOCK TABLES;\n";
    default: break;
    }
    return "SET insert_id = " + Number(100, 900) + ";\n" + Insert(table);
}

TRandomScript TGenerator::Make()
{
    TRandomScript result;
    QByteArray &text = result.Script;
    // A restore that leaves a transaction open holds row and table locks that another connection
    // would wait for 50 s a statement, or forever for DDL; one connection never waits, so this
    // changes nothing else.
    text += "SET SESSION innodb_lock_wait_timeout = 1, SESSION lock_wait_timeout = 1;\n";
    if (Chance(50))
        text += "SET NAMES utf8mb4;\n";
    if (Chance(85))
        text += "SET FOREIGN_KEY_CHECKS = 0;\n";
    if (Chance(35))
        text += "SET SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO';\n";
    if (Chance(80))
        text += "SET @n = 0, @pid = 0, @x = 0;\n";
    FSequence = Chance(50);
    if (FSequence)
        text += "CREATE SEQUENCE `sq`;\n";
    if (Chance(30)) {
        // The script thinks it makes a keyed table; the one already there numbers its rows.
        TTable there = RandomTable("pre");
        there.Key = TKey::AutoIncrement;
        TTable written = there;
        written.Key = TKey::Primary;
        result.Setup =
            "CREATE TABLE `pre` " + Definition(there) + ";\nINSERT INTO `pre` (`u`, `v`) VALUES (1, 'setup');\n";
        text += "CREATE TABLE IF NOT EXISTS `pre` " + Definition(written) + ";\n";
        FTables << there;
    }
    for (int i = Int(2, 4); i > 0; --i)
        text += NewTable();
    for (int i = Int(40, 220); i > 0; --i)
        text += Statement();
    return result;
}
} // namespace

TRandomScript MakeRandomScript(quint64 ASeed, bool AHandWritten)
{
    return TGenerator(ASeed, AHandWritten).Make();
}
