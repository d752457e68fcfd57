#pragma once

#include "appsections.h"
#include "galleryitem.h"
#include "savedcreation.h"
#include "signlook.h"
#include "signtemplate.h"
#include "unreadablebackup.h"

#include <QByteArray>
#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class GalleryStore;
class KeyValueStore;
class TemplateRanking;

//! The one application-wide state object: the look being edited and played, the saved creations, which screen
//! is shown and the pending notice. Persisted properties are stored in the key-value store as they are assigned.
//! Main thread only.
class SignSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one SignSettings")
    Q_PROPERTY(SignLook look READ look WRITE setLook NOTIFY lookChanged)
    Q_PROPERTY(QList<SavedCreation> saved READ saved WRITE setSaved NOTIFY savedChanged)
    Q_PROPERTY(AppSections::RootTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(
        AppSections::EditorSection editorSection READ editorSection WRITE setEditorSection NOTIFY editorSectionChanged)
    Q_PROPERTY(bool isShowingSign READ isShowingSign WRITE setIsShowingSign NOTIFY isShowingSignChanged)
    Q_PROPERTY(bool isProjecting READ isProjecting WRITE setIsProjecting NOTIFY isProjectingChanged)
    Q_PROPERTY(bool hasSeenLockHint READ hasSeenLockHint WRITE setHasSeenLockHint NOTIFY hasSeenLockHintChanged)
    // Undefined or null in QML means no picture; an empty buffer is a present, empty picture.
    Q_PROPERTY(QVariant overlayImageData READ overlayImageDataVariant WRITE setOverlayImageDataVariant NOTIFY
            overlayImageDataChanged)
    Q_PROPERTY(QVariant backgroundImageData READ backgroundImageDataVariant WRITE setBackgroundImageDataVariant NOTIFY
            backgroundImageDataChanged)
    Q_PROPERTY(bool galleryAvailable READ galleryAvailable WRITE setGalleryAvailable NOTIFY galleryAvailableChanged)
    // Undefined or null in QML means no pending notice.
    Q_PROPERTY(
        QVariant statusMessage READ statusMessageVariant WRITE setStatusMessageVariant NOTIFY statusMessageChanged)
    // Why the cloud cannot be used, in the user's words, when the check learnt more than "not available"; else empty.
    Q_PROPERTY(QString cloudProblem READ cloudProblem WRITE setCloudProblem NOTIFY cloudProblemChanged)

public:
    static constexpr const char* lookKey = "tavio.look";
    static constexpr const char* savedKey = "tavio.saved";
    static constexpr const char* lockHintKey = "tavio.lockHint";
    static constexpr const char* overlayImageKey = "tavio.overlayImage";
    static constexpr const char* backgroundImageKey = "tavio.backgroundImage";

    //! Loads the stored state (writing nothing) and starts a cloud status check without waiting for it.
    //! All three references must outlive the store; `ranking` is the app's one ranking.
    SignSettings(KeyValueStore& store, GalleryStore& gallery, TemplateRanking& ranking, QObject* parent = nullptr);
    //! The key-value store the settings persist in, for the screens' own small memories (dialog folders).
    [[nodiscard]] KeyValueStore& store() const { return m_store; }
    ~SignSettings() override;

    [[nodiscard]] const SignLook& look() const { return m_look; }
    void setLook(const SignLook& look);
    [[nodiscard]] const QList<SavedCreation>& saved() const { return m_saved; }
    void setSaved(const QList<SavedCreation>& saved);
    [[nodiscard]] RootTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(RootTab tab);
    [[nodiscard]] EditorSection editorSection() const { return m_editorSection; }
    void setEditorSection(EditorSection section);
    [[nodiscard]] bool isShowingSign() const { return m_isShowingSign; }
    void setIsShowingSign(bool showing);
    [[nodiscard]] bool isProjecting() const { return m_isProjecting; }
    void setIsProjecting(bool projecting);
    //! Asks the play cover, when it is up, to come in front of every other window of the app and take the keyboard:
    //! Play on a sign already playing, or a later launch while one plays.
    Q_INVOKABLE void bringSignToFront();
    [[nodiscard]] bool hasSeenLockHint() const { return m_hasSeenLockHint; }
    void setHasSeenLockHint(bool seen);
    [[nodiscard]] const std::optional<QByteArray>& overlayImageData() const { return m_overlayImageData; }
    void setOverlayImageData(const std::optional<QByteArray>& data);
    [[nodiscard]] const std::optional<QByteArray>& backgroundImageData() const { return m_backgroundImageData; }
    void setBackgroundImageData(const std::optional<QByteArray>& data);
    [[nodiscard]] bool galleryAvailable() const { return m_galleryAvailable; }
    void setGalleryAvailable(bool available);
    [[nodiscard]] const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const std::optional<QString>& message);
    [[nodiscard]] const QString& cloudProblem() const { return m_cloudProblem; }
    void setCloudProblem(const QString& problem);

    [[nodiscard]] QVariant overlayImageDataVariant() const;
    void setOverlayImageDataVariant(const QVariant& data);
    [[nodiscard]] QVariant backgroundImageDataVariant() const;
    void setBackgroundImageDataVariant(const QVariant& data);
    [[nodiscard]] QVariant statusMessageVariant() const;
    void setStatusMessageVariant(const QVariant& message);

    [[nodiscard]] GalleryStore& gallery() const { return m_gallery; }
    //! The community gallery as last read, replaced by every read; empty after a failed one. The one list the
    //! browsers show and a publish reads again; screens see it through the gallery feed, not as a property here.
    [[nodiscard]] const QList<GalleryItem>& galleryItems() const { return m_galleryItems; }

    //! The notice shown when the key-value store stops saving, for the store's `reason`.
    [[nodiscard]] static QString saveFailureNotice(const QString& reason);

    //! Adds the current look at the front of the saved list, titled from its trimmed text or "Untitled".
    Q_INVOKABLE void saveCurrentLook();
    //! The default look and no pictures; saved list, tabs, flags and message stay.
    Q_INVOKABLE void resetLook();
    //! Takes the template's look, shows the Create tab and counts the use locally, then in the background in the cloud.
    Q_INVOKABLE void applyTemplate(const SignTemplate& signTemplate);
    //! Takes a saved creation's look into the editor; the creation and the pictures stay as they are.
    Q_INVOKABLE void openCreation(const SavedCreation& creation);
    //! Removes the creations at these list positions; positions outside the list are ignored.
    Q_INVOKABLE void deleteCreations(const QList<int>& positions);

    //! Publishes the current look and links the look current when the answer arrives to a saved creation.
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
    void lookChanged();
    void savedChanged();
    void selectedTabChanged();
    void editorSectionChanged();
    void isShowingSignChanged();
    void isProjectingChanged();
    void signToFrontRequested();
    void hasSeenLockHintChanged();
    void overlayImageDataChanged();
    void backgroundImageDataChanged();
    void galleryAvailableChanged();
    void statusMessageChanged();
    void galleryItemsChanged();
    void cloudProblemChanged();

private:
    void load();
    void noticeSaveError();
    void persistLook();
    void persistSaved();
    void persistPicture(const char* key, const std::optional<QByteArray>& data);
    QCoro::Task<> recordTemplateUseInCloud(QString templateID);
    void applyCloudRanks(const QHash<QString, qint64>& ranks);

    KeyValueStore& m_store;
    GalleryStore& m_gallery;
    TemplateRanking& m_ranking;

    SignLook m_look;
    QList<SavedCreation> m_saved;
    UnreadableBackup m_unreadableSaved { QLatin1String(savedKey) };
    RootTab m_selectedTab = RootTab::create;
    EditorSection m_editorSection = EditorSection::text;
    bool m_isShowingSign = false;
    bool m_isProjecting = false;
    bool m_hasSeenLockHint = false;
    std::optional<QByteArray> m_overlayImageData;
    std::optional<QByteArray> m_backgroundImageData;
    bool m_galleryAvailable = false;
    std::optional<QString> m_statusMessage;
    QList<GalleryItem> m_galleryItems;
    QString m_cloudProblem;
    bool m_saveFailureNoticed = false;
};
