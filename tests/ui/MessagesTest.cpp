/*
 * Checks the message, confirmation, file-dialog and shell helpers in two ways. One way is through
 * TDialogAnswers, which answers in place of the boxes and dialogs and records what each was asked.
 * The other is against the real QMessageBox and QFileDialog, which a callback given to
 * WhenModalShown, or a queued call, reaches while the box is up. The recorded cases check kinds,
 * texts, buttons, folders and filters; the real cases check keys, icons and cancelling. URL
 * handlers registered through QDesktopServices take the desktop's place, so ShellOpen can be
 * checked without launching anything.
 */
#include "DialogAnswers.h"

#include "UiTestMain.h"
#include "uMesssageUtils.h"
#include "uShellUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

// QTest data columns can only hold types known to the meta-type system, so these are declared.
Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(std::function<void()>)

class MessagesTest : public QObject
{
    Q_OBJECT

    QList<QUrl> FOpenedUrls;

  public slots:
    // Stands in for the desktop's handler of file and https addresses.
    void RecordUrl(const QUrl &AUrl) { FOpenedUrls.append(AUrl); }

  private slots:
    void MessageFunctionsShowTheirKindAndText_data()
    {
        // Each row pairs a call with the kind, text and buttons that TDialogAnswers must record
        // for it.
        QTest::addColumn<std::function<void()>>("show");
        QTest::addColumn<TMsgDlgType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        const int ok = QMessageBox::Ok;
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        // A \r\n line break must reach the box unchanged.
        QTest::newRow("warning") << std::function<void()>([] { ShowWarning(QStringLiteral("Line 1\r\nLine 2")); })
                                 << TMsgDlgType::mtWarning << "Line 1\r\nLine 2" << ok;
        QTest::newRow("error") << std::function<void()>([] { ShowError(QStringLiteral("Failed.")); })
                               << TMsgDlgType::mtError << "Failed." << ok;
        QTest::newRow("information") << std::function<void()>([] { ShowInformation(QStringLiteral("Done")); })
                                     << TMsgDlgType::mtInformation << "Done" << ok;
        // An empty text is still shown, as an empty warning.
        QTest::newRow("empty warning") << std::function<void()>([] { ShowWarning(QString()); })
                                       << TMsgDlgType::mtWarning << "" << ok;
        QTest::newRow("confirmation") << std::function<void()>([] { AskConfirmation(QStringLiteral("Delete it?")); })
                                      << TMsgDlgType::mtConfirmation << "Delete it?" << yesNo;
        // With no text given, the question reads "Are you sure?".
        QTest::newRow("default question") << std::function<void()>([] { AskConfirmation(); })
                                          << TMsgDlgType::mtConfirmation << "Are you sure?" << yesNo;
    }

    // The real box: Enter presses the default button, so a question whose Yes destroys something
    // is declined by Enter, and Escape always declines.
    void EnterOnARealQuestionPressesItsDefault_data()
    {
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("yes");
        QTest::newRow("default No, Enter") << int(QMessageBox::No) << int(Qt::Key_Return) << false;
        QTest::newRow("default Yes, Enter") << int(QMessageBox::Yes) << int(Qt::Key_Return) << true;
        QTest::newRow("default Yes, Escape") << int(QMessageBox::Yes) << int(Qt::Key_Escape) << false;
    }
    void EnterOnARealQuestionPressesItsDefault()
    {
        QFETCH(int, defaultButton);
        QFETCH(int, key);
        QFETCH(bool, yes);
        QString shown;
        // Runs once the box's own event loop turns, with the box up.
        QMetaObject::invokeMethod(
            this,
            [&] {
                // The box is the active modal widget while its own loop runs.
                QWidget *box = QApplication::activeModalWidget();
                QVERIFY(box);
                shown = box->windowTitle();
                QTest::keyClick(box, static_cast<Qt::Key>(key));
            },
            Qt::QueuedConnection);
        // AskConfirmation blocks in the box's modal loop, where the queued lambda presses the key;
        // the result shows which button was taken.
        QCOMPARE(AskConfirmation(QStringLiteral("Drop everything?"), QMessageBox::StandardButton(defaultButton)), yes);
        // shown is only filled inside the lambda, so a non-empty title proves that the lambda ran
        // against a real box.
        QVERIFY(!shown.isEmpty());
    }

