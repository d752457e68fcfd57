/*
 * Runs HTTP and WebSocket connections on one network thread, while the application's handlers and
 * signals run on the owner's thread. A connection starts as an HttpSession, which either hands its
 * socket to a WsSession on /ws or sends its request to the owner and waits for the reply. Work
 * crosses as queued Qt calls one way and asio::post the other, so session state needs no locks.
 * Pending handlers keep sessions alive, and stop() joins the thread before the core is destroyed.
 */
#include "remoteserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <QMetaObject>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto readTimeout = std::chrono::seconds(30);
// Socket ids are never reused, not even by a later start: events of an earlier run may still be queued.
std::atomic<quint64> nextSocket = 1;
// A socket that falls this far behind loses frames rather than growing a queue without bound.
constexpr std::size_t maxQueuedMessages = 16;

const char* const contentSecurityPolicy
    = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; connect-src 'self'; "
      "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

template <typename Response> void addCommonHeaders(Response& response)
{
    response.set(http::field::server, "tavio");
    response.set(http::field::cache_control, "no-store");
    response.set("Content-Security-Policy", contentSecurityPolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
}

// The text must equal the Host header a client sends, since handle() compares whole strings.
// Brackets keep an IPv6 address's own colons apart from the one before the port.
std::string hostText(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    const std::string text = address.is_v6() ? '[' + address.to_string() + ']' : address.to_string();
    return text + ':' + std::to_string(endpoint.port());
}

} // namespace

struct WsSession;

// Owned by the server object alone: the network thread's handlers and sessions point at it without owning it, so
// destroying it (after the thread has ended) destroys every pending handler and session with the context.
struct RemoteServer::Core
{
    std::set<std::string> hosts; // fixed before the thread starts
    RemoteServer* owner = nullptr; // dereferenced only on the owner's thread, through queued calls
    std::map<quint64, std::weak_ptr<WsSession>> sockets; // network thread only
    // HTTP sessions waiting for the owner's reply, kept alive here rather than by the owner's thread.
    std::map<const void*, std::shared_ptr<void>> waiting;
    std::atomic<int> connections = 0;
    // Points at this core itself, so that the owner's thread can tell whether the run it is
    // answering still exists. A shared pointer here would keep the core alive forever.
    std::weak_ptr<Core> handle;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    // Last, so destroyed first, while the members its handlers use still exist.
    asio::io_context ioc;

    void accept(tcp::acceptor& acceptor);

    // The call waits in the owner's event queue, and Qt drops it if the owner is destroyed first,
    // so the lambdas may hold the owner as a plain pointer. It can still run after stop(), which
    // leaves queued calls in place.
    template <typename F> void toOwner(F&& f)
    {
        QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
    }
};

namespace {

//! Counts one connection for as long as it lives.
struct ConnectionSlot
{
    explicit ConnectionSlot(RemoteServer::Core* core)
        : core(core)
    {
        ++core->connections;
    }
    ~ConnectionSlot() { --core->connections; }
    // A copy would count down twice for a single count up.
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    RemoteServer::Core* core;
};

} // namespace

struct WsSession : std::enable_shared_from_this<WsSession>
{
    WsSession(RemoteServer::Core* core, tcp::socket socket, quint64 id)
        : slot(core)
        , ws(std::move(socket))
        , id(id)
    { }

    ConnectionSlot slot;
    websocket::stream<beast::tcp_stream> ws;
    quint64 id;
    beast::flat_buffer buffer;
    std::deque<std::pair<bool, std::string>> queue; // (binary, bytes)
    bool closing = false;

    RemoteServer::Core& core() { return *slot.core; }

