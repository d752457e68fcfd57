#include "galleryfeed.h"

#include "gallerystore.h"
#include "signsettings.h"

GalleryFeed::GalleryFeed(QObject* parent)
    : QObject(parent)
{
}

void GalleryFeed::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void GalleryFeed::setPublisher(EditorController* publisher)
{
    if (m_publisher == publisher)
        return;
    disconnect(m_published);
    m_publisher = publisher;
    if (publisher) {
        m_published = connect(publisher, &EditorController::galleryItemsChanged, this,
            [this] { setItems(m_publisher->galleryItems()); });
    }
    Q_EMIT publisherChanged();
}

void GalleryFeed::setItems(const QList<GalleryItem>& items)
{
    if (m_items == items)
        return;
    m_items = items;
    Q_EMIT itemsChanged();
}

QCoro::Task<> GalleryFeed::fetch()
{
    QPointer<GalleryFeed> self(this);
    QPointer<SignSettings> settings = m_settings;
    if (!settings)
        co_return;
    auto result = co_await settings->gallery().fetchGallery();
    if (!self)
        co_return;
    // A failure is not reported: the gallery block simply disappears until a fetch succeeds.
    if (auto* items = std::get_if<QList<GalleryItem>>(&result))
        setItems(*items);
    else
        setItems({});
}

QCoro::Task<> GalleryFeed::refreshOnAppearance()
{
    QPointer<GalleryFeed> self(this);
    QPointer<SignSettings> settings = m_settings;
    if (!settings)
        co_return;
    co_await settings->refreshCloudStatus();
    if (!self || !settings)
        co_return;
    co_await fetch();
    if (!self || !settings)
        co_return;
    co_await settings->refreshTemplateRanks();
}

QCoro::Task<> GalleryFeed::take(int position)
{
    QPointer<GalleryFeed> self(this);
    QPointer<SignSettings> settings = m_settings;
    if (!settings || position < 0 || position >= m_items.size())
        co_return;
    const GalleryItem item = m_items.at(position);
    settings->setLook(item.look);
    settings->setSelectedTab(RootTab::create);
    co_await settings->recordGalleryUse(item.id, item.authorRecordName);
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
