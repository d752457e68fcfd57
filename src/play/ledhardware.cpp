/*
 * Holds the LED settings, stores each change and runs an LedOutput while a sign should be sent.
 * The setters edit a copy and hand it to assign, which saves it, signals the change and restarts
 * the output. follow compares whether sending is wanted with whether an output exists, and starts
 * or stops it to match. While it runs, the output calls back for a picture of the current look at
 * each frame.
 */
#include "ledhardware.h"
#include "motion.h"
#include "notices.h"
#include "signdocument.h"

#include "keyvaluestore.h"
#include "ledoutput.h"
#include "qmlinstances.h"
#include "shownsign.h"
#include "signsettings.h"

#include <QQmlEngine>

LedHardware* LedHardware::create(QQmlEngine* engine, QJSEngine*)
{
    if (LedHardware* application = QmlInstances::find<LedHardware>(engine))
        return application;
    auto* inert = new LedHardware;
    QJSEngine::setObjectOwnership(inert, QJSEngine::JavaScriptOwnership);
    return inert;
}

LedHardware::LedHardware(KeyValueStore& store, SignSettings& settings, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_settings(&settings)
{
    // Stored bytes that cannot be read as settings give the defaults, as does a store without the
    // key.
    if (const auto bytes = store.bytes(QString::fromLatin1(LedHardwareSettings::key)))
        m_value = LedHardwareSettings::fromJson(*bytes).value_or(LedHardwareSettings {});
    connect(&settings, &SignSettings::isShowingSignChanged, this, &LedHardware::follow);
    // A sign may already be showing, and then no change signal would come to start the output.
    follow();
}

LedHardware::~LedHardware()
{
    stopSending();
}

void LedHardware::assign(const LedHardwareSettings& value)
{
    // An unchanged value ends here, so it causes no write, no signal and no restart of a running
    // output.
    if (value == m_value)
        return;
    m_value = value;
    if (m_store)
        m_store->setBytes(QString::fromLatin1(LedHardwareSettings::key), m_value.toJson());
    Q_EMIT changed();
    // A new destination or layout takes effect at once while a sign plays.
    stopSending();
    // follow leaves a running output alone, so the new value reaches it only because the old
    // output was stopped just before.
    follow();
}

void LedHardware::setEnabled(bool enabled)
{
    auto v = m_value;
    v.enabled = enabled;
    assign(v);
}

void LedHardware::setUrl(const QString& url)
{
    auto v = m_value;
    v.url = url.trimmed();
    assign(v);
}

void LedHardware::setWidth(int width)
{
    auto v = m_value;
    v.layout.size.setWidth(width);
    assign(v);
}

void LedHardware::setHeight(int height)
{
    auto v = m_value;
    v.layout.size.setHeight(height);
    assign(v);
}

QString LedHardware::start() const
{
    return LedLayout::cornerName(m_value.layout.start);
}

void LedHardware::setStart(const QString& start)
{
    const auto corner = LedLayout::cornerFromName(start);
    if (!corner)
        return;
    auto v = m_value;
    v.layout.start = *corner;
    assign(v);
}

void LedHardware::setSerpentine(bool serpentine)
{
    auto v = m_value;
    v.layout.serpentine = serpentine;
    assign(v);
}

void LedHardware::setRotation(int rotation)
{
    auto v = m_value;
    v.layout.rotation = rotation;
    assign(v);
}

void LedHardware::setColorOrder(const QString& order)
{
    auto v = m_value;
    // Spaces around the text and its case do not matter: " grb " is stored as GRB.
    v.layout.colorOrder = order.trimmed().toUpper();
    assign(v);
}

void LedHardware::setGamma(double gamma)
{
    auto v = m_value;
    v.layout.gamma = gamma;
    assign(v);
}

void LedHardware::setBrightness(double brightness)
{
    auto v = m_value;
    v.layout.brightness = brightness;
    assign(v);
}

void LedHardware::follow()
{
    const bool wanted = m_settings && m_settings->isShowingSign() && m_value.enabled && !m_value.problem();
    if (wanted && !m_output)
        startSending();
    else if (!wanted && m_output)
        stopSending();
}

void LedHardware::startSending()
{
    // value() needs a URL that gives a destination; follow comes here only after problem() has
    // reported nothing.
    m_output = std::make_unique<LedOutput>(m_value.layout, LedDestination::fromUrl(m_value.url).value());
    connect(m_output.get(), &LedOutput::failed, this, [this](const QString& message) {
        stopSending();
        m_settings->notices().setStatusMessage(QStringLiteral("LED hardware: %1").arg(message));
    });
    // The callback keeps its own copy of the layout; a new one arrives through assign, which
    // restarts the output.
    const LedLayout layout = m_value.layout;
    // The look is read at every frame, so an edit on the projection panel shows on the panel at once.
    m_output->start(
        [this, layout](double t) {
            // m_shown turns null by itself when its object is destroyed, and the edited document
            // is drawn from then on.
            if (m_shown) {
                const LEDRenderer renderer { m_shown->look(), m_shown->overlayImageData(),
                    m_shown->backgroundImageData() };
                return matrixPicture(renderer, layout, t);
            }
            const LEDRenderer renderer { m_settings->document().look(), m_settings->document().overlayImageData(),
                m_settings->document().backgroundImageData() };
            return matrixPicture(renderer, layout, t);
        },
        Motion::framesPerSecond(m_shown ? m_shown->look() : m_settings->document().look()));
    Q_EMIT isSendingChanged();
}

void LedHardware::stopSending()
{
    if (!m_output)
        return;
    m_output->stop();
    m_output.reset();
    Q_EMIT isSendingChanged();
}

void LedHardware::setShown(ShownSign* shown)
{
    // A running output picks this up at its next frame without a restart; null returns it to the
    // edited document.
    m_shown = shown;
}