    void start(const http::request<http::string_body>& request)
    {
        beast::get_lowest_layer(ws).expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "tavio"); }));
        ws.read_message_max(RemoteServer::maxMessageBytes);
        ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            // Registered only after the handshake, so a send to an unfinished socket finds
            // nothing. The opened signal is queued before the first read starts, so the owner sees
            // it ahead of any message from this socket.
            self->core().sockets[self->id] = self;
            RemoteServer::Core& core = self->core();
            const quint64 id = self->id;
            core.toOwner([owner = core.owner, id] { Q_EMIT owner->socketOpened(id); });
            self->read();
        });
    }

    void read()
    {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // An oversized message ends the socket with "message too big" from Beast itself.
                self->finish();
                return;
            }
            if (!self->ws.got_text()) {
                self->buffer.consume(self->buffer.size());
                self->closeWith(websocket::close_code::bad_payload);
                return;
            }
            QByteArray message(static_cast<const char*>(self->buffer.data().data()), qsizetype(self->buffer.size()));
            self->buffer.consume(self->buffer.size());
            RemoteServer::Core& core = self->core();
            const quint64 id = self->id;
            core.toOwner([owner = core.owner, id, message = std::move(message)] {
                if (owner->messageHandler)
                    owner->messageHandler(id, message);
            });
            self->read();
        });
    }

    // Starts a write only when the queue was empty, since Beast allows one write at a time on a
    // stream; otherwise the running write's handler picks the entry up. With 16 entries queued,
    // counting the one being written, a binary message is dropped while text is still added.
    void enqueue(bool binary, std::string bytes)
    {
        if (closing)
            return;
        if (binary && queue.size() >= maxQueuedMessages)
            return;
        queue.emplace_back(binary, std::move(bytes));
        if (queue.size() == 1)
            write();
    }

    void write()
    {
        ws.binary(queue.front().first);
        // The buffer refers to the front string without copying it, so that entry must stay until
        // the handler pops it. A deque keeps it in place while others are appended.
        ws.async_write(
            asio::buffer(queue.front().second), [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->queue.clear();
                    return;
                }
                self->queue.pop_front();
                if (!self->queue.empty() && !self->closing)
                    self->write();
            });
    }

    // Messages waiting behind the one being written are discarded, so a text sent just before
    // close() may not arrive. Setting closing first keeps enqueue() and the write handler from
    // starting another write, and makes a second call do nothing.
    void closeWith(websocket::close_code code)
    {
        if (closing)
            return;
        closing = true;
        // The front is being written: its bytes stay until that write completes.
        if (!queue.empty())
            queue.erase(queue.begin() + 1, queue.end());
        ws.async_close(
            code, [self = shared_from_this()](beast::error_code) { beast::get_lowest_layer(self->ws).close(); });
    }

    void finish()
    {
        RemoteServer::Core& core = this->core();
        if (core.sockets.erase(id) == 0)
            return;
        const quint64 socketId = id;
        core.toOwner([owner = core.owner, socketId] { Q_EMIT owner->socketClosed(socketId); });
    }
};

namespace {

struct HttpSession : std::enable_shared_from_this<HttpSession>
{
    HttpSession(RemoteServer::Core* core, std::weak_ptr<RemoteServer::Core> handle, tcp::socket socket)
        : slot(core)
        , coreHandle(std::move(handle))
        , stream(std::move(socket))
    { }

    ConnectionSlot slot;
    std::weak_ptr<RemoteServer::Core> coreHandle; // for the owner's thread, which alone may end the core
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;

    RemoteServer::Core& core() { return *slot.core; }

