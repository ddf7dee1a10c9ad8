/*
 * Holds the help texts of the command-line tool as raw string constants and joins them per
 * command. HelpText picks the sections for one command. It gives the command's usage text first.
 * For backup, restore and verify, the shared connection options come next. For backup and restore,
 * a progress section follows, filled with the word that marks where a cancel stops. The
 * exit-status section always comes last. An unknown command yields an empty string, which main
 * uses to tell known commands from unknown ones.
 */
#include "uCliHelp.h"

namespace {
// Shared by backup, restore and verify, and describes the options that AddConnectionOptions
// registers, apart from --timeout, which is described in the progress section. The password
// paragraph follows the order that RunPassword and ReadPassword use. The TLS lines match the
// refusals in ReadTlsOptions: --tls-ca only with a verifying mode, and no --tls-cert or --tls-key
// with off. The accept-new-host-key text matches AcceptNewSshHostKey. The text ends with a single
// newline, so HelpText adds the blank line after it.
const char *const ConnectionHelp = R"(Connection, either a stored profile:
  --profile NAME        the profile of that name (the first one, when several share it)
or the server given here:
  --host HOST           server name or address; "localhost" with --port connects over TCP
  --port PORT           TCP port, 3306 when left out
  --user USER           login
  --database NAME       database
  The password comes from the environment variable MYSQL_PWD, else from one line of
  standard input (asked for without echo on a terminal); never from an argument.
  A profile's password is its own; for one that keeps it in the desktop keyring, MYSQL_PWD
  when set, else the keyring's.
  --password-stdin      the password is one line of standard input, also for a profile
Encryption (TLS), for a profile and the server given here alike:
  --tls MODE            preferred: TLS when the server offers it (the default);
                        required: TLS or no connection; verify-ca: also check that the
                        CA of --tls-ca signed the server's certificate; verify-identity:
                        also check the server's name in it (against the system's trusted
                        CAs when --tls-ca is left out); off: no TLS
  --tls-ca FILE         the CA certificate (PEM) that signed the server's certificate
  --tls-cert FILE       a client certificate (PEM) for servers that ask for one, with
  --tls-key FILE        its key
  With --profile they change the profile's settings for this run only.
SSH tunnel, for a database reachable only through an SSH server:
  --ssh-host HOST       the SSH server; --host and --port then name the database as the
                        SSH server sees it ("localhost" is the SSH server itself)
  --ssh-port PORT       its port, 22 when left out
  --ssh-user USER       the SSH login, the local user's name when left out
  --ssh-key FILE        the private key to log in with; without it the SSH agent, then
                        the default keys (~/.ssh/id_ed25519, id_ecdsa, id_rsa). A key
                        with a passphrase goes through the agent (ssh-add FILE)
  --ssh-accept-new-host-key
                        take the SSH server's host key into ~/.ssh/known_hosts when it is
                        not there yet (check its fingerprint first); without it such a
                        connect fails and shows the fingerprint. A changed key is always
                        refused
  With --profile they change the profile's settings for this run only. No SSH password
  is ever asked for or stored.
)";

// Mirrors TExitCode: 0, 1, 2 and 130 are ecSuccess, ecRunErrors, ecUsage and ecCanceled. A failed
// connection is listed under 2 because Connect throws ECommandError with its default code. Every
// command's help ends with this section.
const char *const StatusHelp = R"(Exit status: 0 success, 1 the run recorded errors, 2 a usage error or a failed
connection, 130 cancelled.
)";

// Contains one %1 marker that HelpText fills with QString::arg: "table" for backup and "line" for
// restore, so the sentence reads "before the next table or statement" or "before the next line or
// statement". Any further %n marker added to the text would also be taken by arg. The --timeout
// paragraph describes what TimeoutSeconds reads: whole seconds, where leaving it out means no
// limit.
const char *const ProgressHelp = R"(Progress is drawn on one line of standard error when it is a terminal (the table,
rows or statements, megabytes, elapsed time and an estimate of the time left), nothing
otherwise. Ctrl-C cancels within a second, also while the server does not answer: the
engine stops before the next %1 or statement, and a statement the server is still
working on is stopped there (KILL QUERY), or, when the server does not answer, its
connection is closed; the run then ends as a cancelled run with status 130. A second
Ctrl-C quits at once.
  --timeout SECONDS     end the run with status 1 when the server has not answered for
                        that long (default: wait as long as it takes)

