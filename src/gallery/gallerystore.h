#pragma once

#include "clouddatabase.h"
#include "galleryconfig.h"
#include "galleryerror.h"
#include "galleryitem.h"
#include "signlook.h"

#include <QCoro/QCoroTask>

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

//! The only component that talks to the cloud: publishes looks, reads the gallery, counts uses and ranks.
//! An actor: every operation runs on the store's own executor thread, one step at a time, and may interleave
//! with another only while it waits for the cloud. Each task completes on the thread that started it.
class GalleryStore
{
public:
    //! Makes the database for an entitled configuration; nullptr when it cannot (then the store is not entitled).
    using DatabaseFactory = std::function<std::unique_ptr<CloudDatabase>(const GalleryConfig&)>;

    //! Nothing is opened until the first operation runs the container check.
    explicit GalleryStore(GalleryConfig config, DatabaseFactory factory = {});
    ~GalleryStore();
    GalleryStore(const GalleryStore&) = delete;
    GalleryStore& operator=(const GalleryStore&) = delete;

    //! The factory used when none is given: the embedded database at the configured path for "embedded", the
    //! gallery service for an https URL (or http on loopback), nothing for anything else (an embedded one
    //! without a path too).
    [[nodiscard]] static std::unique_ptr<CloudDatabase> defaultDatabase(const GalleryConfig& config);

    [[nodiscard]] const GalleryConfig& config() const { return m_config; }

    //! Whether this user can use the cloud; any failure answers false.
    QCoro::Task<bool> refreshStatus();
    //! The same check, with the reason when the cloud cannot be used: nothing when it can.
    QCoro::Task<std::optional<GalleryError>> checkStatus();
    //! Publishes the look as a new creation and answers its record name.
    QCoro::Task<GalleryResult<QString>> publish(SignLook look);
    //! The gallery list, most used first, then newest first.
    QCoro::Task<GalleryResult<QList<GalleryItem>>> fetchGallery();
    //! Counts this user's use of a creation once; an author's own uses are never counted.
    QCoro::Task<std::optional<GalleryError>> recordUse(QString creationID, QString authorRecordName);
    //! Counts this user's use of a built-in template once; every failure is swallowed.
    QCoro::Task<void> recordTemplateUse(QString templateID);
    //! Template id to cloud use count; empty on failure.
    QCoro::Task<QHash<QString, qint64>> fetchTemplateRanks();

private:
    [[nodiscard]] bool checkContainer();
    //! The user's record name once every account step passed.
    QCoro::Task<GalleryResult<QString>> accountSteps();
    QCoro::Task<std::optional<GalleryError>> checkStatusHere();
    QCoro::Task<GalleryResult<QString>> publishHere(SignLook look);
    QCoro::Task<GalleryResult<QList<GalleryItem>>> fetchGalleryHere();
    QCoro::Task<std::optional<GalleryError>> recordUseHere(QString creationID, QString authorRecordName);
    QCoro::Task<void> recordTemplateUseHere(QString templateID);
    QCoro::Task<QHash<QString, qint64>> fetchTemplateRanksHere();
    QCoro::Task<void> raiseCreationUseCount(QString creationID);
    QCoro::Task<void> raiseTemplateRank(QString templateID);
    template <typename Pending> void decodeLooks(const std::vector<Pending*>& pending);

    GalleryConfig m_config;
    DatabaseFactory m_factory;
    QThread m_executor;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>(); //!< lives on the executor
    std::optional<QString> m_container;
    std::unique_ptr<CloudDatabase> m_database;
    bool m_containerChecked = false;
    //! Decoded looks by their exact payload text; decoding is pure, so this only saves work.
    QCache<QString, SignLook> m_looks;
};
