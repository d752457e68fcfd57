#include "editorcontroller.h"

#include "keyvaluestore.h"
#include "referencetime.h"
#include "signcanvas.h"

#include "livetext.h"

#include <QDate>

#include "customfontstore.h"
#include "editorrules.h"
#include "gallerystore.h"
#include "picturefile.h"
#include "qmlinstances.h"
#include "textcap.h"
#include "textfileimport.h"
#include "webfontimport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QStandardPaths>

EditorController::EditorController(QObject* parent)
    : QObject(parent)
    , m_look(new LookMembers(this))
{
    m_look->setCapsText(m_active);
    // The font picker's place depends on the font alone, so typing does not look the font list up again.
    connect(m_look, &LookMembers::fontChanged, this, &EditorController::currentFontIndexChanged);
    connect(m_look, &LookMembers::customFontIDChanged, this, &EditorController::currentFontIndexChanged);
    connect(this, &EditorController::previewPausedChanged, this, &EditorController::previewLookChanged);
    connect(this, &EditorController::fontURLChanged, this, &EditorController::canImportFontChanged);
    connect(this, &EditorController::isImportingFontChanged, this, &EditorController::canImportFontChanged);
    connect(this, &EditorController::fontEntriesChanged, this, &EditorController::currentFontIndexChanged);
}

EditorController::~EditorController() = default;

void EditorController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    m_look->setSettings(settings);
    if (m_settings) {
        m_lastText = m_settings->look().text;
        connect(m_settings, &SignSettings::lookChanged, this, &EditorController::onLookChanged);
        connect(m_settings, &SignSettings::galleryItemsChanged, this, [this] {
            ++m_galleryChanges;
            Q_EMIT galleryItemsChanged();
        });
    }
    Q_EMIT settingsChanged();
    Q_EMIT galleryItemsChanged();
    Q_EMIT previewLookChanged();
    Q_EMIT currentFontIndexChanged();
}

CustomFontStore* EditorController::fontStore() const
{
    // A tab made by QML takes the registry the application provided on its engine.
    if (!m_fontStore) {
        if (CustomFontStore* provided = QmlInstances::find<CustomFontStore>(qmlEngine(this)))
            const_cast<EditorController*>(this)->adoptFontStore(provided);
    }
    return m_fontStore;
}

void EditorController::setFontStore(CustomFontStore* store)
{
    if (m_fontStore == store)
        return;
    adoptFontStore(store);
    Q_EMIT fontStoreChanged();
    Q_EMIT fontEntriesChanged();
}

void EditorController::adoptFontStore(CustomFontStore* store)
{
    if (m_fontStore)
        disconnect(m_fontStore, nullptr, this, nullptr);
    m_fontStore = store;
    m_importer.reset();
    if (m_fontStore)
        connect(m_fontStore, &CustomFontStore::fontsChanged, this, &EditorController::fontEntriesChanged);
}

void EditorController::setWebFontHosts(const WebFontHosts& hosts)
{
    m_hosts = hosts;
    m_importer.reset();
}

void EditorController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_look->setCapsText(active);
    Q_EMIT activeChanged();
}

void EditorController::setPreviewPaused(bool paused)
{
    if (m_previewPaused == paused)
        return;
    m_previewPaused = paused;
    Q_EMIT previewPausedChanged();
}

SignLook EditorController::previewLook() const
{
    SignLook look = m_settings ? m_settings->look() : SignLook::defaultLook();
    if (m_previewPaused)
        look.scroll = false;
    return look;
}

void EditorController::setFontURL(const QString& url)
{
    if (m_fontURL == url)
        return;
    m_fontURL = url;
    Q_EMIT fontURLChanged();
}

bool EditorController::canImportFont() const
{
    return !m_isImportingFont && !m_fontURL.trimmed().isEmpty();
}

void EditorController::setIsImportingFont(bool importing)
{
    if (m_isImportingFont == importing)
        return;
    m_isImportingFont = importing;
    Q_EMIT isImportingFontChanged();
}

