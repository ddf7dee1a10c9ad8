/*
 * Finds the bundled help page and shows it in one help dialog per owner, made on first use and
 * then reused as a direct child of that owner. Each ShowHelp call loads the page again. If the
 * file cannot be read, an error box names the file and no window is returned.
 */
#include "uHelpWindow.h"

#include "uMesssageUtils.h"
#include "uPageParts.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

QString HelpFileName()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // A page beside the executable wins. Otherwise the share path is made absolute and returned
    // even when missing, so the error box names it.
    QString beside = folder + QLatin1String("/vaultrix-help.html");
    if (QFileInfo::exists(beside))
        return beside;
    return QFileInfo(folder + QLatin1String("/../share/vaultrix/vaultrix-help.html")).absoluteFilePath();
}

TfmHelp::TfmHelp(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("fmHelp"));
    setWindowTitle(QStringLiteral("Vaultrix help"));
    resize(700, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);
    FtbHelp = new QTextBrowser(this);
    FtbHelp->setObjectName(QStringLiteral("tbHelp"));
    // Links inside the page move within it; an address outside goes to the desktop's browser.
    FtbHelp->setOpenExternalLinks(true);
    layout->addWidget(FtbHelp, 1);
    QPushButton *close = MakeButton(this, QStringLiteral("btnHelpClose"), QStringLiteral("Close"),
                                    QStringLiteral("btnBackStyle1"), NavButtonWidth, ButtonHeight);
    // Enter in the dialog presses Close.
    close->setAutoDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
}

bool TfmHelp::LoadPage(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Clearing the browser keeps a page loaded earlier from staying on screen after a failed
        // read.
        FtbHelp->clear();
        return false;
    }
    // Loaded as the browser's source, so that "#section" links find their anchors in it.
    FtbHelp->setSource(QUrl::fromLocalFile(QFileInfo(AFileName).absoluteFilePath()), QTextDocument::HtmlResource);
    return true;
}

TfmHelp *ShowHelp(QWidget *AOwner, const QString &AFileName)
{
    // The search covers only direct children, so a help window belonging to a widget further down
    // is not taken over. The dialog is parented to AOwner and lives as long as it does.
    auto *help = AOwner->findChild<TfmHelp *>(QString(), Qt::FindDirectChildrenOnly);
    if (!help)
        help = new TfmHelp(AOwner);
    if (!help->LoadPage(AFileName)) {
        ShowError(QStringLiteral("Cannot open the help page [") + AFileName +
                  QStringLiteral("].\n\nIt is missing or cannot be read; install Vaultrix again to get it back."));
        return nullptr;
    }
    // Raising and activating bring forward a window that was already open behind others.
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}
