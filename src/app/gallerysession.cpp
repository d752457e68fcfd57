/*
 * Connects the gallery in the cloud with the app's local state: template ranks, the item list, the
 * availability flags and the cloud names of saved creations. The work runs in coroutines that wait
 * on the GalleryStore and then update members, signalling changes to what the session itself
 * holds. The session can be destroyed during a wait, so each coroutine holds a QPointer to it and
 * checks that after a wait before touching any member. The start functions wrap these coroutines
 * as tasks QML can use.
 */
#include "gallerysession.h"

#include "gallerystore.h"
#include "notices.h"
#include "signdocument.h"
#include "templateranking.h"

#include <QPointer>

#include <algorithm>

GallerySession::GallerySession(
    GalleryStore& gallery, TemplateRanking& ranking, SignDocument& document, Notices& notices, QObject* parent)
    : QObject(parent)
    , m_gallery(gallery)
    , m_ranking(ranking)
    , m_document(document)
    , m_notices(notices)
{
    // Eager: runs up to its first wait inside the gallery, then the constructor returns.
    refreshCloudStatus();
}

GallerySession::~GallerySession() = default;

void GallerySession::setCloudProblem(const QString& problem)
{
    if (m_cloudProblem == problem)
        return;
    m_cloudProblem = problem;
    Q_EMIT cloudProblemChanged();
}

void GallerySession::setGalleryAvailable(bool available)
{
    if (m_galleryAvailable == available)
        return;
    m_galleryAvailable = available;
    Q_EMIT galleryAvailableChanged();
}

// The local count is updated at once; the cloud part runs on by itself, and its task is not
// awaited.
void GallerySession::recordTemplateUse(const QString& templateID)
{
    m_ranking.recordLocalUse(templateID);
    recordTemplateUseInCloud(templateID);
}

void GallerySession::applyCloudRanks(const QHash<QString, qint64>& ranks)
{
    // An empty answer leaves the ranks from an earlier fetch in place.
    if (!ranks.isEmpty())
        m_ranking.setCloudRanks(ranks);
}

// The id is taken by value because the coroutine outlives the caller's string once it suspends.
QCoro::Task<> GallerySession::recordTemplateUseInCloud(QString templateID)
{
    QPointer<GallerySession> self(this);
    co_await m_gallery.recordTemplateUse(templateID);
    if (!self)
        co_return;
    // Fetched after the use is recorded, so the new ranks can take it into account.
    const auto ranks = co_await m_gallery.fetchTemplateRanks();
    if (!self)
        co_return;
    applyCloudRanks(ranks);
}

QCoro::Task<> GallerySession::refreshTemplateRanks()
{
    QPointer<GallerySession> self(this);
    const auto ranks = co_await m_gallery.fetchTemplateRanks();
    if (!self)
        co_return;
    applyCloudRanks(ranks);
}

QCoro::Task<> GallerySession::fetchGallery()
{
    QPointer<GallerySession> self(this);
    auto result = co_await m_gallery.fetchGallery();
    if (!self)
        co_return;
    // An error counts as an empty list, so a failed fetch clears the items shown before.
    QList<GalleryItem> list = std::move(result).valueOr(QList<GalleryItem>());
    if (m_galleryItems == list)
        co_return;
    m_galleryItems = std::move(list);
    Q_EMIT galleryItemsChanged();
}

QCoro::Task<> GallerySession::refreshCloudStatus()
{
    QPointer<GallerySession> self(this);
    const std::optional<GalleryError> problem = co_await m_gallery.checkStatus();
    if (!self)
        co_return;
    // Only the cloud's own errors say more than the line for an unavailable cloud does.
    setCloudProblem(problem && problem->kind == GalleryError::Kind::cloudError ? problem->message() : QString());
    // Any problem makes the gallery unavailable, even one whose text was left empty above.
    setGalleryAvailable(!problem);
}

QCoro::Task<> GallerySession::publishCurrentLook()
{
    QPointer<GallerySession> self(this);
    // A copy, since the document may be edited while the upload is under way.
    const SignLook sent = m_document.look();
    auto result = co_await m_gallery.publish(sent);
    if (!self)
        co_return;
    if (!result) {
        m_notices.setStatusMessage(result.error().message());
        co_return;
    }
    const QString recordName = *result;

    // The look current now, not the copy sent: an edit made while publishing is what gets linked.
    const SignLook& look = m_document.look();
    QList<SavedCreation> list = m_document.saved();
    // Looks are compared by value, and only the first equal creation gets the record name.
    const auto match = std::find_if(list.begin(), list.end(), [&](const SavedCreation& c) { return c.look == look; });
    if (match != list.end())
        match->cloudRecordName = recordName;
    else
        list.prepend(SavedCreation::make(look, SavedCreation::titleForPublishing(look.text), recordName));
    m_document.setSaved(list);
    m_notices.setStatusMessage(QStringLiteral("Published to gallery"));
    // A successful publish shows the gallery can be reached, so no extra status check is made.
    setGalleryAvailable(true);
}

QCoro::Task<> GallerySession::recordGalleryUse(QString itemId, QString authorRecordName)
{
    QPointer<GallerySession> self(this);
    const auto error = co_await m_gallery.recordUse(itemId, authorRecordName);
    if (!self)
        co_return;
    if (error) {
        m_notices.setStatusMessage(error->message());
        // After a failed record the status is not checked again; the user only sees the message.
        co_return;
    }
    // Nothing follows this wait, so the pointer needs no further check here.
    co_await refreshCloudStatus();
}

QCoro::QmlTask GallerySession::startPublishCurrentLook()
{
    return publishCurrentLook();
}

// The references are copied into the coroutine's own parameters during this call, so the caller's
// strings need not last.
QCoro::QmlTask GallerySession::startRecordGalleryUse(const QString& itemId, const QString& authorRecordName)
{
    return recordGalleryUse(itemId, authorRecordName);
}

QCoro::QmlTask GallerySession::startRefreshTemplateRanks()
{
    return refreshTemplateRanks();
}

QCoro::QmlTask GallerySession::startRefreshCloudStatus()
{
    return refreshCloudStatus();
}