When logging is enabled in Settings.ini ([Logging] EnableLog=1), each run appends one
block to LogFolder/vaultrix-YYYY-MM-DD.log (never the password), also a run that could
not connect. A LogFolder that cannot be written, or that another user could change (a
link or folder of another user, a folder others may write in that is not sticky), is
not used: the block goes to ~/.local/state/Vaultrix/Logs and standard error says so.
)";

// Printed together with the status section for an empty command, for a bare --help, and as the
// fallback for help followed by an unknown word. The four commands it lists are the ones main
// dispatches. The final empty line separates it from the status section, which HelpText appends
// directly.
const char *const GeneralHelp = R"(Usage: vaultrix-cli COMMAND [OPTIONS]

Backs up a MySQL or MariaDB database as a plain SQL script and restores one, with the
engines, the connection profiles and the report texts of the Vaultrix window.

Commands:
  profiles                     list the stored connection profiles
  profiles add ...             store a new profile
  profiles remove NAME         delete a stored profile
  backup ...                   write a SQL script of a database's tables
  restore ... FILE             execute a SQL script against a database
  verify [...] FILE            check that a backup file is whole and unchanged, and with a
                               server, that it restores to what its manifest says

Run "vaultrix-cli COMMAND --help" for the options of a command.

Profiles and settings are the window's: Settings.ini and settings.cnf beside the program
when it runs from a folder of your own that nobody else may write (a build folder), else in
~/.config/Vaultrix (XDG_CONFIG_HOME). The environment variable VAULTRIX_SETTINGS_DIR names
another folder, for the window and vaultrix-cli alike (the tests use it, so that they never
touch real profiles).

)";

// Followed directly by the status section, with no connection or progress text; profiles add
// documents its own option list here, including --name, --description and --keyring. The password
// sentence matches ReadPassword: MYSQL_PWD first, then one line of standard input, read without
// echo on a terminal. Like the other usage texts, it ends with an empty line before the next
// section.
const char *const ProfilesHelp = R"(Usage:
  vaultrix-cli profiles
  vaultrix-cli profiles add --name NAME --host HOST [--port PORT] --user USER --database NAME
                            [--description TEXT] [--tls MODE] [--tls-ca FILE]
                            [--tls-cert FILE --tls-key FILE] [--ssh-host HOST [--ssh-port PORT]
                            [--ssh-user USER] [--ssh-key FILE] [--ssh-accept-new-host-key]]
                            [--keyring] [--password-stdin]
  vaultrix-cli profiles remove NAME

"profiles" lists the stored profiles: name, server, port and database (never the
password). "profiles add" stores a new profile at the end of the list; the name must not
be taken (names that differ only in upper and lower case or in spaces at either end are
the same name) and may not hold line breaks, tabs or other control characters. The password comes from the environment variable MYSQL_PWD, else from one line
of standard input (asked for without echo on a terminal); it is never an argument and is
never printed. With --keyring it is kept in the desktop keyring (the Secret Service:
gnome-keyring, KWallet) under "login@host:port/name" instead of settings.cnf; without a
keyring in the session --keyring is refused. The --tls options are stored with the profile (see "vaultrix-cli backup --help";
files as absolute paths); without them it connects with TLS when the server offers it.
The --ssh options are stored too (the key file as an absolute path); with
--ssh-accept-new-host-key the SSH server is asked for its host key now, which goes into
~/.ssh/known_hosts when it is new, and nothing is stored when it has changed.
"profiles remove" deletes the first profile of that name, and its keyring entry.

The window sees the change the next time it starts; a window that is open while the
profiles change writes its own list back when it closes.

)";

// The usage line lists --timeout, whose description comes from the progress section that HelpText
// appends after the connection text. The ending empty line keeps a blank line between this text
// and the connection section that follows it directly.
const char *const BackupHelp = R"(Usage: vaultrix-cli backup (--profile NAME | --host HOST [--port PORT] --user USER
                             --database NAME) [--tables A,B,...] [--table NAME]... [--output FILE]
                             [--skip-routines] [--verify] [--connections N] [--timeout SECONDS]

