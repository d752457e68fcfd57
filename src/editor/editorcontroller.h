#pragma once

#include "galleryitem.h"
#include "importedwebfont.h"
#include "lookmembers.h"
#include "signcolor.h"
#include "signlook.h"
#include "signsettings.h"
#include "webfonthosts.h"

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

class CustomFontStore;
class WebFontImporter;

//! The Create tab's own state and actions. It keeps no copy of the look: every action reads the settings
//! store's look and assigns it back once, which stores it. While `active`, it also holds the text to its cap.
class EditorController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    //! The imported font registry; the one provided on the QML engine (`QmlInstances`) unless one is set.
    Q_PROPERTY(CustomFontStore* fontStore READ fontStore WRITE setFontStore NOTIFY fontStoreChanged)
    //! The tab is on screen: the text cap applies to text changes seen while this is true.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    //! The stored look member by member, for bindings that read one member.
    Q_PROPERTY(LookMembers* look READ look CONSTANT)
    Q_PROPERTY(bool previewPaused READ previewPaused WRITE setPreviewPaused NOTIFY previewPausedChanged)
    //! The look the preview draws: the stored look, standing still while the preview is paused.
    Q_PROPERTY(SignLook previewLook READ previewLook NOTIFY previewLookChanged)
    Q_PROPERTY(QString fontURL READ fontURL WRITE setFontURL NOTIFY fontURLChanged)
    Q_PROPERTY(bool isImportingFont READ isImportingFont NOTIFY isImportingFontChanged)
    Q_PROPERTY(bool canImportFont READ canImportFont NOTIFY canImportFontChanged)
    Q_PROPERTY(bool isImportingText READ isImportingText WRITE setIsImportingText NOTIFY isImportingTextChanged)
    Q_PROPERTY(bool isPublishing READ isPublishing NOTIFY isPublishingChanged)
    //! The settings store's gallery list, which a publish reads again; empty after a failed read.
    Q_PROPERTY(QList<GalleryItem> galleryItems READ galleryItems NOTIFY galleryItemsChanged)
    //! The font picker: a list of { label, tag }, the built-in fonts first.
    Q_PROPERTY(QVariantList fontEntries READ fontEntries NOTIFY fontEntriesChanged)
    //! Where the look's current font stands in `fontEntries`; -1 when it names a font that is not listed.
    Q_PROPERTY(int currentFontIndex READ currentFontIndex NOTIFY currentFontIndexChanged)
    Q_PROPERTY(QString fontURLPlaceholder READ fontURLPlaceholder CONSTANT)

public:
    explicit EditorController(QObject* parent = nullptr);
    ~EditorController() override;

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] CustomFontStore* fontStore() const;
    void setFontStore(CustomFontStore* store);
    //! Where web fonts are fetched from; those provided on the QML engine, else the built-in hosts, unless set.
    void setWebFontHosts(const WebFontHosts& hosts);
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] LookMembers* look() const { return m_look; }
    [[nodiscard]] bool previewPaused() const { return m_previewPaused; }
    void setPreviewPaused(bool paused);
    [[nodiscard]] SignLook previewLook() const;
    [[nodiscard]] QString fontURL() const { return m_fontURL; }
    void setFontURL(const QString& url);
    [[nodiscard]] bool isImportingFont() const { return m_isImportingFont; }
    [[nodiscard]] bool canImportFont() const;
    [[nodiscard]] bool isImportingText() const { return m_isImportingText; }
    void setIsImportingText(bool importing);
    [[nodiscard]] bool isPublishing() const { return m_isPublishing; }
    [[nodiscard]] const QList<GalleryItem>& galleryItems() const;
    [[nodiscard]] QVariantList fontEntries() const;
    [[nodiscard]] int currentFontIndex() const;
    [[nodiscard]] QString fontURLPlaceholder() const;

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
    //! A font picker entry by tag; an unknown tag changes nothing.
    Q_INVOKABLE void chooseFont(const QString& tag);
    //! Removes the look's imported font from the registry, and the look falls back to its built-in font.
    Q_INVOKABLE void removeCustomFont();

    //! Imports the font `fontURL` links to and selects it; does nothing for an empty link or while one runs.
    QCoro::Task<> importFont();
    Q_INVOKABLE QCoro::QmlTask startImportFont();

    //! The publish button: publishes, then fetches the gallery again whatever the outcome.
    QCoro::Task<> publish();
    Q_INVOKABLE QCoro::QmlTask startPublish();

    //! The text file picker: ask for it, then its answer.
    Q_INVOKABLE void requestTextImport();
    Q_INVOKABLE void importTextFile(const QUrl& file);
    Q_INVOKABLE void textPickerFailed(const QString& description);

    //! A picked or dropped picture; a file that cannot be read or is not an image changes nothing.
    Q_INVOKABLE bool pickOverlayImage(const QUrl& file);
    Q_INVOKABLE bool pickBackgroundImage(const QUrl& file);
    //! The first of the dropped files that is a picture becomes the overlay picture.
    Q_INVOKABLE bool dropOverlayImage(const QList<QUrl>& files);
    Q_INVOKABLE void clearOverlayImage();
    Q_INVOKABLE void clearBackgroundImage();

    //! "Feedback & support": the look's text to the clipboard.
    Q_INVOKABLE void copyShareText();
    //! "Feedback & support": the frame `canvas` shows now, at twice its size in points, to the clipboard; false
    //! when the canvas has no size to draw.
    Q_INVOKABLE bool copySharePicture(QObject* canvas);
    //! The look's text as an e-mail to write, with no subject and no recipient.
    [[nodiscard]] Q_INVOKABLE QUrl shareMailUrl() const;
    //! Opens `shareMailUrl` in the desktop's mail program.
    Q_INVOKABLE bool sendShareMail();

    //! The folder a file dialog of `kind` ("text", "picture" or "export") opens in: the folder of the last file
    //! picked there, while it exists; else Documents for text and exports, Pictures for pictures, else home.
    [[nodiscard]] Q_INVOKABLE QUrl dialogFolder(const QString& kind) const;
    //! Remembers the folder of `file`, picked in a dialog of `kind`, in the key-value store.
    Q_INVOKABLE void rememberDialogFolder(const QString& kind, const QUrl& file);

Q_SIGNALS:
    void settingsChanged();
    void fontStoreChanged();
    void activeChanged();
    void previewPausedChanged();
    void previewLookChanged();
    void fontURLChanged();
    void isImportingFontChanged();
    void canImportFontChanged();
    void isImportingTextChanged();
    void isPublishingChanged();
    void galleryItemsChanged();
    void fontEntriesChanged();
    void currentFontIndexChanged();

private:
    void onLookChanged();
    void adoptFontStore(CustomFontStore* store);
    void changeLook(const std::function<void(SignLook&)>& change);
    void setIsImportingFont(bool importing);
    void setIsPublishing(bool publishing);
    //! Null without a font registry.
    std::shared_ptr<WebFontImporter> importer();
    [[nodiscard]] QList<ImportedWebFont> importedFonts() const;
    [[nodiscard]] WebFontHosts webFontHosts() const;

    QPointer<SignSettings> m_settings;
    LookMembers* m_look;
    QPointer<CustomFontStore> m_fontStore;
    std::optional<WebFontHosts> m_hosts;
    std::shared_ptr<WebFontImporter> m_importer;
    QString m_lastText;
    bool m_active = true;
    bool m_previewPaused = false;
    QString m_fontURL;
    bool m_isImportingFont = false;
    bool m_isImportingText = false;
    bool m_isPublishing = false;
    quint64 m_galleryChanges = 0;
};
