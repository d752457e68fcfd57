/*
 * Lets paired phones change the sign from a web page, over HTTP requests and over sockets. A phone
 * trades the pairing code for a token in pair(); after that handleRequest() and handleMessage()
 * look the device up by its token and hand the command to apply(), which alone writes to the
 * settings. The document's signals then lead to broadcastState(), so a change made in the app and
 * one made by a phone travel the same way back. m_socketDevice maps each socket that has proved a
 * token to its device: it decides who gets states and frames, and updateFrameTimer() must follow
 * its changes.
 */
#include "remotecontrol.h"

#include "editorrules.h"
#include "keyvaluestore.h"
#include "ledrenderer.h"
#include "lookjson.h"
#include "notices.h"
#include "referencetime.h"
#include "signdocument.h"
#include "signsettings.h"
#include "templatecatalog.h"
#include "textcap.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QNetworkInterface>
#include <QUuid>

#include <qrencode.h>

#include <cmath>

using nlohmann::json;

namespace {

// The name of the last device to give an accepted command is kept this long, counted from its
// latest command.
constexpr int lastChangeShownMs = 30'000;
// A socket that has not proved a token by then is closed, so strangers cannot hold the connections open.
constexpr int helloDeadlineMs = 10'000;

// The value must already be known to be a string: get_ref throws on any other type. Callers check
// is_string() first.
QString fromJsonString(const json& value)
{
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// Pairs the raw name that travels in commands with the label a person reads. option() turns the
// same raw names back into values.
template <typename E> json optionList()
{
    json list = json::array();
    for (E value : allCases<E>())
        list.push_back({ { "value", std::string(rawString(value)) }, { "label", toStd(EditorRules::label(value)) } });
    return list;
}

// Gives nothing for a value that is not a string, so callers can refuse it in the same way as an
// unknown name.
template <typename E> std::optional<E> option(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return fromRawString<E>(value.get_ref<const std::string&>());
}

json colorJson(const SignColor& color)
{
    return { { "red", color.red }, { "green", color.green }, { "blue", color.blue }, { "opacity", color.opacity } };
}

RemoteReply jsonReply(int status, const json& body)
{
    return { status, "application/json", QByteArray::fromStdString(body.dump()) };
}

RemoteReply errorReply(int status, const char* message)
{
    return jsonReply(status, { { "error", message } });
}

// An absent header or another scheme gives an empty token, which deviceFor() turns down. The
// prefix must match exactly, including its case.
QString bearer(const QByteArray& authorization)
{
    static const QByteArray prefix = "Bearer ";
    if (!authorization.startsWith(prefix))
        return {};
    return QString::fromLatin1(authorization.mid(prefix.size()).trimmed());
}

// Accepts the private IPv4 ranges and IPv6 unique local addresses; loopback and link-local ones
// fail. The middle IPv4 test compares the top 12 bits, 172 followed by a high half-byte of 1. A
// second byte of 20 is 0001 0100 and passes, while 32 is 0010 0000 and fails. For IPv6 the mask
// drops the lowest bit of the first byte, so both fc and fd pass.
bool isLocalNetwork(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        return (v4 >> 24) == 10 || (v4 >> 20) == (172u << 4 | 1u) || (v4 >> 16) == (192u << 8 | 168u);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return (address.toIPv6Address()[0] & 0xfe) == 0xfc;
    return false;
}

} // namespace

RemoteControl::RemoteControl(KeyValueStore& store, SignSettings& settings, RemoteConfig config, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_config(std::move(config))
    , m_pairing(m_config.clock ? m_config.clock : RemotePairing::Clock([] { return ReferenceTime::now(); }))
{
    loadDevices();
    m_server.httpHandler = [this](const RemoteRequest& request) { return handleRequest(request); };
    m_server.messageHandler = [this](quint64 socket, const QByteArray& message) { handleMessage(socket, message); };
    // A socket enters m_socketDevice only with a valid token, so absence from the map at the
    // deadline means that it never proved one. The timer is bound to this object and does not fire
    // after its destruction.
    connect(&m_server, &RemoteServer::socketOpened, this, [this](quint64 socket) {
        QTimer::singleShot(helloDeadlineMs, this, [this, socket] {
            if (!m_socketDevice.contains(socket))
                m_server.close(socket);
        });
    });
    connect(&m_server, &RemoteServer::socketClosed, this, [this](quint64 socket) {
        m_socketDevice.remove(socket);
        updateFrameTimer();
    });
    m_frameTimer.setInterval(1000 / framesPerSecond);
    connect(&m_frameTimer, &QTimer::timeout, this, &RemoteControl::sendFrame);
    m_lastChangeTimer.setSingleShot(true);
    m_lastChangeTimer.setInterval(lastChangeShownMs);
    connect(&m_lastChangeTimer, &QTimer::timeout, this, [this] {
        m_lastChangeFrom.clear();
        Q_EMIT lastChangeFromChanged();
    });
    // Expiry changes no member here. The signal only makes views ask again whether pairing is
    // open.
    m_pairingExpiry.setSingleShot(true);
    connect(&m_pairingExpiry, &QTimer::timeout, this, &RemoteControl::pairingChanged);
    // Every change of the sign, from the app's own screens or a phone, reaches every phone.
    connect(&m_settings.document(), &SignDocument::lookChanged, this, &RemoteControl::broadcastState);
    connect(&m_settings, &SignSettings::isShowingSignChanged, this, &RemoteControl::broadcastState);
}

RemoteControl::~RemoteControl()
{
    // Stopped while the members still exist, because the server's handlers and signals reach into
    // them.
    m_server.stop();
}

void RemoteControl::setEnabled(bool enabled)
{
    // Asking for the present state does nothing, with one exception: turning off after a failed
    // start goes on, so that the error is cleared. Turning on after a failure tries again.
    if (enabled == this->enabled() && (enabled || m_error.isEmpty()))
        return;
    m_error.clear();
    if (!enabled) {
        m_server.stop();
        // The map is emptied before updateFrameTimer(), which stops the frames only when it finds
        // no socket left.
        m_socketDevice.clear();
        m_pairing.close();
        updateFrameTimer();
    } else {
        // Configured addresses replace the search for local ones entirely.
        QList<QHostAddress> addresses = m_config.addresses.isEmpty() ? localNetworkAddresses() : m_config.addresses;
        if (addresses.isEmpty()) {
            m_error = tr("No local network to listen on.");
        } else if (!m_server.start(addresses, m_config.port)) {
            m_error = m_server.error();
        } else {
            // The server listens on the whole list, but the link names just the first address. An
            // IPv6 address needs brackets, or its colons would run into the one before the port.
            // m_host must be set before startPairing(), whose signal lets views read the pairing
            // link.
            const QHostAddress& first = addresses.constFirst();
            const QString host
                = first.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + first.toString() + u']' : first.toString();
            m_host = host + u':' + QString::number(m_server.port());
            startPairing();
        }
    }
    Q_EMIT enabledChanged();
    Q_EMIT pairingChanged();
}

QString RemoteControl::pageUrl() const
{
    return enabled() ? QStringLiteral("http://") + m_host + u'/' : QString();
}

QString RemoteControl::pairingUrl() const
{
    // In the fragment, which the browser never sends: the code stays out of every log and Referer.
    return pairing() ? pageUrl() + QStringLiteral("#pair=") + m_pairing.code() : QString();
}

QString RemoteControl::securityNote() const
{
    return tr("The page is served over plain HTTP: anyone who can read your local network can see a paired "
              "device's token and use it to change the sign. It can change only the sign. Turn Remote Control off "
              "when you do not need it.");
}

void RemoteControl::startPairing()
{
    if (!enabled())
        return;
    m_pairing.open();
    // Fires 100 ms after the lifetime ends, so views that ask again find the code already lapsed
    // instead of just about to. Starting a pairing again restarts this timer, so the earlier
    // expiry is not announced.
    m_pairingExpiry.start(int(RemotePairing::lifetimeSeconds * 1000) + 100);
    Q_EMIT pairingChanged();
}

// Draws one pixel per module, so the view has to enlarge it. Gives a null image when no pairing is
// open or the encoder fails.
QImage RemoteControl::qrCode() const
{
    const QString url = pairingUrl();
    if (url.isEmpty())
        return {};
    // Version 0 lets the library pick the smallest code that fits. The 8-bit mode keeps the
    // lower-case letters of the link.
    QRcode* code = QRcode_encodeString8bit(url.toUtf8().constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    // The light border of four modules that the QR standard asks for. A code 29 modules wide
    // becomes an image of 29 + 2 * 4 = 37 pixels.
    constexpr int margin = 4;
    const int size = code->width + 2 * margin;
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    // The data holds one byte per module, row by row. Only the lowest bit says dark or light; the
    // others carry the encoder's own marks, so the byte cannot be compared as a whole.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + margin, y + margin, qRgb(0, 0, 0));
    QRcode_free(code);
    return image;
}

QList<QHostAddress> RemoteControl::localNetworkAddresses()
{
    QList<QHostAddress> found;
    // A scope id means something only on this machine, so an address that needs one is of no use
    // in a link opened on a phone.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (isLocalNetwork(address) && address.scopeId().isEmpty())
            found.append(address);
    return found;
}

// Hands out the id and name only; the token hash stays in this class.
QVariantList RemoteControl::devices() const
{
    QVariantList list;
    for (const Device& device : m_devices)
        list.append(QVariantMap { { QStringLiteral("id"), device.id }, { QStringLiteral("name"), device.name } });
    return list;
}

void RemoteControl::removeDevice(const QString& id)
{
    const auto before = m_devices.size();
    m_devices.removeIf([&](const Device& device) { return device.id == id; });
    if (m_devices.size() == before)
        return;
    storeDevices();
    // One device may hold several sockets, so the search does not stop at the first match. Closing
    // them ends connections that were bound while the token was still valid. erase() returns the
    // next entry, so the iterator moves on only in the other branch.
    for (auto it = m_socketDevice.begin(); it != m_socketDevice.end();) {
        if (it.value() == id) {
            m_server.close(it.key());
            it = m_socketDevice.erase(it);
        } else {
            ++it;
        }
    }
    updateFrameTimer();
    Q_EMIT devicesChanged();
}

// Finds the device by the hash of its token, since the token itself is not kept. The pointer leads
// into m_devices and holds only until that list changes. Null means that the token is empty or
// unknown.
const RemoteControl::Device* RemoteControl::deviceFor(const QString& token) const
{
    if (token.isEmpty())
        return nullptr;
    const QByteArray hash = RemoteSecrets::tokenHash(token);
    for (const Device& device : m_devices)
        if (RemoteSecrets::constantTimeEquals(device.tokenHash, hash))
            return &device;
    return nullptr;
}

// The three page files need no token, because a browser must load the page before it can pair.
// Reading the state and sending a command do, and a command's token is checked before its body is
// parsed. A path that matches nothing, or a page file that cannot be opened, ends in 404.
RemoteReply RemoteControl::handleRequest(const RemoteRequest& request)
{
    if (request.method == "GET") {
        static const QHash<QByteArray, std::pair<QString, QByteArray>> files {
            { "/", { QStringLiteral(":/remote/page/index.html"), "text/html; charset=utf-8" } },
            { "/remote.js", { QStringLiteral(":/remote/page/remote.js"), "text/javascript; charset=utf-8" } },
            { "/remote.css", { QStringLiteral(":/remote/page/remote.css"), "text/css; charset=utf-8" } },
        };
        const auto file = files.constFind(request.path);
        if (file != files.constEnd()) {
            QFile resource(file->first);
            if (resource.open(QIODevice::ReadOnly))
                return { 200, file->second, resource.readAll() };
        }
        if (request.path == "/api/state") {
            if (!deviceFor(bearer(request.authorization)))
                return errorReply(401, "unauthorized");
            json body = state();
            body["catalogue"] = catalogue();
            return jsonReply(200, body);
        }
        return errorReply(404, "not found");
    }
    if (request.method == "POST" && request.path == "/api/pair")
        return pair(request.body);
    if (request.method == "POST" && request.path == "/api/command") {
        const Device* device = deviceFor(bearer(request.authorization));
        if (!device)
            return errorReply(401, "unauthorized");
        // With exceptions turned off, broken JSON gives a discarded value, which is not an object,
        // so one check covers both bad syntax and a wrong type.
        const json command = json::parse(request.body.toStdString(), nullptr, false);
        if (!command.is_object())
            return errorReply(400, "not a JSON object");
        QString notice;
        if (const auto refused = apply(*device, command, notice))
            return jsonReply(400, { { "error", toStd(*refused) } });
        // Read after apply(), so the reply already holds the changed sign. The catalogue is left
        // out here; the page gets it from /api/state or from the socket's first answer.
        json body = state();
        if (!notice.isEmpty())
            body["notice"] = toStd(notice);
        return jsonReply(200, body);
    }
    return errorReply(404, "not found");
}

// Trades a correct code for a new token and records the device. The name is optional, but a
// missing or non-string code is refused before it reaches m_pairing and so does not count as an
// attempt.
RemoteReply RemoteControl::pair(const QByteArray& body)
{
    const json request = json::parse(body.toStdString(), nullptr, false);
    // The order matters: request is const, and reading a missing key of a const object with [] is
    // undefined, so contains() has to come first.
    if (!request.is_object() || !request.contains("code") || !request["code"].is_string())
        return errorReply(400, "a code is needed");
    // An attempt can itself close the pairing, so the state is compared before and after to tell
    // the views.
    const bool wasOpen = m_pairing.isOpen();
    const RemotePairing::Result result = m_pairing.attempt(fromJsonString(request["code"]));
    if (wasOpen != m_pairing.isOpen())
        Q_EMIT pairingChanged();
    switch (result) {
    case RemotePairing::Result::rateLimited:
        return errorReply(429, "too many attempts, wait a minute");
    case RemotePairing::Result::closed:
        return errorReply(401, "pairing is not open: start it again in the app");
    case RemotePairing::Result::wrongCode:
        return errorReply(401, "wrong code");
    case RemotePairing::Result::paired:
        break;
    }
    // Runs of white space become single spaces and the ends are trimmed, so a name made only of
    // blanks counts as empty and falls back to the default.
    QString name = request.contains("name") && request["name"].is_string()
        ? fromJsonString(request["name"]).simplified()
        : QString();
    name = TextCap::firstCharacters(name, maxDeviceNameLength);
    if (name.isEmpty())
        name = tr("Phone");
    // The token leaves in this reply and only its hash is stored, so it cannot be handed out a
    // second time; a phone that loses it has to pair again.
    const QString token = RemoteSecrets::randomToken(32);
    Device device { QUuid::createUuid().toString(QUuid::WithoutBraces), name, RemoteSecrets::tokenHash(token),
        ReferenceTime::now() };
    m_devices.append(device);
    storeDevices();
    Q_EMIT devicesChanged();
    return jsonReply(200,
        { { "token", toStd(token) }, { "device", { { "id", toStd(device.id) }, { "name", toStd(device.name) } } } });
}

// Each message carries its token, including those on a socket already bound. The first valid one
// binds the socket and is answered with state, catalogue and device name. If it was no hello, it
// is then carried out as a command too. An accepted command gets no reply of its own: a resulting
// change arrives through broadcastState().
void RemoteControl::handleMessage(quint64 socket, const QByteArray& message)
{
    const json command = json::parse(message.toStdString(), nullptr, false);
    const Device* device = command.is_object() && command.contains("token") && command["token"].is_string()
        ? deviceFor(fromJsonString(command["token"]))
        : nullptr;
    const auto bound = m_socketDevice.constFind(socket);
    // A socket speaks for one device: a message without its token, or with another's, ends it.
    if (!device || (bound != m_socketDevice.constEnd() && *bound != device->id)) {
        m_server.send(
            socket, QByteArray::fromStdString(json { { "type", "error" }, { "error", "unauthorized" } }.dump()));
        m_server.close(socket);
        m_socketDevice.remove(socket);
        updateFrameTimer();
        return;
    }
    // Worked out before the insert, which may invalidate the iterator.
    const bool isNew = bound == m_socketDevice.constEnd();
    // Bound before the command is applied, so the broadcast it causes reaches this socket as well.
    m_socketDevice.insert(socket, device->id);
    const std::string type
        = command.contains("type") && command["type"].is_string() ? command["type"].get<std::string>() : std::string();
    if (type == "hello" || isNew) {
        json hello = state();
        hello["catalogue"] = catalogue();
        hello["device"] = toStd(device->name);
        m_server.send(socket, QByteArray::fromStdString(hello.dump()));
        updateFrameTimer();
        if (type == "hello")
            return;
    }
    QString notice;
    if (const auto refused = apply(*device, command, notice)) {
        m_server.send(
            socket, QByteArray::fromStdString(json { { "type", "error" }, { "error", toStd(*refused) } }.dump()));
        return;
    }
    if (!notice.isEmpty())
        m_server.send(
            socket, QByteArray::fromStdString(json { { "type", "notice" }, { "message", toStd(notice) } }.dump()));
}

// Works in two stages. The command is first checked in full against local copies, and only then
// are the settings touched, so a refusal leaves the sign as it was: a change with a good text and
// a speed of "fast" alters neither. Returns the reason for a refusal, or nothing on success. The
// notice may be filled even when the command is refused, so callers read it only on success.
std::optional<QString> RemoteControl::apply(const Device& device, const json& command, QString& notice)
{
    const std::string type
        = command.contains("type") && command["type"].is_string() ? command["type"].get<std::string>() : std::string();
    SignLook look = m_settings.document().look();
    // Empty means that the command does not touch showing, which differs from false, the value for
    // stop.
    std::optional<bool> showing;
    std::optional<SignTemplate> pickedTemplate;
    std::optional<SavedCreation> pickedSaved;
    if (type == "change") {
        if (!command.contains("look") || !command["look"].is_object())
            return tr("A change needs a look.");
        for (const auto& [key, value] : command["look"].items()) {
            if (key == "text") {
                if (!value.is_string())
                    return tr("The text must be a string.");
                // A text that is too long is cut and accepted with a notice, not refused.
                const QString text = fromJsonString(value);
                const std::optional<QString> cut = TextCap::capped(text);
                look.text = cut.value_or(text);
                if (cut)
                    notice = TextCap::cappedMessage();
            } else if (key == "speed") {
                // Checked before the clamp, which would let a NaN through. Finite speeds outside
                // the range are moved to the nearest limit.
                if (!value.is_number() || !std::isfinite(value.get<double>()))
                    return tr("The speed must be a number.");
                look.speed = std::clamp(value.get<double>(), EditorRules::speedMinimum, EditorRules::speedMaximum);
            } else if (key == "direction") {
                const auto direction = option<ScrollDirection>(value);
                if (!direction)
                    return tr("Not a direction.");
                look.direction = *direction;
            } else if (key == "mode") {
                const auto mode = option<RenderMode>(value);
                if (!mode)
                    return tr("Not a mode.");
                look.mode = *mode;
            } else if (key == "textPalette") {
                const auto palette = option<TextPalette>(value);
                if (!palette)
                    return tr("Not a palette.");
                look.textPalette = *palette;
            } else if (key == "textColor") {
                // A value that is not an object is turned into a decode error, so it is refused
                // along with colours that fail to decode.
                const Decoded<SignColor> color = value.is_object()
                    ? LookJson::decodeColor(value, QStringLiteral("textColor"))
                    : Decoded<SignColor>(DecodeError {});
                if (!color)
                    return tr("Not a colour.");
                // Out-of-range channels are corrected, not refused: a red of 1.4 becomes 1.0 and
                // one of -0.2 becomes 0.0.
                SignColor decoded = *color;
                decoded.red = std::clamp(decoded.red, 0.0, 1.0);
                decoded.green = std::clamp(decoded.green, 0.0, 1.0);
                decoded.blue = std::clamp(decoded.blue, 0.0, 1.0);
                decoded.opacity = std::clamp(decoded.opacity, 0.0, 1.0);
                look.textColor = decoded;
            } else {
                // The keys above are the whole list a phone may change. state() also sends scroll
                // inside the look, but a change that echoes it back is refused here; pause and
                // resume are the way to set it.
                return tr("Cannot change %1 remotely.").arg(QString::fromStdString(key));
            }
        }
    } else if (type == "play" || type == "stop") {
        showing = type == "play";
    } else if (type == "pause" || type == "resume") {
        look.scroll = type == "resume";
    } else if (type == "template") {
        const QString id
            = command.contains("id") && command["id"].is_string() ? fromJsonString(command["id"]) : QString();
        for (const SignTemplate& candidate : TemplateCatalog::all())
            if (candidate.id == id)
                pickedTemplate = candidate;
        if (!pickedTemplate)
            return tr("No such template.");
    } else if (type == "saved") {
        const QString id
            = command.contains("id") && command["id"].is_string() ? fromJsonString(command["id"]) : QString();
        // The match is kept as a copy, so it does not depend on the saved list while it is being
        // opened.
        for (const SavedCreation& candidate : m_settings.document().saved())
            if (candidate.idText() == id)
                pickedSaved = candidate;
        if (!pickedSaved)
            return tr("No such saved sign.");
    } else {
        return tr("Unknown command.");
    }

    // At most one of these runs. Commands such as play leave the look equal to the current one, so
    // setLook() is skipped for them.
    if (pickedTemplate)
        m_settings.applyTemplate(*pickedTemplate);
    else if (pickedSaved)
        m_settings.openCreation(*pickedSaved);
    else if (!(look == m_settings.document().look()))
        m_settings.document().setLook(look);
    // The person at the app sees the cut too, not only the phone that sent the text.
    if (notice == TextCap::cappedMessage())
        m_settings.notices().setStatusMessage(notice);
    if (showing)
        m_settings.setIsShowingSign(*showing);
    if (m_lastChangeFrom != device.name) {
        m_lastChangeFrom = device.name;
        Q_EMIT lastChangeFromChanged();
    }
    // Restarted even when the name is unchanged, so the time counts from the latest command.
    m_lastChangeTimer.start();
    return std::nullopt;
}

// Built from the live document at each call, so it must follow the change it is meant to report.
// The same object serves as HTTP reply and as socket message, which is why it carries a type.
json RemoteControl::state() const
{
    const SignLook& look = m_settings.document().look();
    return {
        { "type", "state" },
        { "look",
            { { "text", toStd(look.text) }, { "speed", look.speed },
                { "direction", std::string(rawString(look.direction)) }, { "mode", std::string(rawString(look.mode)) },
                { "textColor", colorJson(look.textColor) }, { "textPalette", std::string(rawString(look.textPalette)) },
                { "scroll", look.scroll } } },
        { "isShowingSign", m_settings.isShowingSign() },
    };
}

// What the page needs to build its controls, with the same speed limits that apply() enforces. It
// goes out with /api/state and with a socket's greeting, not with broadcasts, so a phone learns of
// a newly saved sign at its next greeting or request.
json RemoteControl::catalogue() const
{
    json colors = json::array();
    for (const SignColor& color : EditorRules::textColorPresets())
        colors.push_back(colorJson(color));
    json templates = json::array();
    for (const SignTemplate& entry : TemplateCatalog::all())
        templates.push_back(
            { { "id", toStd(entry.id) }, { "title", toStd(entry.title) }, { "category", toStd(entry.category) } });
    json saved = json::array();
    // An untitled creation is listed by its text, so that it can still be told apart.
    for (const SavedCreation& entry : m_settings.document().saved())
        saved.push_back({ { "id", toStd(entry.idText()) },
            { "title", toStd(entry.title.isEmpty() ? entry.look.text : entry.title) } });
    return {
        { "maxCharacters", TextCap::maxCharacters },
        { "cappedMessage", toStd(TextCap::cappedMessage()) },
        { "speedMinimum", EditorRules::speedMinimum },
        { "speedMaximum", EditorRules::speedMaximum },
        { "directions", optionList<ScrollDirection>() },
        { "modes", optionList<RenderMode>() },
        { "palettes", optionList<TextPalette>() },
        { "colors", colors },
        { "templates", templates },
        { "saved", saved },
    };
}

// Serialised once for all receivers. Sockets that have not proved a token are not in the map and
// get nothing.
void RemoteControl::broadcastState()
{
    if (m_socketDevice.isEmpty())
        return;
    const QByteArray message = QByteArray::fromStdString(state().dump());
    for (auto it = m_socketDevice.cbegin(); it != m_socketDevice.cend(); ++it)
        m_server.send(it.key(), message);
}

// Sends a small preview drawn from the current look and pictures, whether or not the sign is
// showing. It goes out as a binary message, which sets it apart from the JSON text messages.
void RemoteControl::sendFrame()
{
    if (m_socketDevice.isEmpty())
        return;
    LEDRenderer renderer { m_settings.document().look(), m_settings.document().overlayImageData(),
        m_settings.document().backgroundImageData() };
    const QImage frame = renderFrame(renderer, QSize(320, 120), 1, ReferenceTime::now(), 0);
    if (frame.isNull())
        return;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the frame is converted to an opaque format first.
    frame.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 70);
    for (auto it = m_socketDevice.cbegin(); it != m_socketDevice.cend(); ++it)
        m_server.sendBinary(it.key(), jpeg);
}

// Frames are rendered only while a bound socket exists. A running timer is left alone, because
// start() would begin its interval anew and delay the next frame for the others.
void RemoteControl::updateFrameTimer()
{
    if (m_socketDevice.isEmpty())
        m_frameTimer.stop();
    else if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

// Missing or unreadable data leaves the list empty, so phones then have to pair again. A broken
// entry is skipped on its own and does not cost the others; a missing pairedAt reads as 0.
void RemoteControl::loadDevices()
{
    m_devices.clear();
    const std::optional<QByteArray> bytes = m_store.bytes(QString(devicesKey));
    if (!bytes)
        return;
    const json list = json::parse(bytes->toStdString(), nullptr, false);
    if (!list.is_array())
        return;
    for (const json& entry : list) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() || !entry.contains("name")
            || !entry["name"].is_string() || !entry.contains("tokenHash") || !entry["tokenHash"].is_string())
            continue;
        Device device { fromJsonString(entry["id"]), fromJsonString(entry["name"]),
            QByteArray::fromStdString(entry["tokenHash"].get<std::string>()), entry.value("pairedAt", 0.0) };
        m_devices.append(device);
    }
}

// Writes the whole list anew, so it has to be called after each change to m_devices. The field
// names must match those that loadDevices() checks, or the entries are dropped at the next start.
void RemoteControl::storeDevices()
{
    json list = json::array();
    for (const Device& device : m_devices)
        list.push_back({ { "id", toStd(device.id) }, { "name", toStd(device.name) },
            { "tokenHash", device.tokenHash.toStdString() }, { "pairedAt", device.pairedAt } });
    m_store.setBytes(QString(devicesKey), QByteArray::fromStdString(list.dump()));
}