Writes a SQL script that drops, recreates and refills the tables: the tables named by
--tables and --table, in the order given, or else every table, view and sequence of the
database in the order SHOW TABLES gives (sequences first, views last, each table with its
triggers). The stored procedures, functions and events of the database come before the
views, unless --skip-routines is given. A complete script ends with a manifest: comment
lines with each table's rows and hash, ending "-- Vaultrix backup complete". The
script goes to FILE, or else to the default name
~/.local/share/Quillmark Backups/backup-yyyy-mm-dd-hh-mm-ss.sql (XDG_DATA_HOME). A FILE
whose name ends in .gz or .zst is written compressed with gzip or zstd.
When the file cannot be written nothing is asked: the run records the error and fails.
With --verify the written file is read back and checked against its manifest, as
"vaultrix-cli verify FILE" does; a file that fails the check makes the run fail.

  --tables A,B,...      tables, the list cut at its commas and the blanks around each
                        name dropped
  --table NAME          one table, its name taken exactly as written: for a name that
                        holds a comma or begins or ends with a blank; give it once for
                        each table, also together with --tables
  --output FILE         the script's file, taken as written: a name that begins or ends
                        with a blank or a control character is refused, not trimmed
  --connections N       1 or 2, 2 by default: two connections read different tables side
                        by side, both in one snapshot that they start while the tables are
                        held still for a moment (LOCK TABLES, else FLUSH TABLES WITH READ
                        LOCK, which needs the RELOAD privilege); a login with neither
                        privilege reads on one connection and the run says so.
                        The script is the same either way.

)";

// Its --database note matches ChooseProfile called with ADatabaseWithProfile true, where
// --database may accompany --profile. The --dry-run and --clear paragraphs describe the restore
// runner's behaviour, which is not checked in this file. This text ends with an empty line, like
// the other usage texts.
const char *const RestoreHelp =
    R"(Usage: vaultrix-cli restore (--profile NAME [--database NAME] | --host HOST [--port PORT]
                              --user USER --database NAME) [--create-database] [--clear]
                              [--connections N] [--allow-other-databases] [--definer POLICY]
                              [--dry-run] [--timeout SECONDS] FILE

Executes the SQL script FILE statement by statement against the database, cutting it into
statements as the stock mariadb client does: a statement ends at the delimiter (";" or what a
DELIMITER line sets), but not inside quotes, back-quoted names or comments. A failing
statement is reported and the run goes on with the next one; the run then ends with status 1
and lists every failed statement. An unfinished last statement, a NUL byte, a statement longer
than the server's max_allowed_packet and a lost connection are reported too, with their line.
A gzip or zstd FILE is read compressed, known by its first bytes.

  --database NAME       restore into this database of the server (with --profile: instead of
                        the profile's database)
  --create-database     create the database first when it is missing
  --clear               drop every table, view, stored procedure and function and event of
                        the database before the script runs (nothing is asked); the whole
                        script is read and checked first, and nothing is dropped when it is
                        damaged, cut short or writes into another database
  --connections N       1 to 8, 2 by default: the connections run different tables side by
                        side while foreign key checks are off, as in a backup's script; one
                        table's statements stay on one connection, in order, and anything
                        that reads or writes beyond its own table (variables, sequences,
                        triggers, sub-selects, ...) runs alone, so the result is what one
                        connection gives. Only a script of Vaultrix's own backup, known by its
                        first lines, spreads one table's rows: its keys are distinct. An edited
                        script keeps each table on one connection.
  --allow-other-databases
                        run a script that writes into other databases (USE, qualified names)
                        as written; without it such a script is stopped before the first
                        statement that would, and a script of one database of its own (as
                        mariadb-dump --databases writes) goes into --database instead
  --definer POLICY      what becomes of the DEFINER of the views, triggers, routines and events
                        the script creates: keep (the default) as written, and nothing runs
                        when the login may not create objects for those accounts (no SUPER or
                        SET USER) or they do not exist; login: every DEFINER becomes the
                        restoring login; none: DEFINER clauses are left out, so the server
                        takes the login. The result names what was changed
  --dry-run             run nothing: read the whole script as the restore would and print the
                        statements read and what the restore would do otherwise than the
                        script says (USE and CREATE DATABASE skipped, the line where it would
                        stop for another database, the DEFINER accounts and what --definer does
                        with them, collations mapped, MySQL-only clauses left out). Nothing on
                        the server changes: --create-database creates nothing, --clear is
                        refused. Status 1 with the fault for a damaged or cut-short script

A script from MySQL 8 restores into MariaDB: collations MariaDB lacks (utf8mb4_0900_ai_ci, ...)
are mapped to the closest it has in DDL and SET NAMES/COLLATE positions, never inside quoted
data; MySQL-only clauses and statements (DEFAULT ENCRYPTION, GTID_PURGED, SQL_LOG_BIN where
the login may not set it, ...) are left out or turned into MariaDB's form (INVISIBLE). The
result counts every change.

)";

