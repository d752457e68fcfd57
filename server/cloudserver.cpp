#include "cloudserver.h"

#include "cloudlog.h"
#include "cloudservice.h"
#include "httpframing.h"

#include <QUrl>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Descriptors kept free of connections: the database connections, the SQLite file and its journal, the
// listening socket and the one a refused client briefly holds.
constexpr int reservedDescriptors = 64;

asio::ip::address plain(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// One client network: an IPv4 address, or the /64 an IPv6 host usually owns whole.
QByteArray networkKey(const asio::ip::address& address)
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    const auto bytes = address.to_v6().to_bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), 8);
}

QByteArray verbName(http::verb verb)
{
    // The method as sent could be any token; only the known ones are logged as they are.
    if (verb == http::verb::unknown)
        return "OTHER";
    const auto name = http::to_string(verb);
    return QByteArray(name.data(), qsizetype(name.size()));
}

struct ServingThread;

// What a serving thread needs of any connection, plain or TLS, to stop it.
class Connection
{
public:
    virtual ~Connection() = default;
    [[nodiscard]] virtual bool isIdle() const = 0;
    virtual void abort() = 0;
};

} // namespace

class CloudServer::Impl
{
public:
    Impl(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings)
        : storage(storage)
        , limits(limits)
        , settings(settings)
    { }

    CloudResult<Done> listen();
    void acceptNext();
    void admit(ServingThread& target, tcp::socket socket, const tcp::endpoint& peer);
    void released(const QByteArray& network, ServingThread& thread);
    void stop(int graceMs);

    CloudStorage* storage;
    AbuseLimits* limits;
    CloudServerSettings settings;
    std::optional<asio::ssl::context> tls;
    asio::io_context acceptIo { 1 };
    tcp::acceptor acceptor { acceptIo };
    asio::steady_timer retry { acceptIo };
    tcp::endpoint peer;
    std::thread acceptThread;
    std::vector<std::unique_ptr<ServingThread>> threads;
    quint16 port = 0;
    int maxConnections = 0;

    std::mutex countMutex;
    QHash<QByteArray, int> perNetwork;
    int open = 0;
    bool stopped = false;
};

namespace {

//! One serving thread: its io_context, its CloudService and database connection, the connections it was
//! handed and how it stops.
struct ServingThread
{
    ServingThread(CloudServer::Impl* server)
        : server(server)
        , work(asio::make_work_guard(io))
    {
        thread = std::thread([this] { run(); });
    }
    ~ServingThread()
    {
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        service = std::make_unique<CloudService>(server->storage, server->limits);
        for (;;) {
            try {
                io.run();
                break;
            } catch (const std::exception& e) {
                qCWarning(cloudLog, "a connection failed unexpectedly: %s", e.what());
            }
        }
        // The service goes on this thread, and so does this thread's database connection.
        service.reset();
        server->storage->closeThisThread();
    }

    void adopt(tcp::socket socket, const QHostAddress& client, const QByteArray& network);

    void beginStop(int graceMs)
    {
        asio::post(io, [this, graceMs] {
            stopping = true;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
            finishWhenQuiet();
        });
    }

    void finishWhenQuiet()
    {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        // Copied: an aborted connection may leave the set while this runs.
        const std::vector<Connection*> now(connections.begin(), connections.end());
        for (Connection* c : now) {
            if (late || c->isIdle())
                c->abort();
        }
        if (late || connections.empty()) {
            // Once the aborted connections' handlers have run, the thread runs out of work and ends.
            work.reset();
            return;
        }
        quiet.expires_after(std::chrono::milliseconds(20));
        quiet.async_wait([this](error_code e) {
            if (!e)
                finishWhenQuiet();
        });
    }

    CloudServer::Impl* server;
    asio::io_context io { 1 };
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::steady_timer quiet { io };
    std::unique_ptr<CloudService> service;
    std::unordered_set<Connection*> connections;
    std::atomic<int> load { 0 };
    bool stopping = false;
    std::chrono::steady_clock::time_point deadline;
    std::thread thread;
};

// One client connection on its serving thread: reads a request within its deadlines, answers it, and either
// reads the next one or closes. Memory stays bounded: the header and the body are refused at their limits
// before more is read.
template <typename Stream>
class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>>
{
public:
    static constexpr bool encrypted = !std::is_same_v<Stream, tcp::socket>;

