/*
 * Helpers for the connection-page tests: they build the expected "name taken" warning, add
 * profiles straight into the settings' connection list, and read back the profile names held by
 * the settings and the names a list view shows, in index order, so a test can compare the two.
 */
#include "ConnectionPagesSupport.h"

#include "uConnectionWorker.h"

#include <QTest>

QString TakenWarning(const QString &AName)
{
    return QStringLiteral("A profile named \"") + AName +
           QStringLiteral("\" already exists (names that differ only in upper and lower case or in spaces at either "
                          "end are the same name). Please choose another name.");
}

TConnectionInfoItem *AddProfile(const QString &AName, const QString &ADescription)
{
    // The profile is built and named before it is moved into the list; the pointer returned is the
    // one Add gives back, and the list keeps ownership of the profile.
    auto profile = std::make_unique<TConnectionInfoItem>();
    profile->SetConnectionName(AName);
    profile->SetConnectionDescription(ADescription);
    return GetAppSettings()->ConnectionInfoList()->Add(std::move(profile));
}

QStringList ProfileNames()
{
    QStringList names;
    const TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    // Names come in the list's own index order, the same walk RowNames does over the view, so
    // equal lists mean equal order too.
    for (int i = 0; i < profiles->Count(); ++i)
        names.append(profiles->Items(i)->ConnectionName());
    return names;
}

QStringList RowNames(const TConfigListView *AList)
{
    QStringList names;
    // Reads the profile behind each row of the view, not the row's text.
    for (int i = 0; i < AList->count(); ++i)
        names.append(AList->Row(i)->ConnectionName());
    return names;
}

QImage DefaultPicture()
{
    QImage image;
    LoadBitmapFromResource(image, QStringLiteral("IconConfigList"));
    return image;
}
