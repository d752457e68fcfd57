#pragma once

#include "browserlaunch.h"
#include "templatecatalog.h"

// A lived-in state for screenshots and benchmarks: saved signs, templates used here and in the cloud, and a
// gallery of other users' creations with all sorts of use counts.
inline void seedBrowsers(BrowserLaunch& app, int galleryEntries, int savedCreations)
{
    const QList<SignTemplate>& catalog = TemplateCatalog::all();
    for (int i = 0; i < 5; ++i)
        for (int n = 0; n <= i; ++n)
            app.ranking->recordLocalUse(catalog.at(i * 17 % catalog.size()).id);
    app.ranking->setCloudRanks({ { catalog.at(40).id, 12 }, { catalog.at(61).id, 3 } });

    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < galleryEntries; ++i) {
        const SignTemplate& t = catalog.at((i * 7 + 3) % catalog.size());
        SignLook look = t.look;
        look.text = t.text + QStringLiteral(" ") + QString::number(i + 1);
        app.addForeignLook(look, (i * 37) % 11, now.addSecs(-60 * i));
    }
    for (int i = 0; i < savedCreations; ++i) {
        SignLook look = catalog.at((i * 11 + 5) % catalog.size()).look;
        app.document->setLook(look);
        app.document->saveCurrentLook();
    }
    app.document->setLook(SignLook::defaultLook());
}