    template <typename... Args>
    HttpConnection(ServingThread& thread, const QHostAddress& client, const QByteArray& network, Args&&... args)
        : m_stream(std::forward<Args>(args)...)
        , m_thread(thread)
        , m_client(client)
        , m_network(network)
        , m_timer(thread.io)
    {
        m_thread.connections.insert(this);
    }

    ~HttpConnection() override
    {
        m_thread.connections.erase(this);
        m_thread.server->released(m_network, m_thread);
    }

    void start()
    {
        if constexpr (encrypted) {
            m_phase = Phase::headers;
            arm(m_thread.server->settings.headerTimeoutMs);
            m_stream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code e) {
                if (!e)
                    self->readNext();
            });
        } else {
            readNext();
        }
    }

    [[nodiscard]] bool isIdle() const override { return m_phase == Phase::idle || m_phase == Phase::closing; }

    void abort() override
    {
        error_code ignored;
        ++m_generation;
        m_timer.cancel();
        lowest().close(ignored);
    }

private:
    enum class Phase { idle, headers, body, writing, closing };

    tcp::socket& lowest() { return beast::get_lowest_layer(m_stream); }
    const CloudServerSettings& settings() const { return m_thread.server->settings; }

    // One deadline at a time; a later one replaces it. Moving it later only notes the new time, which the
    // timer picks up when it fires: a request moves its deadline four times, and re-arming a timer each time
    // costs system calls and wake-ups.
    void arm(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        const bool sooner = !m_timing || deadline < m_deadline;
        m_deadline = deadline;
        if (sooner)
            wait();
    }

    void wait()
    {
        m_timing = true;
        m_timer.expires_at(m_deadline);
        m_timer.async_wait([weak = this->weak_from_this(), generation = ++m_generation](error_code e) {
            auto self = weak.lock();
            if (e || !self || generation != self->m_generation)
                return;
            self->m_timing = false;
            if (std::chrono::steady_clock::now() >= self->m_deadline)
                self->abort();
            else
                self->wait();
        });
    }

    void readNext()
    {
        if (m_thread.stopping) {
            abort();
            return;
        }
        m_parser.emplace();
        HttpFraming::limit(*m_parser);
        if (m_buffer.size() > 0) {
            readHeader();
            return;
        }
        // Idle until the next request's first byte; its headers then have their own, shorter deadline.
        m_phase = Phase::idle;
        arm(settings().idleTimeoutMs);
        m_stream.async_read_some(
            m_buffer.prepare(4096), [self = this->shared_from_this()](error_code e, std::size_t n) {
                if (e)
                    return;
                self->m_buffer.commit(n);
                self->readHeader();
            });
    }

    void readHeader()
    {
        m_phase = Phase::headers;
        m_started = std::chrono::steady_clock::now();
        arm(settings().headerTimeoutMs);
        http::async_read_header(m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](error_code e, std::size_t) { self->onHeader(e); });
    }

    void onHeader(error_code e)
    {
        if (e) {
            failed(e);
            return;
        }
        if (const int status = HttpFraming::headerFault(*m_parser)) {
            refuse(status);
            return;
        }
        m_phase = Phase::body;
        arm(settings().bodyTimeoutMs);
        const auto& header = m_parser->get();
        if (header.version() == 11 && !m_parser->is_done()
            && beast::iequals(header[http::field::expect], "100-continue")) {
            static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(
                m_stream, asio::buffer(goOn), [self = this->shared_from_this()](error_code e, std::size_t) {
                    if (!e)
                        self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_stream, m_buffer, *m_parser, [self = this->shared_from_this()](error_code e, std::size_t) {
            if (e)
                self->failed(e);
            else
                self->serve();
        });
    }

    void failed(error_code e)
    {
        if (const int status = HttpFraming::readFault(e))
            refuse(status);
    }

    void refuse(int status)
    {
        // What is left of this connection's bytes can no longer be told apart from a next request.
        send(CloudService::refusal(status), 11, false, "-", QByteArray("-"));
    }

    void serve()
    {
        auto& request = m_parser->get();
        const beast::string_view target = request.target();
        CloudService::Request r;
        r.method = QByteArray(request.method_string().data(), qsizetype(request.method_string().size()));
        r.path = QUrl::fromEncoded(QByteArray(target.data(), qsizetype(target.size()))).path();
        r.body = QByteArray(request.body().data(), qsizetype(request.body().size()));
        const beast::string_view authorization = request[http::field::authorization];
        r.authorization = QByteArray(authorization.data(), qsizetype(authorization.size()));
        r.client = m_client;
        CloudService::Response response = m_thread.service->serve(r);
        const bool keepAlive = request.keep_alive() && !m_thread.stopping;
        send(std::move(response), request.version(), keepAlive, verbName(request.method()),
            CloudService::routeName(r.path));
    }

    void send(CloudService::Response response, unsigned version, bool keepAlive, const QByteArray& method,
        const QByteArray& route)
    {
        m_response = {};
        m_response.version(version);
        m_response.result(unsigned(response.status));
        m_response.set(http::field::content_type, "application/json");
        m_response.set(http::field::cache_control, "no-store");
        if (response.retryAfterSeconds > 0)
            m_response.set(http::field::retry_after, std::to_string(response.retryAfterSeconds));
        // The answer is sent from where it was made: a gallery page is hundreds of KiB, and a copy of it costs a
        // fresh allocation, its page faults and the copy itself on every request.
        m_body = std::move(response.body);
        m_response.body() = beast::span<const char>(m_body.constData(), size_t(m_body.size()));
        m_response.keep_alive(keepAlive);
        m_response.prepare_payload();
        // A large answer keeps its slot until the socket has sent it, however slowly the client reads.
        m_slot = std::move(response.slot);
        if (settings().logRequests) {
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
            qCInfo(cloudLog, "%s %s %d %.1f ms", method.constData(), route.constData(), response.status, ms);
        }
        m_phase = Phase::writing;
        arm(settings().bodyTimeoutMs);
        http::async_write(
            m_stream, m_response, [self = this->shared_from_this(), keepAlive](error_code e, std::size_t) {
                self->m_slot.reset();
                self->m_body.clear();
                if (e)
                    return;
                if (keepAlive)
                    self->readNext();
                else
                    self->linger();
            });
    }

    // Closing at once while the client is still sending would reset the connection and could lose the answer
    // on its way; the rest is read and dropped for a moment, into a small buffer that never grows.
    void linger()
    {
        m_phase = Phase::closing;
        error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_send, ignored);
        arm(std::min(2000, settings().bodyTimeoutMs));
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        m_drain = std::make_unique<std::array<char, 4096>>();
        drain();
    }

    void drain()
    {
        lowest().async_read_some(asio::buffer(*m_drain), [self = this->shared_from_this()](error_code e, std::size_t) {
            if (!e)
                self->drain();
        });
    }

    Stream m_stream;
    ServingThread& m_thread;
    QHostAddress m_client;
    QByteArray m_network;
    asio::steady_timer m_timer;
    unsigned m_generation = 0;
    bool m_timing = false;
    std::chrono::steady_clock::time_point m_deadline;
    // Bytes beyond one read never pile up: the parser takes them as they come and refuses at its limits.
    beast::flat_buffer m_buffer { 4 * HttpFraming::maxHeaderBytes };
    std::optional<HttpFraming::Parser> m_parser;
    QByteArray m_body;
    http::response<http::span_body<const char>> m_response;
    std::shared_ptr<void> m_slot;
    std::unique_ptr<std::array<char, 4096>> m_drain;
    Phase m_phase = Phase::idle;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

void ServingThread::adopt(tcp::socket socket, const QHostAddress& client, const QByteArray& network)
{
    if (stopping) {
        error_code ignored;
        socket.close(ignored);
        server->released(network, *this);
        return;
    }
    // Small JSON answers go out at once instead of waiting for the client's delayed acknowledgement.
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (server->tls) {
        std::make_shared<HttpConnection<asio::ssl::stream<tcp::socket>>>(
            *this, client, network, std::move(socket), *server->tls)
            ->start();
    } else {
        std::make_shared<HttpConnection<tcp::socket>>(*this, client, network, std::move(socket))->start();
    }
}

} // namespace

