#pragma once

#include "customfontstore.h"
#include "embeddedclouddatabase.h"
#include "galleryrecords.h"
#include "galleryseed.h"
#include "gallerysession.h"
#include "gallerystore.h"
#include "keyvaluestore.h"
#include "notices.h"
#include "qmlinstances.h"
#include "recordingdatabase.h"
#include "signdocument.h"
#include "signsettings.h"
#include "templateranking.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

// One launch of the application state on a temporary data folder, with the embedded gallery on a real
// gallery.sqlite there. Every call to that gallery is counted, and queries can be made to fail as a service
// outage would. `provideTo` hands an engine the launch's ranking and font registry, as the application does.
struct BrowserLaunch
{
    BrowserLaunch()
        : log(std::make_shared<RecordingDatabase::Log>())
        , store(std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("defaults.sqlite"))))
        , gallery(std::make_unique<GalleryStore>(
              config(), [log = log](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
                  return std::make_unique<RecordingDatabase>(
                      std::make_unique<EmbeddedCloudDatabase>(c.databasePath), log);
              }))
    {
        ownRanking = std::make_unique<TemplateRanking>(*store);
        ranking = ownRanking.get();
        document = std::make_unique<SignDocument>(*store);
        notices = std::make_unique<Notices>(*store);
        gallerySession = std::make_unique<GallerySession>(*gallery, *ranking, *document, *notices);
        settings = std::make_unique<SignSettings>(*store, *document, *notices, *gallerySession);
        QCoro::waitFor(gallerySession->refreshCloudStatus());
    }

    // The font registry is made here, not before: it registers with the font database of a GUI application.
    void provideTo(QJSEngine& engine)
    {
        if (!fonts)
            fonts = std::make_unique<CustomFontStore>(*store, dir.filePath(QStringLiteral("TavioFonts")));
        QmlInstances::provide(engine, *ranking);
        QmlInstances::provide(engine, *fonts);
    }

    [[nodiscard]] GalleryConfig config() const
    {
        GalleryConfig c;
        c.databasePath = dir.filePath(QStringLiteral("gallery.sqlite"));
        return c;
    }

    // A creation as another user's device would have written it straight into the gallery.
    void addForeignCreation(
        const QString& text, qint64 useCount, const QDateTime& createdAt = QDateTime::currentDateTimeUtc())
    {
        SignLook look = SignLook::defaultLook();
        look.text = text;
        addForeignLook(look, useCount, createdAt);
    }
    void addForeignLook(const SignLook& look, qint64 useCount, const QDateTime& createdAt)
    {
        CloudRecord record = *GalleryRecords::creation(look, QStringLiteral("_someoneelse"), createdAt);
        GalleryRecords::setUseCount(record, useCount);
        seedGalleryRecord(config().databasePath, record);
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingDatabase::Log> log;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<GalleryStore> gallery;
    std::unique_ptr<TemplateRanking> ownRanking;
    TemplateRanking* ranking = nullptr;
    std::unique_ptr<SignDocument> document;
    std::unique_ptr<Notices> notices;
    std::unique_ptr<GallerySession> gallerySession;
    std::unique_ptr<SignSettings> settings;
    std::unique_ptr<CustomFontStore> fonts;
};