    void read()
    {
        // A parser handles a single message, so each request on a kept-alive connection gets a new
        // one. The buffer stays, as it may already hold the start of the next request.
        parser.emplace();
        parser->header_limit(RemoteServer::maxHeaderBytes);
        parser->body_limit(RemoteServer::maxBodyBytes);
        stream.expires_after(readTimeout);
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit || ec == http::error::header_limit) {
                self->replyError(ec == http::error::body_limit ? http::status::payload_too_large
                                                               : http::status::request_header_fields_too_large,
                    11, false);
                return;
            }
            if (ec)
                return;
            self->handle(self->parser->release());
        });
    }

    void handle(http::request<http::string_body> request)
    {
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
        // Only a request that names this server by the address it was reached on: a page of another site that
        // resolved its own name to this machine (DNS rebinding) sends its own name.
        const std::string host(request[http::field::host]);
        if (!core().hosts.contains(host)) {
            replyError(http::status::misdirected_request, version, false);
            return;
        }
        const auto origin = request.find(http::field::origin);
        const bool isUpgrade = websocket::is_upgrade(request);
        // False when Origin is missing. A plain GET without the header therefore passes, a GET
        // with a foreign one is refused, and an upgrade or POST needs one that matches the Host
        // value, port included.
        const bool sameOrigin = origin != request.end() && std::string(origin->value()) == "http://" + host;
        // Browsers send Origin with every cross-site request, every POST and every WebSocket.
        if ((origin != request.end() && !sameOrigin)
            || ((isUpgrade || request.method() != http::verb::get) && !sameOrigin)) {
            replyError(http::status::forbidden, version, false);
            return;
        }
        if (isUpgrade) {
            if (request.target() != "/ws") {
                replyError(http::status::not_found, version, false);
                return;
            }
            // The socket moves to the new session, and this one ends when its read handler
            // returns. The new session takes its connection slot before that, so one client counts
            // twice for a moment.
            auto session = std::make_shared<WsSession>(slot.core, stream.release_socket(), nextSocket++);
            session->start(request);
            return;
        }
        RemoteRequest forwarded;
        forwarded.method = QByteArray::fromStdString(std::string(request.method_string()));
        // Without a query find() returns npos and substr() takes the whole target: "/a?b=1" and
        // "/a" both give "/a".
        const std::string_view target(request.target().data(), request.target().size());
        forwarded.path = QByteArray::fromStdString(std::string(target.substr(0, target.find('?'))));
        forwarded.authorization = QByteArray::fromStdString(std::string(request[http::field::authorization]));
        forwarded.body = QByteArray::fromStdString(request.body());
        RemoteServer::Core& core = this->core();
        // No read or write is pending while the owner prepares the reply, so this entry alone
        // keeps the session alive. The queued call gets only a weak pointer, so the session's
        // lifetime does not depend on the owner's event queue.
        core.waiting[this] = shared_from_this();
        std::weak_ptr<HttpSession> weak = shared_from_this();
        core.toOwner(
            [owner = core.owner, forwarded = std::move(forwarded), weak, version, keepAlive, handle = coreHandle] {
                RemoteReply reply = owner->httpHandler ? owner->httpHandler(forwarded)
                                                       : RemoteReply { 404, "text/plain", "Not found" };
                // The handler may itself have stopped the server, or this call may have outlived
                // its run; lock() then fails and the reply is dropped. Otherwise the core stays
                // alive until the post is done.
                const auto core = handle.lock();
                if (!core)
                    return;
                asio::post(core->ioc, [weak, reply = std::move(reply), version, keepAlive] {
                    if (auto self = weak.lock()) {
                        self->core().waiting.erase(self.get());
                        self->reply(reply, version, keepAlive);
                    }
                });
            });
    }

    void reply(const RemoteReply& reply, unsigned version, bool keepAlive)
    {
        auto response
            = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), version);
        addCommonHeaders(*response);
        response->set(http::field::content_type, reply.contentType.toStdString());
        response->body() = reply.body.toStdString();
        response->keep_alive(keepAlive);
        response->prepare_payload();
        send(response);
    }

    void replyError(http::status status, unsigned version, bool keepAlive)
    {
        RemoteReply error;
        error.status = int(status);
        error.contentType = "application/json";
        error.body = R"({"error":")" + QByteArray::fromStdString(std::string(http::obsolete_reason(status))) + "\"}";
        reply(error, version, keepAlive);
    }

    void send(const std::shared_ptr<http::response<http::string_body>>& response)
    {
        stream.expires_after(readTimeout);
        // The handler also holds the response, because async_write reads from it until it
        // finishes. Without keep-alive the sending side is shut down, so the client sees the end,
        // and the session goes with the handler.
        http::async_write(stream, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
            if (ec || !response->keep_alive()) {
                beast::error_code ignored;
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }
};

} // namespace

void RemoteServer::Core::accept(tcp::acceptor& acceptor)
{
    // Each acceptor sits in its own unique_ptr, so the reference stays valid. At maxConnections
    // the accepted socket is dropped, which closes it, and accepting goes on.
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!ec && connections < RemoteServer::maxConnections)
            std::make_shared<HttpSession>(this, handle, std::move(socket))->read();
        accept(acceptor);
    });
}

RemoteServer::RemoteServer(QObject* parent)
    : QObject(parent)
{ }

RemoteServer::~RemoteServer()
{
    stop();
}