CloudResult<Done> CloudServer::Impl::listen()
{
    const auto fail = [](const QString& message) { return CloudError { CloudError::Kind::other, message }; };
    if (settings.tls) {
        try {
            tls.emplace(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            tls->use_certificate_chain(asio::buffer(
                settings.tls->certificateChain.constData(), size_t(settings.tls->certificateChain.size())));
            tls->use_private_key(
                asio::buffer(settings.tls->privateKey.constData(), size_t(settings.tls->privateKey.size())),
                asio::ssl::context::pem);
        } catch (const boost::system::system_error& e) {
            tls.reset();
            return fail(QStringLiteral("the TLS certificate or key is not usable: %1")
                            .arg(QString::fromStdString(e.code().message())));
        }
    }
    error_code e;
    const asio::ip::address address = asio::ip::make_address(settings.address.toString().toStdString(), e);
    if (e)
        return fail(QStringLiteral("%1 is not an address to listen on").arg(settings.address.toString()));
    const tcp::endpoint endpoint(address, settings.port);
    if (acceptor.open(endpoint.protocol(), e) || acceptor.set_option(tcp::acceptor::reuse_address(true), e)
        || acceptor.bind(endpoint, e) || acceptor.listen(512, e)) {
        error_code ignored;
        acceptor.close(ignored);
        return fail(QString::fromStdString(e.message()));
    }
    port = acceptor.local_endpoint(e).port();

    maxConnections = settings.maxConnections;
    if (maxConnections <= 0) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : limit.rlim_cur;
        maxConnections = int(
            std::max<rlim_t>(16, std::min<rlim_t>(soft, 1 << 20) - reservedDescriptors - rlim_t(2 * settings.threads)));
    }

    for (int i = 0; i < settings.threads; ++i)
        threads.push_back(std::make_unique<ServingThread>(this));
    acceptNext();
    acceptThread = std::thread([this] { acceptIo.run(); });
    return Done {};
}

