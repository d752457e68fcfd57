#pragma once

#include "galleryitem.h"
#include "lookmembers.h"
#include "signcolor.h"
#include "signlook.h"
#include "signsettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

//! The Create tab's own state and actions (the preview, the controls row, play, publish and share); the font
//! picker and the imports are their own objects. It keeps no copy of the look: every action reads the
//! document's look and assigns it back once, which stores it. While `active`, it also holds the text to its cap.
class EditorController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    //! The tab is on screen: the text cap applies to text changes seen while this is true.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    //! The stored look member by member, for bindings that read one member.
    Q_PROPERTY(LookMembers* look READ look CONSTANT)
    Q_PROPERTY(bool previewPaused READ previewPaused WRITE setPreviewPaused NOTIFY previewPausedChanged)
    //! The look the preview draws: the stored look, standing still while the preview is paused.
    Q_PROPERTY(SignLook previewLook READ previewLook NOTIFY previewLookChanged)
    Q_PROPERTY(bool isPublishing READ isPublishing NOTIFY isPublishingChanged)
    //! The gallery session's list, which a publish reads again; empty after a failed read.
    Q_PROPERTY(QList<GalleryItem> galleryItems READ galleryItems NOTIFY galleryItemsChanged)

public:
    explicit EditorController(QObject* parent = nullptr);
    ~EditorController() override;

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] LookMembers* look() const { return m_look; }
    [[nodiscard]] bool previewPaused() const { return m_previewPaused; }
    void setPreviewPaused(bool paused);
    [[nodiscard]] SignLook previewLook() const;
    [[nodiscard]] bool isPublishing() const { return m_isPublishing; }
    [[nodiscard]] const QList<GalleryItem>& galleryItems() const;

    //! The preview's buttons and the play entry points.
    Q_INVOKABLE void clearText();
    //! The live-text tokens the text row's menu offers: a list of {token, label}.
    Q_INVOKABLE QVariantList liveTokens() const;
    //! Puts `token` into the text at `cursor` unless the text would pass the cap (then only the cap's message);
    //! returns the cursor after it.
    Q_INVOKABLE int insertLiveToken(const QString& token, int cursor);
    Q_INVOKABLE QString legibilityHint(const SignLook& look) const;
    Q_INVOKABLE void openPlayCover();
    Q_INVOKABLE void play();
    Q_INVOKABLE void projectToDisplay();

    //! The controls row.
    Q_INVOKABLE void toggleBold();
    Q_INVOKABLE void cycleDirection();
    Q_INVOKABLE void toggleFlip();
    Q_INVOKABLE void toggleMirror();
    Q_INVOKABLE void save();

    //! A text-colour swatch: the colour, and the palette back to solid.
    Q_INVOKABLE void chooseTextColor(const SignColor& color);
    //! A background swatch ("No color" is opaque black): the colour, and the brightness back to full.
    Q_INVOKABLE void chooseBackgroundColor(const SignColor& color);

    //! The publish button: publishes, then fetches the gallery again whatever the outcome.
    QCoro::Task<> publish();
    Q_INVOKABLE QCoro::QmlTask startPublish();

    //! "Feedback & support": the look's text to the clipboard.
    Q_INVOKABLE void copyShareText();
    //! "Feedback & support": the frame `canvas` shows now, at twice its size in points, to the clipboard; false
    //! when the canvas has no size to draw.
    Q_INVOKABLE bool copySharePicture(QObject* canvas);
    //! The look's text as an e-mail to write, with no subject and no recipient.
    [[nodiscard]] Q_INVOKABLE QUrl shareMailUrl() const;
    //! Opens `shareMailUrl` in the desktop's mail program.
    Q_INVOKABLE bool sendShareMail();

Q_SIGNALS:
    void settingsChanged();
    void activeChanged();
    void previewPausedChanged();
    void previewLookChanged();
    void isPublishingChanged();
    void galleryItemsChanged();

private:
    void onLookChanged();
    void changeLook(const std::function<void(SignLook&)>& change);
    void setIsPublishing(bool publishing);

    QPointer<SignSettings> m_settings;
    LookMembers* m_look;
    QString m_lastText;
    bool m_active = true;
    bool m_previewPaused = false;
    bool m_isPublishing = false;
    quint64 m_galleryChanges = 0;
};
