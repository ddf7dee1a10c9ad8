/*
 * Implements the profiles command. With no action it prints the stored profiles as an aligned
 * table, "add" builds a profile from options and saves it, and "remove" deletes one by name. Each
 * path parses its own options through HelpAsked, which prints the help and stops the command when
 * --help is given. Add checks every option before it builds anything, then stores the password in
 * the keyring when asked, adds the profile to the settings' list and writes the profiles file,
 * deleting the keyring entry again if the save fails. Remove saves the list first and only then
 * removes the keyring entry, so a failure there is just a warning.
 */
#include "uCliProfiles.h"

#include "uAppSettings.h"
#include "uCliCommon.h"
#include "uCliHelp.h"
#include "uConnectionInfo.h"
#include "uMySqlClient.h"
#include "uPasswordStore.h"
#include "uUtils.h"

#include <QCommandLineParser>

#include <memory>

namespace {
const QString OptKeyring = QStringLiteral("keyring");

// Only the profiles file: a profile command changes nothing else.
void SaveProfiles()
{
    // A failed save becomes an ECommandError with exit status ecRunErrors, naming the file and the
    // reason the settings give.
    TAppSettings *settings = CliSettings();
    QString error;
    if (!settings->SaveConnectionsToFile(&error))
        throw ECommandError(QStringLiteral("the profiles could not be saved to ") + settings->ConnectionsFileName() +
                                QStringLiteral(": ") + error,
                            ecRunErrors);
}

bool HelpAsked(QCommandLineParser &AParser, const QStringList &AArguments)
{
    ParseCommand(AParser, QStringLiteral("profiles"), AArguments);
    if (AParser.isSet(QStringLiteral("help")))
        PrintOut(HelpText(QStringLiteral("profiles")));
    // True means the help was printed; every caller then returns ecSuccess without doing its
    // action.
    return AParser.isSet(QStringLiteral("help"));
}

int ListProfiles()
{
    const TConnectionInfoList *list = CliSettings()->ConnectionInfoList();
    // An empty list is not an error: the note goes to standard error, standard output stays empty
    // and the status is success.
    if (list->Count() == 0) {
        PrintErr(QStringLiteral("No profiles are stored in ") + CliSettings()->ConnectionsFileName() +
                 QStringLiteral(".\n"));
        return ecSuccess;
    }
    QList<QStringList> rows{
        {QStringLiteral("NAME"), QStringLiteral("SERVER"), QStringLiteral("PORT"), QStringLiteral("DATABASE")}};
    for (int i = 0; i < list->Count(); ++i) {
        const TConnectionInfoItem *item = list->Items(i);
        rows.append({item->ConnectionName(), item->SQL_HostName(), item->SQL_Port(), item->SQL_DBName()});
    }
    // Each column is as wide as its longest cell, header included; names "db" and "production"
    // give the NAME column width 10.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = qMax(widths[c], row[c].size());
    for (const QStringList &row : rows) {
        QString line;
        // Every column but the last is padded to its width plus two, so "db" in a 10-wide column
        // takes 12 characters; the last cell is written as it is, with no trailing blanks.
        for (qsizetype c = 0; c + 1 < row.size(); ++c)
            line += row[c].leftJustified(widths[c] + 2);
        PrintOut(line + row.last() + QLatin1Char('\n'));
    }
    return ecSuccess;
}

// The options add refuses to run without; AddProfile also registers port and description, and all
// of them take a value.
const QStringList AddRequired = {QStringLiteral("name"), QStringLiteral("host"), QStringLiteral("user"),
                                 QStringLiteral("database")};

// Refuses what add cannot take before anything is asked or stored: an argument, a missing option, a
// name in use, a port that is none, --keyring without a keyring.
void CheckAddOptions(const QCommandLineParser &AParser)
{
    if (!AParser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("unexpected argument \"") + AParser.positionalArguments().first() +
                          QLatin1Char('"'));
    for (const QString &name : AddRequired)
        if (!AParser.isSet(name))
            throw EUsageError(QStringLiteral("--") + name + QStringLiteral(" is missing"));
    // CheckName judges the name against the stored list; any fault other than None stops the
    // command with its message as a usage error.
    const TProfileNameCheck check =
        CliSettings()->ConnectionInfoList()->CheckName(AParser.value(QStringLiteral("name")));
    if (check.Fault != TProfileNameFault::None)
        throw EUsageError(check.Message);
    try {
        // The port is parsed here only to refuse a bad one before anything is asked; the parsed
        // value is not kept.
        ParseMySqlPort(AParser.value(QStringLiteral("port")));
    } catch (const std::exception &error) {
        throw EUsageError(ErrorMessage(error));
    }
    // An unavailable keyring is a command error, not a usage error, and its message points to the
    // profiles file instead.
    if (QString reason; AParser.isSet(OptKeyring) && !KeyringAvailable(&reason))
        throw ECommandError(QStringLiteral("--keyring: the password cannot be kept in the keyring, because ") + reason +
                            QStringLiteral(". Leave out --keyring to keep it in ") +
                            CliSettings()->ConnectionsFileName() + QStringLiteral(", which only you can read."));
}

// The profile as the options give it, its password still in it.
std::unique_ptr<TConnectionInfoItem> MakeProfile(const QCommandLineParser &AParser)
{
    auto item = std::make_unique<TConnectionInfoItem>();
    item->SetConnectionName(AParser.value(QStringLiteral("name")));
    item->SetConnectionDescription(AParser.value(QStringLiteral("description")));
    // The picture the window's editor gives a new profile.
    LoadBitmapFromResource(item->Image(), QStringLiteral("IconConfigList"));
    item->SetConnectOptions(ReadConnectOptions(AParser));
    // The host key is taken now, while the user is at hand to have checked it; the database is not asked.
    try {
        // A host key that cannot be accepted ends the command here, before the keyring or the
        // profiles file is touched.
        AcceptNewSshHostKey(AParser, item->ConnectOptions());
    } catch (const std::exception &error) {
        throw ECommandError(ErrorMessage(error));
    }
    return item;
}

int AddProfile(const QStringList &AArguments)
{
    QCommandLineParser parser;
    for (const QString &name : AddRequired + QStringList{QStringLiteral("port"), QStringLiteral("description")})
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    AddTlsOptions(parser);
    AddPasswordOption(parser);
    parser.addOption(QCommandLineOption(OptKeyring));
    AddSshOptions(parser);
    // Help is handled before CheckAddOptions, so --help works even when required options are
    // missing.
    if (HelpAsked(parser, AArguments))
        return ecSuccess;
    CheckAddOptions(parser);

    // The name is copied now because item is moved into the list before the success message is
    // printed.
    const QString name = parser.value(QStringLiteral("name"));
    const bool keyring = parser.isSet(OptKeyring);
    std::unique_ptr<TConnectionInfoItem> item = MakeProfile(parser);
    // The key is taken from the profile while it still holds its password, and kept so that a
    // failed save deletes the same entry.
    const QString key = KeyringKey(*item);
    if (keyring) {
        // In the keyring before the profile names it, so a saved profile never points at nothing.
        const TKeyringResult stored = WriteKeyringPassword(key, item->SQL_Passw());
        if (!stored.Ok())
            throw ECommandError(QStringLiteral("the password could not be stored in the keyring: ") +
                                    DescribeKeyringFailure(stored) + QStringLiteral(". The profile was not added."),
                                ecRunErrors);
        // Once the keyring holds it, the password leaves the item, so the profiles file stores
        // only the flag.
        item->SetSQL_Passw(QString());
        item->SetSQL_PasswordInKeyring(true);
    }
    // The list takes ownership here; item is empty after the move.
    CliSettings()->ConnectionInfoList()->Add(std::move(item));
    try {
        SaveProfiles();
    } catch (const ECommandError &) {
        // After a failed save, only a password just written to the keyring is deleted; the same
        // error is then rethrown.
        if (keyring)
            DeleteKeyringPassword(key);
        throw;
    }
    PrintOut(QStringLiteral("Added profile \"") + name + QStringLiteral("\".\n"));
    return ecSuccess;
}

int RemoveProfile(const QStringList &AArguments)
{
    QCommandLineParser parser;
    if (HelpAsked(parser, AArguments))
        return ecSuccess;
    // Exactly one name: none, or two or more, is a usage error.
    if (parser.positionalArguments().size() != 1)
        throw EUsageError(QStringLiteral("say which one profile to remove"));
    const QString name = parser.positionalArguments().first();
    TConnectionInfoList *list = CliSettings()->ConnectionInfoList();
    // A negative index means no stored profile has that name.
    const int index = list->IndexOf(FindProfile(name));
    if (index < 0)
        throw EUsageError(QStringLiteral("there is no profile named \"") + name + QLatin1Char('"'));
    // The keyring flag and key are read before Delete, which removes the item they come from.
    const bool inKeyring = list->Items(index)->SQL_PasswordInKeyring();
    const QString key = KeyringKey(*list->Items(index));
    list->Delete(index);
    SaveProfiles();
    PrintOut(QStringLiteral("Removed profile \"") + name + QStringLiteral("\".\n"));
    // A non-empty answer describes what stayed in the keyring; the profile is already removed and
    // saved, so this only warns and the status stays success.
    if (const QString left = inKeyring ? RemoveKeyringEntry(key) : QString(); !left.isEmpty())
        PrintErr(QStringLiteral("vaultrix-cli: warning: ") + left + QLatin1Char('\n'));
    return ecSuccess;
}
} // namespace

int RunProfiles(const QStringList &AArguments)
{
    // value(0) is empty when there are no arguments, so a bare profiles command falls through to
    // the list; add and remove count only as the first word.
    const QString action = AArguments.value(0);
    if (action == QLatin1String("add"))
        return AddProfile(AArguments.mid(1));
    if (action == QLatin1String("remove"))
        return RemoveProfile(AArguments.mid(1));
    QCommandLineParser parser;
    if (HelpAsked(parser, AArguments))
        return ecSuccess;
    // Any other first word arrives here as a positional argument and is refused as an unknown
    // command.
    if (!parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("unknown profiles command \"") + parser.positionalArguments().first() +
                          QLatin1Char('"'));
    return ListProfiles();
}
