#include "VaultrixTestSupport.h"

#include <QDir>

namespace {
// A backup of no tables: the header and a manifest of nothing.
QByteArray EmptyBackup()
{
    return WithManifest(ScriptHeader, {});
}

// The script of a complete backup without its manifest: what an incomplete one keeps of the same steps.
QByteArray BodyOf(const QByteArray &AScript)
{
    return AScript.left(AScript.indexOf(ManifestFirstLine));
}

QByteArray Missing(const QByteArray &AReason, const QStringList &ATables, bool ARoutines = false)
{
    return IncompleteTail(QString::fromUtf8(AReason), TMissingParts{ATables, ARoutines});
}

QString IncompleteNote(const QString &ATarget)
{
    return QStringLiteral("The tables that were finished are in [") + ATarget +
           QStringLiteral(".incomplete], which is not a complete backup; [") + ATarget +
           QStringLiteral("] was left as it was.");
}
} // namespace

TEST_F(TVaultrixScriptTest, CancelTakesEffectBeforeTheNextTable)
{
    QStringList tables;
    for (int i = 1; i <= 5; ++i) {
        tables << QStringLiteral("t%1").arg(i);
        Db.Exec(QStringLiteral("CREATE TABLE t%1 (id INT); INSERT INTO t%1 VALUES (%1)").arg(i));
    }
    const QByteArray firstTwo = Backup(tables.mid(0, 2));

    Engine.SetOnProgress([this](int AValue) {
        Events << QStringLiteral("progress %1").arg(AValue);
        if (AValue == 3)
            Engine.OnCancelBackup(nullptr);
    });
    // The good backup stays; the finished tables go to a file that cannot pass for one.
    EXPECT_EQ(Backup(tables, false), firstTwo);
    EXPECT_EQ(ReadFile(Path(QStringLiteral("out.sql.incomplete"))),
              BodyOf(firstTwo) + Missing("the backup was cancelled", tables.mid(2)));
    EXPECT_EQ(Events, QStringList({QStringLiteral("start 5"), QStringLiteral("progress 1"),
                                   QStringLiteral("progress 2"), QStringLiteral("progress 3")}));
    EXPECT_TRUE(Engine.WasCanceled());
    EXPECT_FALSE(Engine.WasError());
    EXPECT_EQ(Engine.ErrorList(), QStringList{IncompleteNote(Path(QStringLiteral("out.sql")))});

    // A cancel that arrives after the last step finished comes too late to stop the run: the report
    // says the backup finished.
    Engine.SetOnProgress({});
    const QByteArray all = Backup(tables);
    Engine.SetOnFinishProgress([this](int) { Engine.OnCancelBackup(nullptr); });
    EXPECT_EQ(Backup(tables, true), all);
    EXPECT_FALSE(Engine.WasCanceled());
    ASSERT_EQ(Engine.NoteList().size(), 1);
    EXPECT_TRUE(Engine.NoteList().first().startsWith(QStringLiteral("The backup finished before it could be stopped")));
}

// A cancel that lands in the last step cuts that step out like any other: the target keeps the
// backup it held, and the steps that finished go to the .incomplete file, which names what it lacks.
TEST_F(TVaultrixScriptTest, CancelInTheLastStepKeepsTheTarget)
{
    Db.Exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1); CREATE SEQUENCE s1; CREATE SEQUENCE s2;"
                           "CREATE VIEW v1 AS SELECT id FROM t; CREATE VIEW v2 AS SELECT id FROM v1;"
                           "CREATE FUNCTION f() RETURNS INT DETERMINISTIC RETURN 1"));
    struct TCase
    {
        const char *Name;
        QStringList Tables;
        bool Routines;
        // Where the last step starts in the script of the whole backup.
        QByteArray LastStep;
        TMissingParts Missing;
    };
    const QString t = QStringLiteral("t");
    const QString s1 = QStringLiteral("s1");
    const QString s2 = QStringLiteral("s2");
    const QString v1 = QStringLiteral("v1");
    const QString v2 = QStringLiteral("v2");
    const TCase cases[] = {
        {"last view", {t, v1, v2}, true, "DROP VIEW IF EXISTS `v2`;", {{v2}, false}},
        {"last sequence", {s1, s2}, false, "DROP TABLE IF EXISTS `s2`;", {{s2}, false}},
        {"routines and events", {t, s1}, true, "DROP FUNCTION IF EXISTS `f`;", {{}, true}},
    };
    for (const TCase &c : cases) {
        Engine.SetIncludeRoutines(c.Routines);
        const int steps = int(c.Tables.size()) + (c.Routines ? 1 : 0);
        Engine.SetOnProgress([this](int AValue) { Events << QStringLiteral("progress %1").arg(AValue); });
        const QByteArray whole = Backup(c.Tables);
        ASSERT_TRUE(whole.contains(c.LastStep)) << c.Name;

        Engine.SetOnProgress([&](int AValue) {
            Events << QStringLiteral("progress %1").arg(AValue);
            if (AValue == steps)
                Engine.OnCancelBackup(nullptr);
        });
        EXPECT_EQ(Backup(c.Tables, false), whole) << c.Name;
        EXPECT_EQ(ReadFile(Path(QStringLiteral("out.sql.incomplete"))),
                  whole.left(whole.lastIndexOf(c.LastStep)) +
                      IncompleteTail(QStringLiteral("the backup was cancelled"), c.Missing))
            << c.Name;
        EXPECT_TRUE(Engine.WasCanceled()) << c.Name;
        EXPECT_FALSE(Engine.WasError()) << c.Name;
        EXPECT_EQ(Engine.ErrorList(), QStringList{IncompleteNote(Path(QStringLiteral("out.sql")))}) << c.Name;
        EXPECT_EQ(Events.size(), steps + 1) << c.Name << ": no finish";
    }
}