void EditorController::setIsImportingText(bool importing)
{
    if (m_isImportingText == importing)
        return;
    m_isImportingText = importing;
    Q_EMIT isImportingTextChanged();
}

void EditorController::setIsPublishing(bool publishing)
{
    if (m_isPublishing == publishing)
        return;
    m_isPublishing = publishing;
    Q_EMIT isPublishingChanged();
}

const QList<GalleryItem>& EditorController::galleryItems() const
{
    static const QList<GalleryItem> none;
    return m_settings ? m_settings->galleryItems() : none;
}

QVariantList EditorController::fontEntries() const
{
    QVariantList entries;
    for (const auto& entry : EditorRules::fontEntries(importedFonts()))
        entries.append(QVariantMap { { QStringLiteral("label"), entry.label }, { QStringLiteral("tag"), entry.tag } });
    return entries;
}

int EditorController::currentFontIndex() const
{
    if (!m_settings)
        return -1;
    const QString tag = EditorRules::fontTag(m_settings->look());
    const auto entries = EditorRules::fontEntries(importedFonts());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].tag == tag)
            return int(i);
    }
    return -1;
}

QString EditorController::fontURLPlaceholder() const
{
    return WebFontHosts::displayName(webFontHosts().cssHost) + QStringLiteral("/css2?family=\u2026");
}

// Text the tab writes is capped before it is stored (LookMembers::setText); this catches text that arrives
// from elsewhere (a link, an opened file) while the tab is on screen.
void EditorController::onLookChanged()
{
    Q_EMIT previewLookChanged();
    const QString& text = m_settings->look().text;
    if (text == m_lastText)
        return;
    m_lastText = text;
    if (!m_active)
        return;
    if (const std::optional<QString> cut = TextCap::capped(text)) {
        m_lastText = *cut;
        changeLook([&](SignLook& look) { look.text = *cut; });
        m_settings->setStatusMessage(TextCap::cappedMessage());
    }
}

void EditorController::changeLook(const std::function<void(SignLook&)>& change)
{
    if (!m_settings)
        return;
    SignLook look = m_settings->look();
    change(look);
    m_settings->setLook(look);
}

void EditorController::clearText()
{
    changeLook([](SignLook& look) { look.text.clear(); });
}

QVariantList EditorController::liveTokens() const
{
    QVariantList list;
    const int nextYear = QDate::currentDate().year() + 1;
    for (const LiveText::Offer& offer : LiveText::offers) {
        QString token = QString::fromUtf8(offer.token);
        if (token.contains(QLatin1String("%1")))
            token = token.arg(nextYear);
        list.append(QVariantMap {
            { QStringLiteral("token"), token }, { QStringLiteral("label"), QString::fromUtf8(offer.label) } });
    }
    return list;
}

int EditorController::insertLiveToken(const QString& token, int cursor)
{
    if (!m_settings)
        return cursor;
    const QString text = m_settings->look().text;
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    const QString changed = text.left(at) + token + text.mid(at);
    // Half a token would show as typed: one that does not fit is not put in at all.
    if (TextCap::capped(changed)) {
        m_settings->setStatusMessage(TextCap::cappedMessage());
        return int(at);
    }
    m_lastText = changed;
    changeLook([&](SignLook& look) { look.text = changed; });
    return int(at + token.size());
}

QString EditorController::legibilityHint(const SignLook& look) const
{
    return EditorRules::legibilityHint(look);
}

void EditorController::openPlayCover()
{
    if (!m_settings)
        return;
    m_settings->setIsProjecting(m_settings->isProjecting());
    m_settings->setIsShowingSign(true);
    m_settings->bringSignToFront();
}

void EditorController::play()
{
    if (!m_settings)
        return;
    m_settings->setIsProjecting(false);
    m_settings->setIsShowingSign(true);
    // A sign already playing, behind the editor, comes back in front.
    m_settings->bringSignToFront();
}

void EditorController::projectToDisplay()
{
    if (!m_settings)
        return;
    m_settings->setIsProjecting(true);
    m_settings->setIsShowingSign(true);
    m_settings->bringSignToFront();
}

