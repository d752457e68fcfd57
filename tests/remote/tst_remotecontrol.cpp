/*
 * Tests the remote control from the phone's side, with real HTTP and WebSocket traffic on
 * loopback. For each case init builds a fresh folder, Launch and RemoteControl, turned on, and
 * cleanup takes them down in reverse. The helpers pair a device, send commands or open a greeted
 * socket; their blocking calls go through offMain, which keeps the main thread's events moving
 * meanwhile. Results are checked on both sides: the reply the phone gets, and the settings,
 * document and store the app would use.
 */
#include "remoteclient.h"
#include "remotecontrol.h"
#include "templatecatalog.h"
#include "testlaunch.h"
#include "textcap.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace remoteclient;

// The remote control's protocol over its real server on loopback: pairing, tokens, Host and Origin, size caps,
// removed devices and turning off, and changes that land in the settings store as an edit in the app does.
class TestRemoteControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The remote is built on this object's store and settings, so it has to be destroyed first;
    // the declaration order and cleanup both see to that.
    std::unique_ptr<Launch> m_app;
    std::unique_ptr<RemoteControl> m_remote;
    // The time in seconds that the remote's clock reports. Tests add to it instead of waiting, so
    // expiry and rate limits can be checked to the second.
    double m_now = 1000;

    SignSettings& settings() { return *m_app->settings; }
    quint16 port() const { return m_remote->port(); }

    // Builds a remote that is still off, over the current store. Calling it again after
    // m_remote.reset() acts as a relaunch, since what the first one stored is still there. The
    // clock lambda reads m_now through this, so later changes to m_now reach the remote.
    void makeRemote()
    {
        RemoteConfig config;
        config.addresses = { QHostAddress(QHostAddress::LocalHost) };
        config.port = 0;
        config.clock = [this] { return m_now; };
        m_remote = std::make_unique<RemoteControl>(*m_app->store, settings(), config);
    }

    // Posts one pairing attempt with this server's own Origin, so the status tells about the code
    // and not about the headers. The port is copied first because the request runs on another
    // thread.
    Reply pairWith(const QString& code, const std::string& name = "Test phone")
    {
        Request request;
        request.method = "POST";
        request.target = "/api/pair";
        request.origin = originOf(port());
        request.body = json { { "code", code.toStdString() }, { "name", name } }.dump();
        const quint16 p = port();
        return offMain([=] { return send(p, request); });
    }

    //! A paired device's token.
    std::string pairedToken(const std::string& name = "Test phone")
    {
        // Uses the window that is open, such as the one turning on opens, and starts a new one
        // when an earlier pairing has closed it. That lets a test pair several devices in a row.
        if (!m_remote->pairing())
            m_remote->startPairing();
        const Reply reply = pairWith(m_remote->shortCode(), name);
        // An empty token marks the failure; send() then leaves the Authorization header out
        // altogether.
        if (reply.status != 200)
            return {};
        return json::parse(reply.body).at("token").get<std::string>();
    }

    // Posts one command as the page would, with the right Host and Origin. An empty token sends no
    // Authorization header, so the same helper serves the cases without one.
    Reply command(const std::string& token, const json& body)
    {
        Request request;
        request.method = "POST";
        request.target = "/api/command";
        request.origin = originOf(port());
        request.token = token;
        request.body = body.dump();
        const quint16 p = port();
        return offMain([=] { return send(p, request); });
    }

    //! An open socket that has said hello with `token`; its first state message read.
    std::unique_ptr<Socket> helloSocket(const std::string& token)
    {
        auto socket = std::make_unique<Socket>();
        const quint16 p = port();
        // The lambda copies what it captures and a unique_ptr cannot be copied, so it gets the
        // bare pointer. The socket outlives the call because offMain waits for the thread to
        // finish.
        Socket* raw = socket.get();
        const bool ok = offMain([=] {
            if (!raw->open(p, originOf(p)) || !raw->sendText(json { { "type", "hello" }, { "token", token } }.dump()))
                return false;
            const auto hello = raw->readText();
            return hello && json::parse(*hello).value("type", "") == "state";
        });
        // Null when the socket was refused, the hello could not be sent or the first text message
        // was not a state, so callers check the result before using it.
        return ok ? std::move(socket) : nullptr;
    }