// What the report says of the file is what is on disk: checked when asked, and saved whole when the
// stop came after the last step had finished.
TEST_F(TVaultrixScriptTest, TheEndingSaysWhatIsOnDisk)
{
    Db.Exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2), (3); CREATE TABLE u (id INT)"));
    const QStringList tables{QStringLiteral("t"), QStringLiteral("u")};
    Engine.SetVerifyWritten(true);
    const QByteArray whole = Backup(tables);
    EXPECT_EQ(Engine.NoteList(), QStringList{QStringLiteral("Verified: 2 tables, 3 rows.")});
    EXPECT_TRUE(Engine.Report().Lines.contains(QStringLiteral(" Verified: 2 tables, 3 rows.")));
    EXPECT_EQ(Engine.Report().Outcome, TRunOutcome::Succeeded);

    // A stop asked for once every step is done: the backup is saved and says so, and is not checked.
    QFile::remove(Path(QStringLiteral("out.sql")));
    Engine.SetOnFinishProgress([this](int) { Engine.OnCancelBackup(nullptr); });
    EXPECT_EQ(Backup(tables), whole);
    EXPECT_FALSE(Engine.WasCanceled());
    EXPECT_EQ(Engine.NoteList(), QStringList{QStringLiteral("The backup finished before it could be stopped: [") +
                                             Path(QStringLiteral("out.sql")) + QStringLiteral("].")});
    EXPECT_EQ(Engine.Report().Outcome, TRunOutcome::Succeeded);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.sql.incomplete"))));

    // A stop during the check stops the check only: the file is whole.
    Engine.SetOnFinishProgress({});
    Engine.SetOnDetail([this](const TRunDetail &ADetail) {
        if (!ADetail.Phase.isEmpty())
            Engine.OnCancelBackup(nullptr);
    });
    EXPECT_EQ(Backup(tables), whole);
    EXPECT_FALSE(Engine.WasCanceled());
    EXPECT_EQ(Engine.NoteList(),
              QStringList{QStringLiteral("Not verified: the check of the written file was stopped.")});
    Engine.SetOnDetail({});
}

TEST_F(TVaultrixScriptTest, ErrorsStopTheRunAndKeepTheScriptSoFar)
{
    Db.Exec(QStringLiteral("CREATE TABLE t1 (id INT); INSERT INTO t1 VALUES (1)"));
    const QByteArray first = Backup({QStringLiteral("t1")});
    const QByteArray script = Backup({QStringLiteral("t1"), QStringLiteral("missing"), QStringLiteral("t1")}, false);
    EXPECT_EQ(script, first);
    ASSERT_EQ(Engine.ErrorList().size(), 2);
    EXPECT_TRUE(Engine.ErrorList()[0].endsWith(
        QLatin1String("doesn't exist in procedure MakeBackup during Export DDL to File")))
        << Engine.ErrorList()[0].toStdString();
    // No DROP of a table whose definition could not be read.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("out.sql.incomplete"))),
              BodyOf(first) + Missing(Engine.ErrorList()[0].toUtf8(), {QStringLiteral("missing")}));
    EXPECT_EQ(Engine.ErrorList()[1], IncompleteNote(Path(QStringLiteral("out.sql"))));
    EXPECT_EQ(Events,
              QStringList({QStringLiteral("start 3"), QStringLiteral("progress 1"), QStringLiteral("progress 2")}));
}

