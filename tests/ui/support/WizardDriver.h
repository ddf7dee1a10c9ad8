#pragma once

#include "TestServer.h"

#include "uMain.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The names of the tables a script creates, in its order.
QStringList CreatedTables(const QString &AFileName);

// The server as the restore page and its question name it.
QString ServerAndPort();

// AText as the whole of the file AFileName.
void WriteScript(const QString &AFileName, const QByteArray &AText);

// The window driven as a user drives it, against the test server: the real engines run inside the
// page events, exactly as in the program. Every test starts on a new window; the databases and the
// profiles that lead to them are made once.
class TWizardTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

  protected:
    template <class T = QWidget> T *Find(const QString &AName) const;
    void Click(const QString &AName) const;
    // Home, the wizard's home button, the profile of AIndex and its Next.
    void StartWizard(bool ARestore, int AProfile);
    // From the table page: Next, the path, Start backup. Returns when the run and its result are done.
    void RunBackupTo(const QString &AFileName, bool AIncludeRoutines = true);
    QStringList ResultLines() const;
    // With VAULTRIX_SCREENSHOT_DIR set, saves the window as it now looks (for looking at the pages).
    void Snapshot(const QString &AName) const;
    // Runs AAction inside the first progress call that reports step AStep or later (once); FActedAt tells.
    void ActDuringRun(int AStep, std::function<void()> AAction);
    bool ResultButtonsShown() const;

    QTemporaryDir FFolder;
    std::unique_ptr<TScratchDatabase> FSource;
    std::unique_ptr<TScratchDatabase> FTarget;
    std::unique_ptr<TScratchDatabase> FMany;
    std::unique_ptr<TfmMain> FWindow;
    QMetaObject::Connection FRunAction;
    int FActedAt = -1;
};

template <class T> T *TWizardTest::Find(const QString &AName) const
{
    // Only the visible one: several pages have a button of the same name.
    for (T *widget : FWindow->findChildren<T *>(AName)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}
