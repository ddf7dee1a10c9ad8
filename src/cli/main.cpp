/*
 * Dispatches the first argument to a command runner and turns every outcome into an exit status.
 * With no command the general help goes to standard error with status 2. The words help, --help
 * and -h print the help of the word after them, falling back to the general help. Errors are
 * caught from most to least specific, and each is printed with the program's name.
 */
#include "uCliCommon.h"
#include "uCliHelp.h"
#include "uCliProfiles.h"
#include "uCliRun.h"
#include "uCliVerify.h"
#include "uUtils.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path; value(0) then gives an empty command for an empty list
    // instead of failing.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    try {
        if (command.isEmpty()) {
            PrintErr(HelpText(QString()));
            return ecUsage;
        }
        if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
            const QString help = HelpText(rest.value(0));
            PrintOut(help.isEmpty() ? HelpText(QString()) : help);
            return ecSuccess;
        }
        if (command == QLatin1String("--version")) {
            PrintOut(QStringLiteral("vaultrix-cli " VAULTRIX_VERSION "\n"));
            return ecSuccess;
        }
        if (command == QLatin1String("profiles"))
            return RunProfiles(rest);
        if (command == QLatin1String("backup"))
            return RunBackup(rest);
        if (command == QLatin1String("restore"))
            return RunRestore(rest);
        if (command == QLatin1String("verify"))
            return RunVerify(rest);
        throw EUsageError(QStringLiteral("unknown command \"") + command + QLatin1Char('"'));
    } catch (const EUsageError &error) {
        const QString help = HelpText(command).isEmpty() ? QString() : QLatin1Char(' ') + command;
        PrintErr(QStringLiteral("vaultrix-cli: ") + error.Message() + QStringLiteral("\nTry \"vaultrix-cli") + help +
                 QStringLiteral(" --help\".\n"));
        return error.Code();
    } catch (const ECommandError &error) {
        PrintErr(QStringLiteral("vaultrix-cli: ") + error.Message() + QLatin1Char('\n'));
        return error.Code();
    } catch (const std::exception &error) {
        PrintErr(QStringLiteral("vaultrix-cli: ") + ErrorMessage(error) + QLatin1Char('\n'));
        return ecRunErrors;
    }
}