private Q_SLOTS:
    // Later objects depend on earlier ones: the Launch needs the folder's path and the remote
    // needs the Launch. Resetting m_now keeps one test's time jumps out of the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<Launch>(m_dir->path());
        m_now = 1000;
        makeRemote();
        m_remote->setEnabled(true);
        QVERIFY2(m_remote->enabled(), qPrintable(m_remote->error()));
    }

    // The reverse of init: the remote goes while its store and settings still exist, and the
    // folder goes last.
    void cleanup()
    {
        m_remote.reset();
        m_app.reset();
        m_dir.reset();
    }

    // Uses a second remote that is never turned on for the defaults, then the fixture's own for
    // turning off and on again.
    void offByDefaultAndTurningOffClosesThePort()
    {
        RemoteConfig config;
        config.addresses = { QHostAddress(QHostAddress::LocalHost) };
        config.port = 0;
        RemoteControl fresh(*m_app->store, settings(), config);
        QVERIFY(!fresh.enabled());
        QVERIFY(!fresh.pairing());
        QVERIFY(fresh.pairingUrl().isEmpty());
        QVERIFY(fresh.qrCode().isNull());

        const std::string token = pairedToken();
        auto socket = helloSocket(token);
        QVERIFY(socket);
        // Kept from while the server is up, so the request after turning off goes to the very port
        // that was in use.
        const quint16 was = port();
        m_remote->setEnabled(false);
        QVERIFY(!m_remote->enabled());
        QVERIFY(offMain([&] { return socket->readUntilClosed(); }));
        Request request;
        request.target = "/api/state";
        request.token = token;
        // Status 0 is send()'s mark for no answer at all, which tells a closed port from a server
        // that replies with an error.
        QCOMPARE(offMain([=] { return send(was, request); }).status, 0);

        // On again: the same device's token works, and what the earlier run left queued touches no new socket.
        m_remote->setEnabled(true);
        // Turning on opens a pairing window by itself, even with a device already paired.
        QVERIFY(m_remote->pairing());
        auto again = helloSocket(token);
        QVERIFY(again);
        // Delivers whatever is still queued from before the restart. Had any of it closed the new
        // socket, the play message below would not arrive.
        QCoreApplication::processEvents();
        QVERIFY(offMain([&] { return again->sendText(json { { "type", "play" }, { "token", token } }.dump()); }));
        // sendText returns once the bytes are written, not once the server has acted on them, so
        // the result has to be waited for.
        QTRY_VERIFY(settings().isShowingSign());
    }

    // Follows one pairing from the link to a relaunch, checking what the phone gets, what the app
    // lists and what the store holds.
    void pairingGivesATokenOnlyItsHashIsKept()
    {
        QVERIFY(m_remote->pairing());
        const QString url = m_remote->pairingUrl();
        QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/#pair=").arg(port())));
        // Everything after the first "=", so a link ending in "#pair=abc" gives "abc". The count
        // below follows from the encoding: 256 bits at 6 bits a character is 42.67, so 43
        // characters without padding.
        const QString code = url.section(u'=', 1);
        // 32 random bytes in base64url.
        QCOMPARE(code.size(), 43);
        QCOMPARE(m_remote->shortCode().size(), RemotePairing::shortCodeLength);
        const QImage qr = m_remote->qrCode();
        QVERIFY(!qr.isNull());
        QCOMPARE(qr.width(), qr.height());

        QSignalSpy devices(m_remote.get(), &RemoteControl::devicesChanged);
        const Reply reply = pairWith(code, "Ana's phone");
        QCOMPARE(reply.status, 200);
        const std::string token = json::parse(reply.body).at("token").get<std::string>();
        QVERIFY(token.size() >= 43);
        QCOMPARE(devices.count(), 1);
        QCOMPARE(m_remote->devices().size(), 1);
        QCOMPARE(m_remote->devices().constFirst().toMap().value("name").toString(), QStringLiteral("Ana's phone"));
        // A successful pairing closes the window.
        QVERIFY(!m_remote->pairing());

        // Nothing stored reads as empty bytes: the first check alone would pass on that, and the
        // second one, for the hash, would not.
        const QByteArray stored = m_app->store->bytes(QString(RemoteControl::devicesKey)).value_or(QByteArray());
        QVERIFY(!stored.contains(QByteArray::fromStdString(token)));
        QVERIFY(stored.contains(RemoteSecrets::tokenHash(QString::fromStdString(token))));

        // A relaunch knows the device by the stored hash.
        m_remote.reset();
        // A new remote over the same store. It has not seen the token, so the 200 below can only
        // come from comparing hashes.
        makeRemote();
        m_remote->setEnabled(true);
        Request request;
        request.target = "/api/state";
        request.token = token;
        const quint16 p = port();
        const Reply state = offMain([=] { return send(p, request); });
        QCOMPARE(state.status, 200);
        QCOMPARE(json::parse(state.body).at("look").at("text").get<std::string>(),
            settings().document().look().text.toStdString());
    }

    // The clock stands at 1000 when init opens the window. 299 seconds later it reads 1299 and the
    // code still works; at 1300 it is refused, so the 300th second is already outside.
    void pairingCodeRules_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<double>("secondsLater");
        QTest::addColumn<int>("status");
        QTest::newRow("long code") << "long" << 0.0 << 200;
        QTest::newRow("short code") << "short" << 0.0 << 200;
        QTest::newRow("short code typed in lower case") << "short lower" << 0.0 << 200;
        QTest::newRow("just before expiry") << "long" << 299.0 << 200;
        QTest::newRow("expired") << "long" << 300.0 << 401;
        QTest::newRow("short code expired") << "short" << 301.0 << 401;
        QTest::newRow("wrong code") << "wrong" << 0.0 << 401;
        QTest::newRow("empty code") << "" << 0.0 << 401;
    }

    void pairingCodeRules()
    {
        QFETCH(QString, attempt);
        QFETCH(double, secondsLater);
        QFETCH(int, status);
        // The codes are read before the clock moves, while the window that owns them is still
        // open.
        const QString code = attempt == "long" ? m_remote->pairingUrl().section(u'=', 1)
            : attempt == "short"               ? m_remote->shortCode()
            : attempt == "short lower"         ? m_remote->shortCode().toLower()
            : attempt == "wrong"               ? QStringLiteral("ABCDEFGH")
                                               : QString();
        m_now += secondsLater;
        QCOMPARE(pairWith(code).status, status);
        // A refused code must leave no device behind, not just return an error.
        QCOMPARE(m_remote->devices().size(), status == 200 ? 1 : 0);
    }

    // The long and the short code belong to one window, so using either one spends both.
    void aCodePairsOnce()
    {
        const QString code = m_remote->pairingUrl().section(u'=', 1);
        const QString shortCode = m_remote->shortCode();
        QCOMPARE(pairWith(code).status, 200);
        QCOMPARE(pairWith(code).status, 401);
        QCOMPARE(pairWith(shortCode).status, 401);
        QCOMPARE(m_remote->devices().size(), 1);
        // A new window has new codes; the old ones stay used.
        m_remote->startPairing();
        QVERIFY(m_remote->shortCode() != shortCode);
        // Tried while a new window is open, so the refusal is about the old code and not about a
        // closed window. The next line shows that this one failure left the new window open.
        QCOMPARE(pairWith(code).status, 401);
        QCOMPARE(pairWith(m_remote->shortCode()).status, 200);
    }

    // Two limits are tested with the clock held still: wrong codes per window, and attempts per
    // minute across windows.
    void pairingAttemptsAreLimited()
    {
        // Too many wrong codes end the window: guessing the short code is over before it can succeed.
        const QString shortCode = m_remote->shortCode();
        // The loop runs through maxFailedAttempts inclusive, so it sends one wrong code more than
        // that number. Each gets a plain 401, so the reply does not tell when the window has
        // closed.
        for (int i = 0; i <= RemotePairing::maxFailedAttempts; ++i)
            QCOMPARE(pairWith(QStringLiteral("WRONG%1").arg(i)).status, 401);
        QVERIFY(!m_remote->pairing());
        QCOMPARE(pairWith(shortCode).status, 401);

        // And no more than ten attempts a minute, whatever they are.
        m_remote->startPairing();
        // Starts at maxFailedAttempts + 2 because the loop above made maxFailedAttempts + 1
        // attempts and the right code after it one more. With ten allowed a minute, this loop
        // fills the count up to ten.
        for (int i = RemotePairing::maxFailedAttempts + 2; i < RemotePairing::maxAttemptsPerMinute; ++i)
            QCOMPARE(pairWith(m_remote->shortCode() + u'x').status, 401);
        // Opens a new window so that the code below is right. The 429 then comes from the minute's
        // count alone, which a new window does not reset.
        m_remote->startPairing();
        QCOMPARE(pairWith(m_remote->shortCode()).status, 429);
        QCOMPARE(m_remote->devices().size(), 0);
        // A minute on, the same window still takes its code: the attempt answered with 429 did not
        // use it up.
        m_now += 60;
        QCOMPARE(pairWith(m_remote->shortCode()).status, 200);
    }

    // Each row names a credential that must not work. The stored hash is among them so that
    // reading the store does not amount to holding a token.
    void requestsNeedTheToken_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("missing") << "missing";
        QTest::newRow("wrong") << "wrong";
        QTest::newRow("the stored hash") << "hash";
        QTest::newRow("the pairing code") << "code";
        QTest::newRow("removed device") << "removed";
    }

    void requestsNeedTheToken()
    {
        QFETCH(QString, which);
        // Taken before pairing, because pairing closes the window that this code belongs to.
        const QString code = m_remote->pairingUrl().section(u'=', 1);
        const std::string token = pairedToken();
        QVERIFY(!token.empty());
        // The wrong token has the real one's length, so it is refused for its content. "missing"
        // matches no branch and becomes an empty string, which sends no Authorization header.
        std::string sent = which == "wrong" ? std::string(token.size(), 'A')
            : which == "hash"               ? RemoteSecrets::tokenHash(QString::fromStdString(token)).toStdString()
            : which == "code"               ? code.toStdString()
            : which == "removed"            ? token
                                            : std::string();
        if (which == "removed")
            m_remote->removeDevice(m_remote->devices().constFirst().toMap().value("id").toString());
        const SignLook before = settings().document().look();
        // command() sends the right Host and Origin, so a 401 here is about the token. The look
        // and the play state are compared afterwards, since a refused command must also change
        // nothing.
        const Reply changed = command(sent, { { "type", "change" }, { "look", { { "text", "Hacked" } } } });
        QCOMPARE(changed.status, 401);
        QCOMPARE(command(sent, { { "type", "play" } }).status, 401);
        Request state;
        state.target = "/api/state";
        state.token = sent;
        const quint16 p = port();
        QCOMPARE(offMain([=] { return send(p, state); }).status, 401);
        QVERIFY(settings().document().look() == before);
        QVERIFY(!settings().isShowingSign());

        // The socket's messages are judged the same way: the first bad one ends it.
        Socket socket;
        // Opening succeeds without any token, because the handshake carries only Host and Origin;
        // the token is judged with the first message.
        QVERIFY(offMain([&] { return socket.open(p, originOf(p)); }));
        QVERIFY(offMain([&] {
            return socket.sendText(
                json { { "type", "change" }, { "token", sent }, { "look", { { "text", "Hacked" } } } }.dump());
        }));
        // The error is read before the close is waited for, as readUntilClosed would discard it.
        const auto answer = offMain([&] { return socket.readText(); });
        QVERIFY(answer);
        QCOMPARE(json::parse(*answer).value("error", ""), "unauthorized");
        QVERIFY(offMain([&] { return socket.readUntilClosed(); }));
        QVERIFY(settings().document().look() == before);
    }

    // A wrong Host gives 421 and a wrong Origin 403. A page request may come without an Origin, a
    // command may not. The last row has both wrong and expects 421, so Host is judged first.
    void hostAndOriginMustNameThisServer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("status");
        QTest::newRow("page, own host, no origin") << "GET"
                                                   << "own"
                                                   << "none" << 200;
        QTest::newRow("page, rebound name") << "GET"
                                            << "sign.attacker.example"
                                            << "none" << 421;
        QTest::newRow("page, rebound name with our port") << "GET"
                                                          << "attacker:port"
                                                          << "none" << 421;
        QTest::newRow("page, localhost for 127.0.0.1") << "GET"
                                                       << "localhost:port"
                                                       << "none" << 421;
        // An empty string still counts as a set host, so this row sends an empty Host header
        // instead of send()'s default.
        QTest::newRow("page, no host") << "GET"
                                       << ""
                                       << "none" << 421;
        QTest::newRow("page, foreign origin") << "GET"
                                              << "own"
                                              << "http://attacker.example" << 403;
        QTest::newRow("command, own origin") << "POST"
                                             << "own"
                                             << "own" << 200;
        QTest::newRow("command, no origin") << "POST"
                                            << "own"
                                            << "none" << 403;
        QTest::newRow("command, foreign origin") << "POST"
                                                 << "own"
                                                 << "http://attacker.example" << 403;
        QTest::newRow("command, https origin") << "POST"
                                               << "own"
                                               << "https://own" << 403;
        QTest::newRow("command, null origin") << "POST"
                                              << "own"
                                              << "null" << 403;
        QTest::newRow("command, rebound name, matching origin") << "POST"
                                                                << "attacker:port"
                                                                << "http://attacker:port" << 421;
    }

    void hostAndOriginMustNameThisServer()
    {
        QFETCH(QString, method);
        QFETCH(QString, host);
        QFETCH(QString, origin);
        QFETCH(int, status);
        const std::string token = pairedToken();
        const quint16 p = port();
        auto fill = [&](QString value) {
            value.replace(
                QStringLiteral("https://own"), QStringLiteral("https://") + QString::fromStdString(hostOf(p)));
            value.replace(QStringLiteral("own"), QString::fromStdString(originOf(p)));
            value.replace(QStringLiteral(":port"), u':' + QString::number(p));
            return value.toStdString();
        };
        Request request;
        request.method = method.toStdString();
        request.target = method == "GET" ? "/" : "/api/command";
        // A Host header has no scheme, so "own" is handled here; fill() would turn it into an
        // origin.
        request.host = host == "own" ? hostOf(p) : fill(host);
        if (origin != "none")
            request.origin = fill(origin);
        // The token is valid in every row, which leaves Host and Origin as the only reasons for a
        // refusal.
        request.token = token;
        request.body = method == "GET" ? std::string()
                                       : json { { "type", "change" }, { "look", { { "text", "Changed" } } } }.dump();
        const QString before = settings().document().look().text;
        const Reply reply = offMain([=] { return send(p, request); });
        QCOMPARE(reply.status, status);
        // The text may change for an accepted command alone; page requests and refused commands
        // leave it as it was.
        QCOMPARE(
            settings().document().look().text, status == 200 && method == "POST" ? QStringLiteral("Changed") : before);

        // A WebSocket opens only from this server's own page.
        if (method == "POST" && status != 200) {
            // The refused command rows are tried again as WebSocket handshakes with the same
            // headers. An absent Origin is passed as nullopt, which makes open() remove the
            // header.
            Socket socket;
            const std::optional<std::string> socketOrigin
                = origin == "none" ? std::nullopt : std::optional(fill(origin));
            const std::string socketHost = host == "own" ? hostOf(p) : fill(host);
            QVERIFY(!offMain([&] { return socket.open(p, socketOrigin, socketHost); }));
        }
    }

    // The list includes /api/state without a token and a path that does not exist, so the headers
    // are checked on error replies as well as on the page.
    void thePageIsNeverCached()
    {
        const quint16 p = port();
        for (const char* target : { "/", "/remote.js", "/remote.css", "/api/state", "/nothing" }) {
            Request request;
            request.target = target;
            Reply reply = offMain([=] { return send(p, request); });
            // Without an answer the body holds the exception's text, which is then shown as the
            // reason for the failure.
            QVERIFY2(reply.status != 0, reply.body.c_str());
            // A header that was not sent reads as an empty string from the map, so the comparison
            // fails cleanly. Names are compared by exact case.
            QCOMPARE(reply.headers["Cache-Control"], "no-store");
            QVERIFY(reply.headers["Content-Security-Policy"].find("default-src 'none'") != std::string::npos);
            QVERIFY(reply.headers["Content-Security-Policy"].find("frame-ancestors 'none'") != std::string::npos);
            QCOMPARE(reply.headers["X-Content-Type-Options"], "nosniff");
        }
        Request page;
        const Reply reply = offMain([=] { return send(p, page); });
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.find("<script src=\"/remote.js\"") != std::string::npos);
        // No inline script or style: the policy allows none.
        QVERIFY(reply.body.find("<script>") == std::string::npos);
        // Left without its closing bracket so that a style tag with attributes is found too.
        QVERIFY(reply.body.find("<style") == std::string::npos);
    }

    // Three caps, each passed by its own kind of input: a request body, the headers and a socket
    // message. Each filler is as long as the cap itself, so the JSON or the other headers around
    // it push the total over.
    void oversizedInputIsRefused()
    {
        const std::string token = pairedToken();
        const quint16 p = port();
        const QString before = settings().document().look().text;

        Request big;
        big.method = "POST";
        big.target = "/api/command";
        big.origin = originOf(p);
        big.token = token;
        big.body = json {
            { "type", "change" }, { "look", { { "text", std::string(RemoteServer::maxBodyBytes, 'a') } } }
        }.dump();
        QCOMPARE(offMain([=] { return send(p, big); }).status, 413);

        Request headers;
        headers.extraHeaderBytes = RemoteServer::maxHeaderBytes;
        // No token is needed to get this answer: the size of the headers is enough.
        QCOMPARE(offMain([=] { return send(p, headers); }).status, 431);

        auto socket = helloSocket(token);
        QVERIFY(socket);
        const std::string message = json {
            { "type", "change" }, { "token", token },
            { "look", { { "text", std::string(RemoteServer::maxMessageBytes, 'a') } } }
        }.dump();
        QVERIFY(offMain([&] { return socket->sendText(message); }));
        // Over HTTP the phone gets a status; on the socket the connection ends, and the text must
        // be unchanged.
        QVERIFY(offMain([&] { return socket->readUntilClosed(); }));
        QCOMPARE(settings().document().look().text, before);

        // Just under the cap is judged, and cut by the editor's rule.
        const std::string fits
            = json { { "type", "change" }, { "look", { { "text", std::string(1000, 'b') } } } }.dump();
        const Reply reply = command(token, json::parse(fits));
        QCOMPARE(reply.status, 200);
        // Text that is too long for a sign but within the byte cap is shortened, not refused: 1000
        // characters go in, TextCap::maxCharacters are kept and the status is 200. The notice goes
        // to the phone in the reply and to the app as its status message.
        QCOMPARE(settings().document().look().text, QString(TextCap::maxCharacters, u'b'));
        QCOMPARE(json::parse(reply.body).value("notice", ""), TextCap::cappedMessage().toStdString());
        QCOMPARE(settings().notices().statusMessage().value_or(QString()), TextCap::cappedMessage());
    }

    // An accepted row lists the members that should differ afterwards; a refused row has "{}",
    // meaning nothing may differ. A speed out of range is moved to the nearest bound, 9 to 1.2 and
    // -1 to 0.05, while a value of the wrong kind or an unknown name is refused with 400.
    void changesFollowTheEditorsRules_data()
    {
        QTest::addColumn<QByteArray>("look");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // the stored look's members after it, as JSON
        QTest::newRow("text") << QByteArray(R"({"text":"Hello"})") << 200 << QByteArray(R"({"text":"Hello"})");
        QTest::newRow("speed in bounds") << QByteArray(R"({"speed":0.7})") << 200 << QByteArray(R"({"speed":0.7})");
        QTest::newRow("speed above") << QByteArray(R"({"speed":9})") << 200 << QByteArray(R"({"speed":1.2})");
        QTest::newRow("speed below") << QByteArray(R"({"speed":-1})") << 200 << QByteArray(R"({"speed":0.05})");
        QTest::newRow("speed not a number") << QByteArray(R"({"speed":"fast"})") << 400 << QByteArray("{}");
        QTest::newRow("direction") << QByteArray(R"({"direction":"topToBottom"})") << 200
                                   << QByteArray(R"({"direction":"topToBottom"})");
        QTest::newRow("direction unknown") << QByteArray(R"({"direction":"sideways"})") << 400 << QByteArray("{}");
        QTest::newRow("mode") << QByteArray(R"({"mode":"hd"})") << 200 << QByteArray(R"({"mode":"hd"})");
        QTest::newRow("palette") << QByteArray(R"({"textPalette":"fire"})") << 200
                                 << QByteArray(R"({"textPalette":"fire"})");
        QTest::newRow("colour") << QByteArray(R"({"textColor":{"red":1,"green":0,"blue":0.5,"opacity":1}})") << 200
                                << QByteArray(R"({"textColor":{"red":1,"green":0,"blue":0.5,"opacity":1}})");
        QTest::newRow("colour incomplete") << QByteArray(R"({"textColor":{"red":1}})") << 400 << QByteArray("{}");
        // One refused member refuses the whole change.
        QTest::newRow("good and bad together")
            << QByteArray(R"({"text":"Half","mode":"laser"})") << 400 << QByteArray("{}");
        // Only what the page offers: the token changes the sign's look, not its pictures or fonts.
        QTest::newRow("member not offered") << QByteArray(R"({"customFontID":"x"})") << 400 << QByteArray("{}");
    }

    void changesFollowTheEditorsRules()
    {
        QFETCH(QByteArray, look);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        const std::string token = pairedToken();
        Request state;
        state.target = "/api/state";
        state.token = token;
        const quint16 p = port();
        const json initial = json::parse(offMain([=] { return send(p, state); }).body).at("look");
        // Made after the first read and before the command, so it counts the signals of this one
        // change.
        QSignalSpy stored(&settings().document(), &SignDocument::lookChanged);
        const Reply reply = command(token, { { "type", "change" }, { "look", json::parse(look.toStdString()) } });
        QCOMPARE(reply.status, status);
        const json after = json::parse(offMain([=] { return send(p, state); }).body).at("look");
        // The expected look is the initial one with the row's members laid over it, so a change
        // that also touched some other member would fail. update() replaces whole members, which
        // is why the colour row spells out all four parts.
        json wanted = initial;
        wanted.update(json::parse(expected.toStdString()));
        QVERIFY2(after == wanted, (after.dump() + " != " + wanted.dump()).c_str());
        // An accepted change is announced once, also when its value was adjusted; a refused one is
        // not announced at all.
        QCOMPARE(stored.count(), status == 200 ? 1 : 0);
    }

    // Play and stop switch isShowingSign, while pause and resume switch the look's scroll flag, so
    // both places are checked.
    void playTemplatesAndSavedSigns()
    {
        const std::string token = pairedToken();
        QCOMPARE(command(token, { { "type", "play" } }).status, 200);
        QVERIFY(settings().isShowingSign());
        QCOMPARE(command(token, { { "type", "pause" } }).status, 200);
        QVERIFY(!settings().document().look().scroll);
        QCOMPARE(command(token, { { "type", "resume" } }).status, 200);
        QVERIFY(settings().document().look().scroll);
        QCOMPARE(command(token, { { "type", "stop" } }).status, 200);
        QVERIFY(!settings().isShowingSign());

        // Needs at least four templates in the catalogue.
        const SignTemplate& picked = TemplateCatalog::all().at(3);
        QCOMPARE(command(token, { { "type", "template" }, { "id", picked.id.toStdString() } }).status, 200);
        QCOMPARE(settings().document().look().text, picked.look.text);
        QCOMPARE(command(token, { { "type", "template" }, { "id", "no-such-template" } }).status, 400);

        settings().document().setLook(lookWithText(QStringLiteral("Saved one")));
        settings().document().saveCurrentLook();
        // Another look is set after saving, so that finding "Saved one" again proves the command
        // loaded it.
        settings().document().setLook(lookWithText(QStringLiteral("Something else")));
        const QString savedID = settings().document().saved().constFirst().idText();
        QCOMPARE(command(token, { { "type", "saved" }, { "id", savedID.toStdString() } }).status, 200);
        QCOMPARE(settings().document().look().text, QStringLiteral("Saved one"));
        // An unknown command type is answered with 400, even with a valid token.
        QCOMPARE(command(token, { { "type", "launch" } }).status, 400);
        QCOMPARE(m_remote->lastChangeFrom(), QStringLiteral("Test phone"));
    }

    void phonesStayInStep()
    {
        const std::string first = pairedToken("First");
        const std::string second = pairedToken("Second");
        auto a = helloSocket(first);
        auto b = helloSocket(second);
        QVERIFY(a && b);
        QVERIFY(offMain([&] {
            return a->sendText(
                json { { "type", "change" }, { "token", first }, { "look", { { "text", "From A" } } } }.dump());
        }));
        // helloSocket has already read the first state, so this is the next text message: the one
        // sent because of the other phone's change.
        const auto seen = offMain([&] { return b->readText(); });
        QVERIFY(seen);
        QCOMPARE(json::parse(*seen).at("look").at("text").get<std::string>(), "From A");
        QCOMPARE(settings().document().look().text, QStringLiteral("From A"));
        QCOMPARE(m_remote->lastChangeFrom(), QStringLiteral("First"));

        // The app's own edits reach every phone too.
        settings().document().setLook(lookWithText(QStringLiteral("From the app")));
        for (Socket* socket : { a.get(), b.get() }) {
            std::optional<std::string> message;
            // Older states may still be waiting; the first phone has not yet read anything since
            // its hello. The loop passes over them until the new text appears, and ends without a
            // message if the socket closes or stays quiet until its time-out.
            do
                message = offMain([&] { return socket->readText(); });
            while (message && json::parse(*message).at("look").at("text").get<std::string>() != "From the app");
            QVERIFY(message);
        }
        // And each gets the sign's picture.
        const auto frame = offMain([&] { return a->readFrame(); });
        QVERIFY(frame);
        // Bytes that are not a JPEG decode to a null image, whose width is 0.
        QVERIFY(QImage::fromData(QByteArray::fromStdString(*frame), "JPEG").width() > 0);

        // A socket speaks for one device only.
        QVERIFY(offMain([&] {
            // The second token is valid in itself. It is refused because this socket said hello
            // with the first one.
            return a->sendText(
                json { { "type", "change" }, { "token", second }, { "look", { { "text", "Swap" } } } }.dump());
        }));
        QVERIFY(offMain([&] { return a->readUntilClosed(); }));
        QCOMPARE(settings().document().look().text, QStringLiteral("From the app"));
    }

    // Removal has to show in four places: the device list, the open socket, the store and later
    // requests.
    void removingADeviceClosesItsConnectionAtOnce()
    {
        const std::string kept = pairedToken("Kept");
        const std::string removed = pairedToken("Removed");
        auto keptSocket = helloSocket(kept);
        auto removedSocket = helloSocket(removed);
        QVERIFY(keptSocket && removedSocket);
        QString id;
        // The app identifies devices by id, so the id is looked up through the name given when
        // pairing.
        for (const QVariant& device : m_remote->devices())
            if (device.toMap().value("name") == QStringLiteral("Removed"))
                id = device.toMap().value("id").toString();
        m_remote->removeDevice(id);
        QCOMPARE(m_remote->devices().size(), 1);
        QVERIFY(offMain([&] { return removedSocket->readUntilClosed(); }));
        QVERIFY(!m_app->store->bytes(QString(RemoteControl::devicesKey))->contains("Removed"));
        // The token is refused over HTTP too, so closing the socket was not the only effect.
        QCOMPARE(command(removed, { { "type", "play" } }).status, 401);
        // The other phone carries on.
        QVERIFY(offMain([&] {
            return keptSocket->sendText(
                json { { "type", "change" }, { "token", kept }, { "look", { { "text", "Still here" } } } }.dump());
        }));
        // Waits, because the message is handled some time after sendText has returned.
        QTRY_COMPARE(settings().document().look().text, QStringLiteral("Still here"));
    }
};

QTEST_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