bool RemoteServer::start(const QList<QHostAddress>& addresses, quint16 port)
{
    // The earlier run ends before the new addresses are tried, so a failed start leaves the server
    // stopped.
    stop();
    m_error.clear();
    auto core = std::make_shared<Core>();
    core->owner = this;
    for (const QHostAddress& address : addresses) {
        beast::error_code ec;
        const auto ip = asio::ip::make_address(address.toString().toStdString(), ec);
        if (ec) {
            m_error = tr("Not an address: %1").arg(address.toString());
            return false;
        }
        auto acceptor = std::make_unique<tcp::acceptor>(core->ioc);
        const tcp::endpoint endpoint(ip, port);
        acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        // Without this an IPv6 wildcard socket may take the IPv4 side too and clash with an IPv4
        // acceptor on the same port.
        if (!ec && ip.is_v6())
            acceptor->set_option(asio::ip::v6_only(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            m_error = tr("Cannot listen on %1 port %2: %3")
                          .arg(address.toString())
                          .arg(port)
                          .arg(QString::fromStdString(ec.message()));
            return false;
        }
        // One port for every address: the first picks it when asked for any.
        port = acceptor->local_endpoint().port();
        core->hosts.insert(hostText(acceptor->local_endpoint()));
        core->acceptors.push_back(std::move(acceptor));
    }
    if (core->acceptors.empty()) {
        m_error = tr("No address to listen on");
        return false;
    }
    m_port = port;
    // The accepts come before run(), which returns at once when the context has no work. Setting
    // handle after them is early enough, because their handlers cannot run until the thread
    // starts.
    for (auto& acceptor : core->acceptors)
        core->accept(*acceptor);
    core->handle = core;
    m_core = core;
    Core* raw = core.get();
    m_thread = std::thread([raw] { raw->ioc.run(); });
    return true;
}

void RemoteServer::stop()
{
    if (!m_thread.joinable())
        return;
    // m_core is null from here on, so send(), sendBinary() and close() do nothing; the local
    // pointer keeps the core alive for the steps below.
    std::shared_ptr<Core> core = std::move(m_core);
    // Closing the acceptors and sockets on the network thread, then ending it.
    asio::post(core->ioc, [core = core.get()] {
        for (auto& acceptor : core->acceptors) {
            beast::error_code ignored;
            acceptor->close(ignored);
        }
        for (auto& [id, weak] : core->sockets) {
            if (auto session = weak.lock()) {
                beast::error_code ignored;
                beast::get_lowest_layer(session->ws).socket().close(ignored);
            }
        }
        // run() returns without waiting for the aborted operations, so socketClosed cannot be
        // relied on for sockets closed here.
        core->ioc.stop();
    });
    m_thread.join();
    m_port = 0;
    // Only the joined thread used these members, so this thread may now clear them. Acceptors and
    // waiting sessions need the context, yet are declared before it, so the core's destructor
    // would end them after it; clearing them here keeps the order right.
    core->sockets.clear();
    core->waiting.clear();
    core->acceptors.clear();
    // The context goes with the core, destroying the handlers still queued and the sessions they hold.
}

void RemoteServer::send(quint64 socket, const QByteArray& text)
{
    if (!m_core)
        return;
    // The bytes are copied into the handler, which looks the socket up on the network thread that
    // owns the map; an unknown or ended id is ignored. The plain core pointer stays valid because
    // pending handlers are destroyed with the context inside the core.
    asio::post(m_core->ioc, [core = m_core.get(), socket, bytes = text.toStdString()]() mutable {
        const auto found = core->sockets.find(socket);
        if (found != core->sockets.end())
            if (auto session = found->second.lock())
                session->enqueue(false, std::move(bytes));
    });
}

void RemoteServer::sendBinary(quint64 socket, const QByteArray& data)
{
    if (!m_core)
        return;
    asio::post(m_core->ioc, [core = m_core.get(), socket, bytes = data.toStdString()]() mutable {
        const auto found = core->sockets.find(socket);
        if (found != core->sockets.end())
            if (auto session = found->second.lock())
                session->enqueue(true, std::move(bytes));
    });
}

void RemoteServer::close(quint64 socket)
{
    if (!m_core)
        return;
    // The socket ends later, on the network thread, and socketClosed follows when its pending read
    // fails. Messages from it that are already queued for the owner can still arrive after this
    // call.
    asio::post(m_core->ioc, [core = m_core.get(), socket] {
        const auto found = core->sockets.find(socket);
        if (found != core->sockets.end())
            if (auto session = found->second.lock())
                session->closeWith(websocket::close_code::policy_error);
    });
}
