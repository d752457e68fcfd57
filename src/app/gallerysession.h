#pragma once

#include "galleryitem.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class GalleryStore;
class Notices;
class SignDocument;
class TemplateRanking;

//! The app's side of the community gallery: whether it can be used and why not, the gallery list as last read,
//! publishing the document's look, and the cloud counts that feed the template ranking. Stored nowhere. Main
//! thread only.
class GallerySession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one GallerySession")
    Q_PROPERTY(bool galleryAvailable READ galleryAvailable WRITE setGalleryAvailable NOTIFY galleryAvailableChanged)
    // Why the cloud cannot be used, in the user's words, when the check learnt more than "not available"; else empty.
    Q_PROPERTY(QString cloudProblem READ cloudProblem WRITE setCloudProblem NOTIFY cloudProblemChanged)

public:
    //! Starts a cloud status check without waiting for it. Every reference must outlive the session; `ranking` is
    //! the app's one ranking. Publishing reads and links `document`, and tells its outcome in `notices`.
    GallerySession(GalleryStore& gallery, TemplateRanking& ranking, SignDocument& document, Notices& notices,
        QObject* parent = nullptr);
    ~GallerySession() override;

    [[nodiscard]] GalleryStore& gallery() const { return m_gallery; }
    [[nodiscard]] bool galleryAvailable() const { return m_galleryAvailable; }
    void setGalleryAvailable(bool available);
    [[nodiscard]] const QString& cloudProblem() const { return m_cloudProblem; }
    void setCloudProblem(const QString& problem);
    //! The community gallery as last read, replaced by every read; empty after a failed one. The one list the
    //! browsers show and a publish reads again; screens see it through the gallery feed, not as a property here.
    [[nodiscard]] const QList<GalleryItem>& galleryItems() const { return m_galleryItems; }

    //! Counts the use of a template the user took into the editor locally, then in the background in the cloud.
    void recordTemplateUse(const QString& templateID);
    //! Publishes the document's look and links the look current when the answer arrives to a saved creation.
    QCoro::Task<> publishCurrentLook();
    //! Counts the use of a gallery item the user took into the editor, then refreshes the cloud status.
    QCoro::Task<> recordGalleryUse(QString itemId, QString authorRecordName);
    //! Reads the gallery again: the fetched list on success, the empty list on failure, which is not reported.
    //! `galleryItemsChanged` only when the list differs.
    QCoro::Task<> fetchGallery();
    //! Replaces the ranking's cloud counts when the cloud has any.
    QCoro::Task<> refreshTemplateRanks();
    //! Asks the gallery whether the cloud can be used and publishes the answer as `galleryAvailable`, and why
    //! not as `cloudProblem`.
    QCoro::Task<> refreshCloudStatus();

    //! The asynchronous operations for QML; `then(function)` runs when the operation has finished.
    Q_INVOKABLE QCoro::QmlTask startPublishCurrentLook();
    Q_INVOKABLE QCoro::QmlTask startRecordGalleryUse(const QString& itemId, const QString& authorRecordName);
    Q_INVOKABLE QCoro::QmlTask startRefreshTemplateRanks();
    Q_INVOKABLE QCoro::QmlTask startRefreshCloudStatus();

Q_SIGNALS:
    void galleryAvailableChanged();
    void cloudProblemChanged();
    void galleryItemsChanged();

private:
    QCoro::Task<> recordTemplateUseInCloud(QString templateID);
    void applyCloudRanks(const QHash<QString, qint64>& ranks);

    GalleryStore& m_gallery;
    TemplateRanking& m_ranking;
    SignDocument& m_document;
    Notices& m_notices;
    bool m_galleryAvailable = false;
    QString m_cloudProblem;
    QList<GalleryItem> m_galleryItems;
};