void EditorController::toggleBold()
{
    changeLook([](SignLook& look) { look.bold = !look.bold; });
}

void EditorController::cycleDirection()
{
    changeLook([](SignLook& look) { look.direction = EditorRules::nextDirection(look.direction); });
}

void EditorController::toggleFlip()
{
    changeLook([](SignLook& look) { look.flipVertical = !look.flipVertical; });
}

void EditorController::toggleMirror()
{
    changeLook([](SignLook& look) { look.mirror = !look.mirror; });
}

void EditorController::save()
{
    if (m_settings)
        m_settings->saveCurrentLook();
}

void EditorController::chooseTextColor(const SignColor& color)
{
    changeLook([&](SignLook& look) {
        look.textColor = color;
        look.textPalette = TextPalette::solid;
    });
}

void EditorController::chooseBackgroundColor(const SignColor& color)
{
    changeLook([&](SignLook& look) {
        look.backgroundColor = color;
        look.backgroundBrightness = 1.0;
    });
}

void EditorController::chooseFont(const QString& tag)
{
    if (!m_settings)
        return;
    if (const auto look = EditorRules::choosingFont(m_settings->look(), tag))
        m_settings->setLook(*look);
}

void EditorController::removeCustomFont()
{
    if (!m_settings || !m_settings->look().customFontID)
        return;
    if (CustomFontStore* store = fontStore())
        store->removeFont(*m_settings->look().customFontID);
    changeLook([](SignLook& look) { look.customFontID.reset(); });
}

std::shared_ptr<WebFontImporter> EditorController::importer()
{
    if (!m_importer && fontStore())
        m_importer = std::make_shared<WebFontImporter>(*fontStore(), webFontHosts());
    return m_importer;
}

QList<ImportedWebFont> EditorController::importedFonts() const
{
    const CustomFontStore* store = fontStore();
    return store ? store->fonts() : QList<ImportedWebFont>();
}

WebFontHosts EditorController::webFontHosts() const
{
    if (m_hosts)
        return *m_hosts;
    const WebFontHosts* provided = QmlInstances::find<WebFontHosts>(qmlEngine(this));
    return provided ? *provided : WebFontHosts();
}

QCoro::Task<> EditorController::importFont()
{
    const QString link = m_fontURL.trimmed();
    if (link.isEmpty() || m_isImportingFont || !importer())
        co_return;
    setIsImportingFont(true);
    // The importer and the settings store outlive this task even when the tab goes while it runs.
    const std::shared_ptr<WebFontImporter> importer = this->importer();
    const QPointer<SignSettings> settings = m_settings;
    const QPointer<EditorController> self(this);
    const CustomFontResult<ImportedWebFont> result = co_await importer->importFont(link);
    if (result) {
        if (settings) {
            SignLook look = settings->look();
            look.customFontID = result->id;
            settings->setLook(look);
            settings->setStatusMessage(QStringLiteral("Imported font \u201C%1\u201D.").arg(result->displayName));
        }
        if (self)
            self->setFontURL(QString());
    } else if (settings) {
        settings->setStatusMessage(result.error().message(importer->hosts()));
    }
    if (self)
        self->setIsImportingFont(false);
}

QCoro::QmlTask EditorController::startImportFont()
{
    return importFont();
}

QCoro::Task<> EditorController::publish()
{
    if (!m_settings || m_isPublishing)
        co_return;
    setIsPublishing(true);
    const QPointer<SignSettings> settings = m_settings;
    const QPointer<EditorController> self(this);
    co_await settings->publishCurrentLook();
    const quint64 changesBefore = self ? m_galleryChanges : 0;
    if (settings)
        co_await settings->fetchGallery();
    if (!self)
        co_return;
    // Every publish announces its read of the gallery, also when the list came back as it was.
    if (m_galleryChanges == changesBefore)
        Q_EMIT galleryItemsChanged();
    setIsPublishing(false);
}

QCoro::QmlTask EditorController::startPublish()
{
    return publish();
}

