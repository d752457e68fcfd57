#pragma once

#include "gallerystore.h"
#include "keyvaluestore.h"
#include "signsettings.h"
#include "templateranking.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One launch of the application state on a data folder; a relaunch is a new Launch on the same folder.
// With `startNow` false the settings store is made by `start()`, so a test can watch the file before it loads.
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

    void start() { settings = std::make_unique<SignSettings>(*store, *gallery, *ranking); }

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
