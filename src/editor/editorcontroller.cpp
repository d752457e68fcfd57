/*
 * Connects the editor's controls to the sign document, the gallery and the playing sign of the
 * SignSettings it is given. Edits go through changeLook, which copies the look, changes the copy
 * and sets it back; the document's lookChanged signal then reaches onLookChanged, which refreshes
 * the preview and caps text that came from elsewhere. m_lastText marks text already dealt with, so
 * the controller's own edits are not treated as arrivals. Without settings, edits do nothing and
 * getters fall back to defaults.
 */
#include "editorcontroller.h"

#include "editorrules.h"
#include "gallerysession.h"
#include "livetext.h"
#include "notices.h"
#include "referencetime.h"
#include "signcanvas.h"
#include "signdocument.h"
#include "textcap.h"

#include <QClipboard>
#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>

EditorController::EditorController(QObject* parent)
    : QObject(parent)
    , m_look(new LookMembers(this))
{
    m_look->setCapsText(m_active);
    // previewLook depends on the pause, so a change of the pause is a change of the preview too.
    connect(this, &EditorController::previewPausedChanged, this, &EditorController::previewLookChanged);
}

EditorController::~EditorController() = default;

void EditorController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Without this the old document and gallery would go on driving a controller that now follows
    // others.
    if (m_settings) {
        disconnect(&m_settings->document(), nullptr, this, nullptr);
        disconnect(&m_settings->gallerySession(), nullptr, this, nullptr);
    }
    m_settings = settings;
    m_look->setSettings(settings);
    if (m_settings) {
        // Text already in the document counts as seen: the next change of, say, a colour does not
        // cap it.
        m_lastText = m_settings->document().look().text;
        connect(&m_settings->document(), &SignDocument::lookChanged, this, &EditorController::onLookChanged);
        connect(&m_settings->gallerySession(), &GallerySession::galleryItemsChanged, this, [this] {
            // publish compares this count to learn whether its fetch has already signalled.
            ++m_galleryChanges;
            Q_EMIT galleryItemsChanged();
        });
    }
    Q_EMIT settingsChanged();
    Q_EMIT galleryItemsChanged();
    Q_EMIT previewLookChanged();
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
    // Works on a copy, so pausing stops the scrolling in the preview and leaves the document as it
    // is.
    SignLook look = m_settings ? m_settings->document().look() : SignLook::defaultLook();
    if (m_previewPaused)
        look.scroll = false;
    return look;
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
    // The function returns a reference, so the empty list must outlive the call.
    static const QList<GalleryItem> none;
    return m_settings ? m_settings->gallerySession().galleryItems() : none;
}

// Text the tab writes is capped before it is stored (LookMembers::setText); this catches text that arrives
// from elsewhere (a link, an opened file) while the tab is on screen.
void EditorController::onLookChanged()
{
    Q_EMIT previewLookChanged();
    // The document can outlive the settings this controller follows.
    if (!m_settings)
        return;
    const QString& text = m_settings->document().look().text;
    if (text == m_lastText)
        return;
    // Noted before the check for being active. Long text that arrives while the tab is inactive is
    // therefore left whole, and a later colour change in the active tab does not cut it.
    m_lastText = text;
    if (!m_active)
        return;
    if (const std::optional<QString> cut = TextCap::capped(text)) {
        // Must come before changeLook: setting the look can lead straight back into this method,
        // which then finds the text equal to m_lastText and stops.
        m_lastText = *cut;
        changeLook([&](SignLook& look) { look.text = *cut; });
        m_settings->notices().setStatusMessage(TextCap::cappedMessage());
    }
}

// The document gets the whole look in one setLook call, so a change of two fields never shows half
// done.
void EditorController::changeLook(const std::function<void(SignLook&)>& change)
{
    if (!m_settings)
        return;
    SignLook look = m_settings->document().look();
    change(look);
    m_settings->document().setLook(look);
}

void EditorController::clearText()
{
    changeLook([](SignLook& look) { look.text.clear(); });
}