// Its connection forms leave out --database, in line with the header's note that verify calls
// ChooseProfile with ANeedsDatabase false. HelpText gives verify the connection and status
// sections but no progress section. The first form needs no server at all, so no connection
// options are required there.
const char *const VerifyHelp =
    R"(Usage: vaultrix-cli verify FILE
       vaultrix-cli verify (--profile NAME | --host HOST [--port PORT] --user USER)
                           [--scratch-database NAME] [--timeout SECONDS] FILE

Reads the backup FILE (plain, gzip or zstd) to its end without a server and checks it
against the manifest the backup wrote at its end: the file is whole, every statement ends,
each table's rows add up to their count and hash, and no byte was changed. Prints one line,
"FILE: complete Vaultrix backup: 12 tables, 3,456 rows", or the first fault ("cut short
after line N", "changed: ...", "no manifest: not a complete Vaultrix backup", "incomplete:
...") and ends with status 1.

With a server (a profile, or --host and --user) the check comes first; then the script is
restored into a scratch database, every table of the manifest is read back and hashed as
the backup hashed it, and the views, triggers, routines, events and sequences are counted.
Each table that differs gets a line ("t: 12 rows, manifest says 13", "t: content differs").
The scratch database is dropped at the end, also after a failure or Ctrl-C.
  --scratch-database NAME
                        the database to restore into (default vaultrix_verify_ and a
                        random suffix); created when missing, refused when it holds
                        anything, and left empty as found when it existed empty
  --database is not taken: the profile's database is not touched.

)";

// Decodes the raw char literals as UTF-8, so any non-ASCII character added to a text would come
// through intact.
QString Section(const char *AText)
{
    return QString::fromUtf8(AText);
}
} // namespace

// Returns an empty string for any name other than the five handled here; HelpText("frob") is
// empty, for example. main relies on that both to fall back to the general help and to leave the
// command out of its hint.
QString HelpText(const QString &ACommand)
{
    if (ACommand.isEmpty())
        return Section(GeneralHelp) + Section(StatusHelp);
    if (ACommand == QLatin1String("profiles"))
        return Section(ProfilesHelp) + Section(StatusHelp);
    // The order is usage, connection options, a blank line, progress with "table", another blank
    // line, then status. The added newlines are needed because ConnectionHelp and ProgressHelp
    // each end with a single newline.
    if (ACommand == QLatin1String("backup"))
        return Section(BackupHelp) + Section(ConnectionHelp) + QLatin1Char('\n') +
               Section(ProgressHelp).arg(QStringLiteral("table")) + QLatin1Char('\n') + Section(StatusHelp);
    // Same layout as backup, with "line" filled into the progress text.
    if (ACommand == QLatin1String("restore"))
        return Section(RestoreHelp) + Section(ConnectionHelp) + QLatin1Char('\n') +
               Section(ProgressHelp).arg(QStringLiteral("line")) + QLatin1Char('\n') + Section(StatusHelp);
    // Usage, connection options, a blank line and the status section, with no progress section.
    if (ACommand == QLatin1String("verify"))
        return Section(VerifyHelp) + Section(ConnectionHelp) + QLatin1Char('\n') + Section(StatusHelp);
    return QString();
}