void CloudServer::Impl::acceptNext()
{
    // The thread with the fewest open connections: an even spread keeps one thread's queue from being the tail.
    ServingThread* target = threads.front().get();
    for (const auto& t : threads) {
        if (t->load < target->load)
            target = t.get();
    }
    acceptor.async_accept(target->io, peer, [this, target](error_code e, tcp::socket socket) {
        if (e == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (e) {
            // Out of descriptors or a connection reset before it was taken: try again shortly.
            retry.expires_after(std::chrono::milliseconds(50));
            retry.async_wait([this](error_code e) {
                if (!e)
                    acceptNext();
            });
            return;
        }
        admit(*target, std::move(socket), peer);
        acceptNext();
    });
}

void CloudServer::Impl::admit(ServingThread& target, tcp::socket socket, const tcp::endpoint& from)
{
    const asio::ip::address address = plain(from.address());
    const QByteArray network = networkKey(address);
    {
        std::lock_guard lock(countMutex);
        int& held = perNetwork[network];
        // In the last quarter a network's share shrinks with the room left, down to one connection: networks
        // holding many stop well before the cap, and there is room for a client holding none until the end.
        const int quarter = std::max(1, maxConnections / 4);
        const int room = maxConnections - open;
        const bool crowded = room <= quarter && held >= std::max(1, settings.crowdedShare * room / quarter);
        if (stopped || (settings.maxConnectionsPerNetwork > 0 && held >= settings.maxConnectionsPerNetwork)
            || open >= maxConnections || crowded) {
            if (held == 0)
                perNetwork.remove(network);
            error_code ignored;
            socket.close(ignored);
            return;
        }
        ++held;
        ++open;
        ++target.load;
    }
    const QHostAddress client(QString::fromStdString(address.to_string()));
    asio::post(target.io, [&target, socket = std::move(socket), client, network]() mutable {
        target.adopt(std::move(socket), client, network);
    });
}

void CloudServer::Impl::released(const QByteArray& network, ServingThread& thread)
{
    std::lock_guard lock(countMutex);
    --thread.load;
    --open;
    auto it = perNetwork.find(network);
    if (it != perNetwork.end() && --*it <= 0)
        perNetwork.erase(it);
}

void CloudServer::Impl::stop(int graceMs)
{
    {
        std::lock_guard lock(countMutex);
        if (stopped)
            return;
        stopped = true;
    }
    if (acceptThread.joinable()) {
        asio::post(acceptIo, [this] {
            error_code ignored;
            acceptor.close(ignored);
            retry.cancel();
        });
        acceptThread.join();
    }
    for (auto& thread : threads)
        thread->beginStop(graceMs);
    threads.clear();
}

CloudServer::CloudServer(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings)
    : d(std::make_unique<Impl>(storage, limits, settings))
{
    if (storage->settings().driver == CloudStorageSettings::Driver::sqlite)
        d->settings.threads = 1;
    d->settings.threads = std::max(1, d->settings.threads);
}

CloudServer::~CloudServer()
{
    stop();
}

CloudResult<Done> CloudServer::listen()
{
    return d->listen();
}

quint16 CloudServer::port() const
{
    return d->port;
}

int CloudServer::maxConnections() const
{
    return d->maxConnections;
}

void CloudServer::stop(int graceMs)
{
    d->stop(graceMs);
}

int CloudServer::raiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT_MAX) ? INT_MAX : int(limit.rlim_cur);
}