QVariantList EditorController::liveTokens() const
{
    QVariantList list;
    // Fills the %1 of offers that name a year: on any day of 2030 it becomes 2031.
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

// Returns where the cursor belongs afterwards. A token of 6 characters put in at 3 gives 9; a
// token that does not fit gives 3 again.
int EditorController::insertLiveToken(const QString& token, int cursor)
{
    if (!m_settings)
        return cursor;
    const QString text = m_settings->document().look().text;
    // A cursor outside the text is moved to its nearest end, so left and mid split the text
    // without loss.
    const qsizetype at = std::clamp<qsizetype>(cursor, 0, text.size());
    const QString changed = text.left(at) + token + text.mid(at);
    // Half a token would show as typed: one that does not fit is not put in at all.
    if (TextCap::capped(changed)) {
        m_settings->notices().setStatusMessage(TextCap::cappedMessage());
        return int(at);
    }
    // Marks the text as seen, since it has just been checked against the cap.
    m_lastText = changed;
    changeLook([&](SignLook& look) { look.text = changed; });
    return int(at + token.size());
}

QString EditorController::legibilityHint(const SignLook& look) const
{
    return EditorRules::legibilityHint(look);
}

// Keeps the present choice of projecting or not, where play turns it off and projectToDisplay
// turns it on.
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
    // Set before the sign is shown, so it does not first appear with the previous choice.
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
        m_settings->document().saveCurrentLook();
}

void EditorController::chooseTextColor(const SignColor& color)
{
    // The palette goes back to solid in the same change, so the chosen colour is not combined with
    // an earlier palette.
    changeLook([&](SignLook& look) {
        look.textColor = color;
        look.textPalette = TextPalette::solid;
    });
}

void EditorController::chooseBackgroundColor(const SignColor& color)
{
    // Brightness returns to 1.0, so a value set for the previous background does not carry over to
    // the new colour.
    changeLook([&](SignLook& look) {
        look.backgroundColor = color;
        look.backgroundBrightness = 1.0;
    });
}

// Publishes the current look, then reads the gallery again. The controller or the settings may be
// destroyed during either wait, so both are held through QPointer and checked before further use.
QCoro::Task<> EditorController::publish()
{
    // A second call during a publish ends at once; the flag is set before the first wait, which
    // leaves no gap between check and set.
    if (!m_settings || m_isPublishing)
        co_return;
    setIsPublishing(true);
    // A local pointer keeps publish and fetch on the same settings, even if setSettings switches
    // to others meanwhile.
    const QPointer<SignSettings> settings = m_settings;
    const QPointer<EditorController> self(this);
    co_await settings->gallerySession().publishCurrentLook();
    // Taken after publishing, so only signals during the fetch count. If it is 7 before and 8
    // after, the list was announced already; if it is still 7, the signal is sent below.
    const quint64 changesBefore = self ? m_galleryChanges : 0;
    if (settings)
        co_await settings->gallerySession().fetchGallery();
    // From here on members are used, which needs a living controller. Vanished settings do not end
    // the task, so the publishing flag is still cleared.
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

void EditorController::copyShareText()
{
    if (m_settings)
        QGuiApplication::clipboard()->setText(m_settings->document().look().text);
}

bool EditorController::copySharePicture(QObject* canvas)
{
    const auto* signCanvas = qobject_cast<const SignCanvas*>(canvas);
    // Anything but a SignCanvas, null included, gives false and leaves the clipboard alone.
    if (!signCanvas)
        return false;
    QImage frame = signCanvas->composeFrame(ReferenceTime::now(), 2.0);
    if (frame.isNull())
        return false;
    // The clipboard's image keeps its pixels, not the device pixel ratio: a plain picture at twice the points.
    frame.setDevicePixelRatio(1.0);
    // RGB32 has no alpha channel, so the pasted picture is opaque.
    QGuiApplication::clipboard()->setImage(frame.convertToFormat(QImage::Format_RGB32));
    return true;
}

QUrl EditorController::shareMailUrl() const
{
    // Every character but the unreserved ones percent-encoded: spaces as %20 (a "+" stays a plus in a mailto:
    // body), and "&", "=" and "#" of the text cannot end the body.
    const QByteArray body = QUrl::toPercentEncoding(m_settings ? m_settings->document().look().text : QString());
    // "A & B" arrives here as "A%20%26%20B". Strict parsing takes that text as encoded, without
    // trying to correct it. With no settings the body is empty.
    return QUrl(QStringLiteral("mailto:?body=") + QString::fromLatin1(body), QUrl::StrictMode);
}

bool EditorController::sendShareMail()
{
    // True means that the desktop took the link, not that a mail was sent.
    return QDesktopServices::openUrl(shareMailUrl());
}