    void MessageFunctionsShowTheirKindAndText()
    {
        QFETCH(std::function<void()>, show);
        QFETCH(TMsgDlgType, type);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        TDialogAnswers answers;
        show();
        QCOMPARE(answers.Messages().size(), 1);
        QVERIFY(answers.Last().Type == type);
        QCOMPARE(answers.Last().Text, text);
        // Buttons is compared as an int, matching the int column of the data.
        QCOMPARE(int(answers.Last().Buttons), buttons);
    }

    void OnlyYesConfirms_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        // Only Yes gives true; NoButton, the "not shown" answer, and Cancel both read as declined.
        QTest::newRow("not shown") << int(QMessageBox::NoButton) << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    }

    void OnlyYesConfirms()
    {
        QFETCH(int, answer);
        QFETCH(bool, confirmed);
        TDialogAnswers answers;
        // Sets the answer in advance, so AskConfirmation returns without showing anything.
        answers.AnswerMessage(static_cast<QMessageBox::StandardButton>(answer));
        QCOMPARE(AskConfirmation(), confirmed);
    }

    // The real boxes: Escape and the close box decline; the kind shows as the icon.
    void RealConfirmationDeclinesOnEscapeAndClose_data()
    {
        QTest::addColumn<std::function<void(QWidget *)>>("dismiss");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("escape") << std::function<void(QWidget *)>([](QWidget *AModal) {
            QTest::keyClick(AModal, Qt::Key_Escape);
        }) << false;
        QTest::newRow("close box") << std::function<void(QWidget *)>([](QWidget *AModal) { AModal->close(); }) << false;
        QTest::newRow("yes") << std::function<void(QWidget *)>([](QWidget *AModal) {
            static_cast<QMessageBox *>(AModal)->button(QMessageBox::Yes)->click();
        }) << true;
    }

    void RealConfirmationDeclinesOnEscapeAndClose()
    {
        QFETCH(std::function<void(QWidget *)>, dismiss);
        QFETCH(bool, confirmed);
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Text and icon are captured before dismissing, since the box is gone once AskConfirmation
        // returns.
        WhenModalShown([&](QWidget *AModal) {
            auto *box = qobject_cast<QMessageBox *>(AModal);
            QVERIFY(box);
            text = box->text();
            icon = box->icon();
            dismiss(box);
        });
        QCOMPARE(AskConfirmation(), confirmed);
        QCOMPARE(text, QStringLiteral("Are you sure?"));
        QCOMPARE(icon, QMessageBox::Question);
    }

    void RealShowFunctionsUseTheIconOfTheirKind()
    {
        // The free functions convert to std::function, so all three can share the loop below.
        const struct
        {
            std::function<void(const QString &)> Show;
            QMessageBox::Icon Icon;
        } cases[] = {{ShowWarning, QMessageBox::Warning},
                     {ShowError, QMessageBox::Critical},
                     {ShowInformation, QMessageBox::Information}};
        for (const auto &c : cases) {
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QMessageBox::StandardButtons buttons;
            // Registered anew on each pass for that pass's box. It reads the icon and buttons,
            // then clicks Ok so that Show returns.
            WhenModalShown([&](QWidget *AModal) {
                auto *box = static_cast<QMessageBox *>(AModal);
                icon = box->icon();
                buttons = box->standardButtons();
                box->button(QMessageBox::Ok)->click();
            });
            c.Show(QStringLiteral("text"));
            QCOMPARE(icon, c.Icon);
            QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
    }

    void SaveDialogStartsInTheFolderOfTheName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        // An existing folder splits into folder and name. A bare name or a missing folder gives no
        // folder. Empty gives nothing. "/b.sql" gives "/". A trailing slash gives the folder and
        // no name.
        const QString tmp = QDir::tempPath();
        QTest::newRow("existing folder") << tmp + "/backup-1.sql" << tmp << "backup-1.sql";
        QTest::newRow("bare name") << "backup-2.sql"
                                   << ""
                                   << "backup-2.sql";
        QTest::newRow("missing folder") << tmp + "/no-such-folder-x/b.sql"
                                        << ""
                                        << "b.sql";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("root") << "/b.sql"
                              << "/"
                              << "b.sql";
        QTest::newRow("folder only") << tmp + "/" << tmp << "";
    }

    void SaveDialogStartsInTheFolderOfTheName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        TDialogAnswers answers;
        QString path = fileName;
        // With no answer set, the recorded dialog counts as cancelled, so the call returns false
        // and leaves the path as it was.
        QVERIFY(!SelectSaveFileName(path));
        QCOMPARE(path, fileName);
        QCOMPARE(answers.FileDialogs().size(), 1);
        const TFileDialogRequest &request = answers.FileDialogs().constFirst();
        QCOMPARE(request.Kind, TFileDialogRequest::fdSave);
        QCOMPARE(request.Folder, folder);
        QCOMPARE(request.FileName, name);
        QCOMPARE(request.Title, QString());
        QCOMPARE(request.Filter, QString());
    }

    void SaveDialogFollowsALinkToAFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        // The link's path is kept as given and not resolved to "real".
        QVERIFY(QFile::link(dir.path() + QLatin1String("/real"), dir.path() + QLatin1String("/link")));
        TDialogAnswers answers;
        QString path = dir.path() + QLatin1String("/link/a.sql");
        SelectSaveFileName(path);
        QCOMPARE(answers.FileDialogs().constFirst().Folder, dir.path() + QLatin1String("/link"));
    }

    void ConfirmedDialogGivesTheChosenPath()
    {
        TDialogAnswers answers;
        // The chosen path replaces the proposed one only because the dialog was answered.
        answers.AnswerFileDialog(QStringLiteral("/tmp/chosen.sql"));
        QString path = QStringLiteral("/tmp/proposed.sql");
        QVERIFY(SelectSaveFileName(path, QStringLiteral("Save backup")));
        QCOMPARE(path, QStringLiteral("/tmp/chosen.sql"));
        QCOMPARE(answers.FileDialogs().constFirst().Title, QStringLiteral("Save backup"));
    }

    void OpenDialogCarriesItsFilter()
    {
        TDialogAnswers answers;
        answers.AnswerFileDialog(QStringLiteral("/tmp/picked.sql"));
        QString path;
        // The filter is passed to the dialog in its pipe form, unchanged. An empty path gives no
        // starting folder.
        QVERIFY(SelectOpenFileName(path, QStringLiteral("SQL|*.sql|All files|*.*")));
        QCOMPARE(path, QStringLiteral("/tmp/picked.sql"));
        const TFileDialogRequest &request = answers.FileDialogs().constFirst();
        QCOMPARE(request.Kind, TFileDialogRequest::fdOpen);
        QCOMPARE(request.Filter, QStringLiteral("SQL|*.sql|All files|*.*"));
        QCOMPARE(request.Folder, QString());
    }

    void FiltersBecomeQtNameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // Pipe-separated name|patterns pairs become "name (patterns)". Semicolons and spaces
        // between patterns become single spaces, so "*.jpg; *.png" turns into "*.jpg *.png". An
        // empty text, or a name with no patterns, gives no filters.
        QTest::newRow("one entry, five patterns")
            << "image|*.jpg; *.png; *.ico; *.bmp; *.tif" << QStringList{"image (*.jpg *.png *.ico *.bmp *.tif)"};
        QTest::newRow("two entries") << "SQL|*.sql|All files|*.*" << QStringList{"SQL (*.sql)", "All files (*.*)"};
        // ScriptFileFilter puts the entry covering every backup kind first.
        QTest::newRow("scripts: every backup first")
            << ScriptFileFilter()
            << QStringList{"Backups (*.sql *.sql.gz *.sql.zst)", "SQL (*.sql)", "Compressed SQL (*.sql.gz *.sql.zst)",
                           "All files (*)"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("name without patterns") << "SQL" << QStringList{};
    }

    void FiltersBecomeQtNameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(FileDialogNameFilters(filter), nameFilters);
    }

    void RealSaveDialogOpensInTheFolderAndCancelKeepsThePath()
    {
        QTemporaryDir dir;
        QString folder;
        QStringList selected;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        WhenModalShown([&](QWidget *AModal) {
            auto *dialog = qobject_cast<QFileDialog *>(AModal);
            QVERIFY(dialog);
            // Compared as absolute paths, so both sides have the same form.
            folder = dialog->directory().absolutePath();
            selected = dialog->selectedFiles();
            mode = dialog->acceptMode();
            // Rejecting stands for the user's Cancel: the call must return false and leave the
            // path as it was.
            dialog->reject();
        });
        const QString original = dir.path() + QLatin1String("/backup.sql");
        QString path = original;
        QVERIFY(!SelectSaveFileName(path));
        QCOMPARE(path, original);
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QCOMPARE(mode, QFileDialog::AcceptSave);
        QCOMPARE(selected, QStringList{original});
    }

    void ShellRequestsGoThroughTheHandler()
    {
        TDialogAnswers answers;
        // ShellShowInFolder hands over the folder that holds the file, /tmp/some for
        // /tmp/some/file.sql.
        ShellOpen(QStringLiteral("https://example.invalid/"));
        ShellShowInFolder(QStringLiteral("/tmp/some/file.sql"));
        QCOMPARE(answers.ShellTargets(),
                 (QStringList{QStringLiteral("https://example.invalid/"), QStringLiteral("/tmp/some")}));
    }

    // What the desktop could not open is reported with its path and the reason; a gone file is named as such.
    void ShellOpenFailuresSayWhy()
    {
        QTemporaryDir dir;
        TDialogAnswers answers;
        // Every open through the recording now fails, so each call must report why.
        answers.SetShellOpens(false);
        const QString gone = dir.path() + QLatin1String("/gone.sql");
        QVERIFY(!ShellOpen(gone));
        QVERIFY(!ShellOpen(dir.path()));
        QVERIFY(!ShellOpen(QStringLiteral("https://example.invalid/")));
        QCOMPARE(answers.Texts(), (QStringList{ShellOpenFailure(gone), ShellOpenFailure(dir.path()),
                                               ShellOpenFailure(QStringLiteral("https://example.invalid/"))}));
        QCOMPARE(answers.Texts().at(0),
                 QStringLiteral("Cannot open [") + gone + QStringLiteral("].\n\nIt does not exist any more."));
        // For a folder, the reason given is that no file manager could show it.
        QVERIFY(answers.Texts().at(1).contains(QStringLiteral("no file manager to show it")));
        QCOMPARE(answers.Last().Type, TMsgDlgType::mtError);

        answers.Clear();
        // Once opens succeed again, a folder opens with no message at all.
        answers.SetShellOpens(true);
        QVERIFY(ShellOpen(dir.path()));
        QVERIFY(answers.Messages().isEmpty());
    }

    // The real ShellOpen hands the desktop a file URL for a path and the address itself otherwise;
    // URL handlers stand in for the desktop so nothing is launched.
    void ShellOpenHandsTheDesktopAUrl()
    {
        QTemporaryDir dir;
        const QString page = dir.path() + QLatin1String("/help page.html");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // setUrlHandler calls the named method by name, which is why RecordUrl is declared a slot.
        for (const char *scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "RecordUrl");
        ShellOpen(page);
        ShellOpen(QStringLiteral("https://example.invalid/help"));
        // Unset before comparing, so later tests use the desktop's own handling again.
        for (const char *scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // The path with a space arrives as the URL built by QUrl::fromLocalFile; the https address
        // arrives as it was given.
        QCOMPARE(FOpenedUrls,
                 (QList<QUrl>{QUrl::fromLocalFile(page), QUrl(QStringLiteral("https://example.invalid/help"))}));
    }

    void AnswersRestoreTheHandlersTheyReplaced()
    {
        TDialogAnswers outer;
        {
            // While inner exists it takes the messages. When it is destroyed the outer recording
            // resumes, so outer sees only "outer".
            TDialogAnswers inner;
            ShowWarning(QStringLiteral("inner"));
            QCOMPARE(inner.Texts(), QStringList{QStringLiteral("inner")});
        }
        ShowWarning(QStringLiteral("outer"));
        QCOMPARE(outer.Texts(), QStringList{QStringLiteral("outer")});
    }
};

VAULTRIX_UI_TEST_MAIN(MessagesTest)
#include "MessagesTest.moc"
