/*
 * Gives QML the gallery list that the settings' gallery session holds, and runs the reads that
 * refresh it. Nothing is cached here: items() looks into the session, whose galleryItemsChanged is
 * passed on as itemsChanged. The start methods wrap the coroutines as tasks QML can use. The feed
 * or the settings may be destroyed while a coroutine is suspended, so QPointers are checked before
 * it goes on.
 */
#include "galleryfeed.h"

#include "gallerysession.h"
#include "signdocument.h"
#include "signsettings.h"

GalleryFeed::GalleryFeed(QObject* parent)
    : QObject(parent)
{ }

void GalleryFeed::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Read before the switch, so that a filled list giving way to an empty one is also announced.
    const bool hadItems = !items().isEmpty();
    disconnect(m_itemsChanged);
    m_settings = settings;
    if (m_settings)
        m_itemsChanged = connect(
            &m_settings->gallerySession(), &GallerySession::galleryItemsChanged, this, &GalleryFeed::itemsChanged);
    Q_EMIT settingsChanged();
    if (hadItems || !items().isEmpty())
        Q_EMIT itemsChanged();
}

const QList<GalleryItem>& GalleryFeed::items() const
{
    // Static because the method returns a reference, which has to outlive the call.
    static const QList<GalleryItem> none;
    return m_settings ? m_settings->gallerySession().galleryItems() : none;
}

QCoro::Task<> GalleryFeed::fetch()
{
    // A failure is not reported: the gallery block simply disappears until a read succeeds.
    if (QPointer<SignSettings> settings = m_settings)
        co_await settings->gallerySession().fetchGallery();
}

QCoro::Task<> GalleryFeed::refreshOnAppearance()
{
    QPointer<GalleryFeed> self(this);
    QPointer<SignSettings> settings = m_settings;
    if (!settings)
        co_return;
    co_await settings->gallerySession().refreshCloudStatus();
    if (!self || !settings)
        co_return;
    co_await fetch();
    if (!self || !settings)
        co_return;
    co_await settings->gallerySession().refreshTemplateRanks();
}

QCoro::Task<> GalleryFeed::take(int position)
{
    QPointer<GalleryFeed> self(this);
    QPointer<SignSettings> settings = m_settings;
    if (!settings || position < 0 || position >= items().size())
        co_return;
    // A copy, because the list may be replaced while the use is being recorded.
    const GalleryItem item = items().at(position);
    settings->document().setLook(item.look);
    settings->setSelectedTab(RootTab::create);
    co_await settings->gallerySession().recordGalleryUse(item.id, item.authorRecordName);
    // The settings need no check here, as fetch() looks at m_settings again.
    if (!self)
        co_return;
    co_await fetch();
}

QCoro::QmlTask GalleryFeed::startFetch()
{
    return fetch();
}

QCoro::QmlTask GalleryFeed::startAppearanceRefresh()
{
    return refreshOnAppearance();
}

QCoro::QmlTask GalleryFeed::startTake(int position)
{
    return take(position);
}
