#pragma once

// A phone's side of the remote control without a browser: blocking HTTP and WebSocket clients (Boost.Beast) that
// a test runs off the main thread while the main thread serves, through `offMain`.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>

namespace remoteclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

//! Runs `f` on a thread of its own and keeps the main thread's events moving until it returns.
template <typename F> auto offMain(F&& f)
{
    auto future = std::async(std::launch::async, std::forward<F>(f));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.get();
}

inline std::string hostOf(quint16 port)
{
    return "127.0.0.1:" + std::to_string(port);
}

inline std::string originOf(quint16 port)
{
    return "http://" + hostOf(port);
}

inline void receiveTimeout(tcp::socket& socket, int seconds)
{
    timeval timeout { seconds, 0 };
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

struct Reply
{
    int status = 0; //!< 0: no answer (refused, closed)
    std::string body;
    std::map<std::string, std::string> headers;
};

struct Request
{
    std::string method = "GET";
    std::string target = "/";
    std::optional<std::string> host; //!< default: the server's own
    std::optional<std::string> origin; //!< default: none
    std::string token; //!< sent as a bearer token when not empty
    std::string body;
    std::size_t extraHeaderBytes = 0; //!< a padding header this long
};

//! One request on a fresh connection.
inline Reply send(quint16 port, const Request& request)
{
    Reply reply;
    try {
        asio::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        receiveTimeout(socket, 10);
        http::request<http::string_body> message(http::string_to_verb(request.method), request.target, 11);
        message.set(http::field::host, request.host.value_or(hostOf(port)));
        if (request.origin)
            message.set(http::field::origin, *request.origin);
        if (!request.token.empty())
            message.set(http::field::authorization, "Bearer " + request.token);
        if (request.extraHeaderBytes)
            message.set("X-Padding", std::string(request.extraHeaderBytes, 'x'));
        message.body() = request.body;
        if (!request.body.empty())
            message.set(http::field::content_type, "application/json");
        message.prepare_payload();
        http::write(socket, message);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        reply.status = int(response.result_int());
        reply.body = response.body();
        for (const auto& field : response)
            reply.headers[std::string(field.name_string())] = std::string(field.value());
    } catch (const std::exception& e) {
        reply.body = e.what();
    }
    return reply;
}

//! One phone's WebSocket.
class Socket
{
public:
    //! Opens /ws with these Host and Origin headers (none for an empty origin); false when refused.
    bool open(
        quint16 port, const std::optional<std::string>& origin, const std::optional<std::string>& host = std::nullopt)
    {
        try {
            m_ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
            receiveTimeout(m_ws.next_layer(), 10);
            m_ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
                if (origin)
                    request.set(http::field::origin, *origin);
                else
                    request.erase(http::field::origin);
            }));
            m_ws.handshake(host.value_or(hostOf(port)), "/ws");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool sendText(const std::string& text)
    {
        try {
            m_ws.text(true);
            m_ws.write(asio::buffer(text));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    //! The next text message, skipping picture frames; nothing once the socket has closed or gone quiet.
    std::optional<std::string> readText()
    {
        try {
            for (;;) {
                beast::flat_buffer buffer;
                m_ws.read(buffer);
                if (m_ws.got_text())
                    return beast::buffers_to_string(buffer.data());
                ++m_frames;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    //! The next picture frame's bytes; nothing once closed.
    std::optional<std::string> readFrame()
    {
        try {
            for (;;) {
                beast::flat_buffer buffer;
                m_ws.read(buffer);
                if (!m_ws.got_text())
                    return beast::buffers_to_string(buffer.data());
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    //! Reads until the server closes the socket; true when it did (not a time-out).
    bool readUntilClosed()
    {
        try {
            for (;;) {
                beast::flat_buffer buffer;
                m_ws.read(buffer);
            }
        } catch (const beast::system_error& error) {
            return error.code() == websocket::error::closed || error.code() == asio::error::eof
                || error.code() == asio::error::connection_reset;
        }
    }

    [[nodiscard]] int framesSkipped() const { return m_frames; }

private:
    asio::io_context m_ioc;
    websocket::stream<tcp::socket> m_ws { m_ioc };
    int m_frames = 0;
};

} // namespace remoteclient
