#pragma once

#include "gallerysession.h"
#include "gallerystore.h"
#include "keyvaluestore.h"
#include "notices.h"
#include "signdocument.h"
#include "signsettings.h"
#include "templateranking.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One launch of the application state on a data folder; a relaunch is a new Launch on the same folder.
// With `startNow` false the application state is made by `start()`, so a test can watch the file before it loads.
struct Launch
{
    Launch(const QString& folder, bool entitled = true, bool startNow = true)
        : store(std::make_unique<KeyValueStore>(folder + QStringLiteral("/defaults.sqlite")))
        , gallery(std::make_unique<GalleryStore>(galleryConfig(folder, entitled)))
        , ranking(std::make_unique<TemplateRanking>(*store))
    {
        if (startNow)
            start();
    }

    void start()
    {
        document = std::make_unique<SignDocument>(*store);
        notices = std::make_unique<Notices>(*store);
        gallerySession = std::make_unique<GallerySession>(*gallery, *ranking, *document, *notices);
        settings = std::make_unique<SignSettings>(*store, *document, *notices, *gallerySession);
    }

    static GalleryConfig galleryConfig(const QString& folder, bool entitled)
    {
        GalleryConfig config;
        config.databasePath = folder + QStringLiteral("/gallery.sqlite");
        if (!entitled)
            config.containerIdentifier.clear();
        return config;
    }

    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<GalleryStore> gallery;
    std::unique_ptr<TemplateRanking> ranking;
    // Declared in the order they are made, so they go in the reverse.
    std::unique_ptr<SignDocument> document;
    std::unique_ptr<Notices> notices;
    std::unique_ptr<GallerySession> gallerySession;
    std::unique_ptr<SignSettings> settings;
};

inline SignLook lookWithText(const QString& text)
{
    SignLook look;
    look.text = text;
    return look;
}

inline QByteArray picture(char fill, int size = 4096)
{
    return QByteArray(size, fill);
}