TEST_F(TVaultrixScriptTest, UnreachableServerGivesNoFile)
{
    Profile->SetSQL_Port(QStringLiteral("1"));
    GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
    EXPECT_EQ(Backup({QStringLiteral("t1"), QStringLiteral("t2")}, false), QByteArray("<no file>"));
    ASSERT_EQ(Engine.ErrorList().size(), 2);
    EXPECT_EQ(ReadFile(Path(QStringLiteral("out.sql.incomplete"))),
              "\xEF\xBB\xBF" + Missing(Engine.ErrorList()[0].toUtf8(), {QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_TRUE(Engine.ErrorList()[0].endsWith(QLatin1String(" in procedure MakeBackup during Export DDL to File")));
    EXPECT_TRUE(Engine.WasError());
    EXPECT_EQ(Events, QStringList({QStringLiteral("start 2")}));
}

TEST_F(TVaultrixScriptTest, EmptyTableListGivesTheHeaderAndAManifestOfNothing)
{
    EXPECT_EQ(Backup({}), EmptyBackup());
    EXPECT_EQ(Events, QStringList({QStringLiteral("start 0"), QStringLiteral("finish 0")}));
    EXPECT_FALSE(Engine.WasError());
}

TEST_F(TVaultrixScriptTest, CreatesFoldersAndReplacesAnOldFile)
{
    const QString target = Path(QStringLiteral("a/b/c.sql"));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("a/b"))));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    EXPECT_TRUE(Engine.CreateBackup(target, {}));
    EXPECT_EQ(Engine.FileName(), target);
    EXPECT_EQ(ReadFile(target), EmptyBackup());
    // Nothing of the staging file is left beside the script.
    EXPECT_EQ(QDir(Path(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("c.sql")}));

    const QString deep = Path(QStringLiteral("new/deeper/d.sql"));
    EXPECT_TRUE(Engine.CreateBackup(deep, {}));
    EXPECT_EQ(ReadFile(deep), EmptyBackup());
}

TEST_F(TVaultrixScriptTest, FailedWriteAsksForAnotherName)
{
    // A folder cannot be made below a plain file.
    QFile blocker(Path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = Path(QStringLiteral("blocker/backup.sql"));
    const QString question = QStringLiteral("Can't create file [") + target +
                             QStringLiteral("]\r\n\r\nError: \r\n\r\nUnable to create directory"
                                            "\r\n\r\nDo you want to specify a different filename for saving?");
    struct TCase
    {
        const char *Name;
        bool SetConfirm;
        bool Answer;
        QString Chosen; // empty: the dialog is cancelled
        QStringList Errors;
    };
    const QStringList notSaved = {QStringLiteral("The backup was not saved to a file.")};
    const TCase cases[] = {
        {"no question handler", false, false, QString(), notSaved},
        {"No", true, false, QString(), notSaved},
        {"Yes, dialog cancelled", true, true, QString(), notSaved},
        {"Yes, another name", true, true, Path(QStringLiteral("chosen/other.sql")), {}},
    };
    for (const TCase &c : cases) {
        QStringList asked;
        QStringList offered;
        Engine.SetOnConfirm(c.SetConfirm ? TConfirmEvent([&](const QString &AReason, const QString &AFileName) {
            asked << AnotherFileNameQuestion(AReason, AFileName);
            return c.Answer;
        })
                                         : TConfirmEvent());
        Engine.SetOnSelectSaveFileName([&](QString &AFileName) {
            offered << AFileName;
            if (c.Chosen.isEmpty())
                return false;
            AFileName = c.Chosen;
            return true;
        });
        // The question comes before the run, which starts only with a file to write to.
        EXPECT_EQ(Engine.CreateBackup(target, {}), !c.Chosen.isEmpty()) << c.Name;
        EXPECT_EQ(Engine.ErrorList(), c.Errors) << c.Name;
        EXPECT_EQ(Engine.WasError(), !c.Errors.isEmpty()) << c.Name;
        EXPECT_EQ(asked, c.SetConfirm ? QStringList({question}) : QStringList()) << c.Name;
        EXPECT_EQ(offered, c.Answer ? QStringList({target}) : QStringList()) << c.Name;
        EXPECT_EQ(Engine.FileName(), c.Chosen.isEmpty() ? target : c.Chosen) << c.Name;
        if (!c.Chosen.isEmpty()) {
            EXPECT_EQ(ReadFile(c.Chosen), EmptyBackup()) << c.Name;
        }
        EXPECT_FALSE(QFile::exists(target)) << c.Name;
    }
}
