#include "signsettings.h"

#include "gallerystore.h"
#include "keyvaluestore.h"
#include "lookjson.h"
#include "savedcreationjson.h"
#include "templateranking.h"

#include <QPointer>

#include <algorithm>

namespace {

QString key(const char* name)
{
    return QLatin1String(name);
}

std::optional<QByteArray> bytesFromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

SignSettings::SignSettings(KeyValueStore& store, GalleryStore& gallery, TemplateRanking& ranking, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_gallery(gallery)
    , m_ranking(ranking)
{
    load();
    // One notice when saving starts failing (or the store lives in memory), none again before a write succeeds.
    connect(&m_store, &KeyValueStore::saveErrorChanged, this, &SignSettings::noticeSaveError);
    noticeSaveError();
    // Eager: runs up to its first wait inside the gallery, then the constructor returns.
    refreshCloudStatus();
}

SignSettings::~SignSettings() = default;

QString SignSettings::saveFailureNotice(const QString& reason)
{
    QString why = reason.trimmed();
    while (why.endsWith(u'.'))
        why.chop(1);
    return QStringLiteral("Tavio cannot save your changes: %1. They are kept while Tavio runs.").arg(why);
}

void SignSettings::noticeSaveError()
{
    const auto& error = m_store.saveError();
    if (!error) {
        m_saveFailureNoticed = false;
        return;
    }
    if (m_saveFailureNoticed)
        return;
    m_saveFailureNoticed = true;
    setStatusMessage(saveFailureNotice(*error));
}

void SignSettings::load()
{
    if (const auto bytes = m_store.bytes(key(lookKey))) {
        auto decoded = LookJson::decodeBytes(*bytes);
        if (decoded)
            m_look = *std::move(decoded);
    }
    if (const auto bytes = m_store.bytes(key(savedKey))) {
        // Every creation that reads is kept; what did not read is backed up before the list is next stored.
        PartlyRead<QList<SavedCreation>> read = SavedCreationJson::decodeList(*bytes);
        m_saved = std::move(read.value);
        if (!read.complete)
            m_unreadableSaved.remember(*bytes);
    }
    m_hasSeenLockHint = m_store.boolean(key(lockHintKey));
    // The stored bytes are what would be written back, so loading writes nothing.
    m_overlayImageData = m_store.bytes(key(overlayImageKey));
    m_backgroundImageData = m_store.bytes(key(backgroundImageKey));
}

void SignSettings::persistLook()
{
    if (const auto bytes = LookJson::encodeBytes(m_look))
        m_store.setBytes(key(lookKey), *bytes);
}

void SignSettings::persistSaved()
{
    const auto bytes = SavedCreationJson::encodeList(m_saved);
    if (bytes && m_unreadableSaved.keepBeforeOverwrite(m_store))
        m_store.setBytes(key(savedKey), *bytes);
}

void SignSettings::persistPicture(const char* name, const std::optional<QByteArray>& data)
{
    if (data)
        m_store.setBytes(key(name), *data);
    else
        m_store.remove(key(name));
}

void SignSettings::setLook(const SignLook& look)
{
    if (m_look == look)
        return;
    m_look = look;
    persistLook();
    Q_EMIT lookChanged();
}

void SignSettings::setSaved(const QList<SavedCreation>& saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    persistSaved();
    Q_EMIT savedChanged();
}

void SignSettings::setSelectedTab(RootTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void SignSettings::setEditorSection(EditorSection section)
{
    if (m_editorSection == section)
        return;
    m_editorSection = section;
    Q_EMIT editorSectionChanged();
}

void SignSettings::setIsShowingSign(bool showing)
{
    if (m_isShowingSign == showing)
        return;
    m_isShowingSign = showing;
    Q_EMIT isShowingSignChanged();
}

void SignSettings::setIsProjecting(bool projecting)
{
    if (m_isProjecting == projecting)
        return;
    m_isProjecting = projecting;
    Q_EMIT isProjectingChanged();
}

void SignSettings::bringSignToFront()
{
    if (m_isShowingSign)
        Q_EMIT signToFrontRequested();
}

void SignSettings::setHasSeenLockHint(bool seen)
{
    if (m_hasSeenLockHint == seen)
        return;
    m_hasSeenLockHint = seen;
    m_store.setBoolean(key(lockHintKey), seen);
    Q_EMIT hasSeenLockHintChanged();
}

void SignSettings::setOverlayImageData(const std::optional<QByteArray>& data)
{
    if (m_overlayImageData == data)
        return;
    m_overlayImageData = data;
    persistPicture(overlayImageKey, m_overlayImageData);
    Q_EMIT overlayImageDataChanged();
}

void SignSettings::setBackgroundImageData(const std::optional<QByteArray>& data)
{
    if (m_backgroundImageData == data)
        return;
    m_backgroundImageData = data;
    persistPicture(backgroundImageKey, m_backgroundImageData);
    Q_EMIT backgroundImageDataChanged();
}

void SignSettings::setCloudProblem(const QString& problem)
{
    if (m_cloudProblem == problem)
        return;
    m_cloudProblem = problem;
    Q_EMIT cloudProblemChanged();
}

void SignSettings::setGalleryAvailable(bool available)
{
    if (m_galleryAvailable == available)
        return;
    m_galleryAvailable = available;
    Q_EMIT galleryAvailableChanged();
}

void SignSettings::setStatusMessage(const std::optional<QString>& message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

QVariant SignSettings::overlayImageDataVariant() const
{
    return m_overlayImageData ? QVariant(*m_overlayImageData) : QVariant();
}

void SignSettings::setOverlayImageDataVariant(const QVariant& data)
{
    setOverlayImageData(bytesFromVariant(data));
}

QVariant SignSettings::backgroundImageDataVariant() const
{
    return m_backgroundImageData ? QVariant(*m_backgroundImageData) : QVariant();
}

void SignSettings::setBackgroundImageDataVariant(const QVariant& data)
{
    setBackgroundImageData(bytesFromVariant(data));
}

QVariant SignSettings::statusMessageVariant() const
{
    return m_statusMessage ? QVariant(*m_statusMessage) : QVariant();
}

void SignSettings::setStatusMessageVariant(const QVariant& message)
{
    if (!message.isValid() || message.isNull())
        setStatusMessage(std::nullopt);
    else
        setStatusMessage(message.toString());
}

void SignSettings::saveCurrentLook()
{
    QList<SavedCreation> list = m_saved;
    list.prepend(SavedCreation::make(m_look, SavedCreation::titleForSaving(m_look.text)));
    setSaved(list);
}

void SignSettings::resetLook()
{
    setLook(SignLook::defaultLook());
    setOverlayImageData(std::nullopt);
    setBackgroundImageData(std::nullopt);
}

void SignSettings::applyTemplate(const SignTemplate& signTemplate)
{
    setLook(signTemplate.look);
    setSelectedTab(RootTab::create);
    m_ranking.recordLocalUse(signTemplate.id);
    recordTemplateUseInCloud(signTemplate.id);
}

void SignSettings::openCreation(const SavedCreation& creation)
{
    setLook(creation.look);
    setSelectedTab(RootTab::create);
}

void SignSettings::deleteCreations(const QList<int>& positions)
{
    QList<bool> doomed(m_saved.size(), false);
    for (const int position : positions) {
        if (position >= 0 && position < m_saved.size())
            doomed[position] = true;
    }
    QList<SavedCreation> kept;
    kept.reserve(m_saved.size());
    for (qsizetype i = 0; i < m_saved.size(); ++i) {
        if (!doomed[i])
            kept.append(m_saved[i]);
    }
    setSaved(kept);
}

void SignSettings::applyCloudRanks(const QHash<QString, qint64>& ranks)
{
    if (!ranks.isEmpty())
        m_ranking.setCloudRanks(ranks);
}

QCoro::Task<> SignSettings::recordTemplateUseInCloud(QString templateID)
{
    QPointer<SignSettings> self(this);
    co_await m_gallery.recordTemplateUse(templateID);
    if (!self)
        co_return;
    const auto ranks = co_await m_gallery.fetchTemplateRanks();
    if (!self)
        co_return;
    applyCloudRanks(ranks);
}

QCoro::Task<> SignSettings::refreshTemplateRanks()
{
    QPointer<SignSettings> self(this);
    const auto ranks = co_await m_gallery.fetchTemplateRanks();
    if (!self)
        co_return;
    applyCloudRanks(ranks);
}

QCoro::Task<> SignSettings::fetchGallery()
{
    QPointer<SignSettings> self(this);
    auto result = co_await m_gallery.fetchGallery();
    if (!self)
        co_return;
    QList<GalleryItem> list = std::move(result).valueOr(QList<GalleryItem>());
    if (m_galleryItems == list)
        co_return;
    m_galleryItems = std::move(list);
    Q_EMIT galleryItemsChanged();
}

QCoro::Task<> SignSettings::refreshCloudStatus()
{
    QPointer<SignSettings> self(this);
    const std::optional<GalleryError> problem = co_await m_gallery.checkStatus();
    if (!self)
        co_return;
    // Only the cloud's own errors say more than the line for an unavailable cloud does.
    setCloudProblem(problem && problem->kind == GalleryError::Kind::cloudError ? problem->message() : QString());
    setGalleryAvailable(!problem);
}

QCoro::Task<> SignSettings::publishCurrentLook()
{
    QPointer<SignSettings> self(this);
    const SignLook sent = m_look;
    auto result = co_await m_gallery.publish(sent);
    if (!self)
        co_return;
    if (!result) {
        setStatusMessage(result.error().message());
        co_return;
    }
    const QString recordName = *result;

    // The look current now, not the copy sent: an edit made while publishing is what gets linked.
    QList<SavedCreation> list = m_saved;
    const auto match = std::find_if(list.begin(), list.end(), [&](const SavedCreation& c) { return c.look == m_look; });
    if (match != list.end())
        match->cloudRecordName = recordName;
    else
        list.prepend(SavedCreation::make(m_look, SavedCreation::titleForPublishing(m_look.text), recordName));
    setSaved(list);
    setStatusMessage(QStringLiteral("Published to gallery"));
    setGalleryAvailable(true);
}

QCoro::Task<> SignSettings::recordGalleryUse(QString itemId, QString authorRecordName)
{
    QPointer<SignSettings> self(this);
    const auto error = co_await m_gallery.recordUse(itemId, authorRecordName);
    if (!self)
        co_return;
    if (error) {
        setStatusMessage(error->message());
        co_return;
    }
    co_await refreshCloudStatus();
}

QCoro::QmlTask SignSettings::startPublishCurrentLook()
{
    return publishCurrentLook();
}

QCoro::QmlTask SignSettings::startRecordGalleryUse(const QString& itemId, const QString& authorRecordName)
{
    return recordGalleryUse(itemId, authorRecordName);
}

QCoro::QmlTask SignSettings::startRefreshTemplateRanks()
{
    return refreshTemplateRanks();
}

QCoro::QmlTask SignSettings::startRefreshCloudStatus()
{
    return refreshCloudStatus();
}
