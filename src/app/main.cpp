/*
 * Runs the main window in a Qt event loop and returns that loop's status, or 1 after logging a
 * standard exception that escaped it.
 */
#include "uAppSettings.h"
#include "uMain.h"
#include "uUtils.h"

#include <QApplication>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcApp, "vaultrix.app")

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultrix"));
    int result = 1;
    try {
        TfmMain window;
        window.show();
        result = QApplication::exec();
    } catch (const std::exception &error) {
        qCCritical(lcApp) << "Vaultrix stopped:" << ErrorMessage(error);
    }
    // Reached on both paths, after the window has been destroyed at the end of the try block.
    FreeAppSettings();
    return result;
}