void EditorController::requestTextImport()
{
    setIsImportingText(true);
}

void EditorController::importTextFile(const QUrl& file)
{
    setIsImportingText(false);
    if (m_settings)
        TextFileImport::importFile(*m_settings, file.toLocalFile());
}

void EditorController::textPickerFailed(const QString& description)
{
    setIsImportingText(false);
    if (m_settings)
        TextFileImport::pickerFailed(*m_settings, description);
}

bool EditorController::pickOverlayImage(const QUrl& file)
{
    if (!m_settings || !file.isLocalFile())
        return false;
    const auto bytes = PictureFile::read(file.toLocalFile());
    if (bytes)
        m_settings->setOverlayImageData(bytes);
    return bool(bytes);
}

bool EditorController::pickBackgroundImage(const QUrl& file)
{
    if (!m_settings || !file.isLocalFile())
        return false;
    const auto bytes = PictureFile::read(file.toLocalFile());
    if (bytes)
        m_settings->setBackgroundImageData(bytes);
    return bool(bytes);
}

bool EditorController::dropOverlayImage(const QList<QUrl>& files)
{
    for (const QUrl& file : files) {
        if (pickOverlayImage(file))
            return true;
    }
    return false;
}

void EditorController::clearOverlayImage()
{
    if (m_settings)
        m_settings->setOverlayImageData(std::nullopt);
}

void EditorController::clearBackgroundImage()
{
    if (m_settings)
        m_settings->setBackgroundImageData(std::nullopt);
}

void EditorController::copyShareText()
{
    if (m_settings)
        QGuiApplication::clipboard()->setText(m_settings->look().text);
}

bool EditorController::copySharePicture(QObject* canvas)
{
    const auto* signCanvas = qobject_cast<const SignCanvas*>(canvas);
    if (!signCanvas)
        return false;
    QImage frame = signCanvas->composeFrame(ReferenceTime::now(), 2.0);
    if (frame.isNull())
        return false;
    // The clipboard's image keeps its pixels, not the device pixel ratio: a plain picture at twice the points.
    frame.setDevicePixelRatio(1.0);
    QGuiApplication::clipboard()->setImage(frame.convertToFormat(QImage::Format_RGB32));
    return true;
}

QUrl EditorController::shareMailUrl() const
{
    // Every character but the unreserved ones percent-encoded: spaces as %20 (a "+" stays a plus in a mailto:
    // body), and "&", "=" and "#" of the text cannot end the body.
    const QByteArray body = QUrl::toPercentEncoding(m_settings ? m_settings->look().text : QString());
    return QUrl(QStringLiteral("mailto:?body=") + QString::fromLatin1(body), QUrl::StrictMode);
}

bool EditorController::sendShareMail()
{
    return QDesktopServices::openUrl(shareMailUrl());
}

namespace {
const QStringList dialogKinds { QStringLiteral("text"), QStringLiteral("picture"), QStringLiteral("export") };
QString dialogFolderKey(const QString& kind)
{
    return QStringLiteral("tavio.dialogFolder.") + kind;
}
} // namespace

QUrl EditorController::dialogFolder(const QString& kind) const
{
    if (m_settings && dialogKinds.contains(kind)) {
        if (const std::optional<QByteArray> stored = m_settings->store().bytes(dialogFolderKey(kind))) {
            const QString folder = QString::fromUtf8(*stored);
            if (QFileInfo(folder).isDir())
                return QUrl::fromLocalFile(folder);
        }
    }
    const auto standard
        = kind == QLatin1String("picture") ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation;
    for (const QString& folder : QStandardPaths::standardLocations(standard)) {
        if (QFileInfo(folder).isDir())
            return QUrl::fromLocalFile(folder);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

void EditorController::rememberDialogFolder(const QString& kind, const QUrl& file)
{
    if (!m_settings || !dialogKinds.contains(kind) || !file.isLocalFile())
        return;
    const QFileInfo info(file.toLocalFile());
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    m_settings->store().setBytes(dialogFolderKey(kind), folder.toUtf8());
}
