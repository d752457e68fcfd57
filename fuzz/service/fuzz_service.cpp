// libFuzzer target for the service's request handling: any method, path, headers and body get an answer
// with a 2xx or 4xx status and a one-line JSON error, on SQLite in a temporary folder, and the service
// goes on serving. An input is read twice. Once as text: "METHOD PATH", header lines, an empty line, the
// body; "$CREDENTIAL" anywhere in a header stands for a registered device's credential. And once as the
// bytes of a connection, framed the way the service frames them, arriving in pieces: every request that
// frames is served, and framing stops at the first fault with 400, 413 or 431, never with a body over the
// limit taken in.
#include "abuselimits.h"
#include "cloudservice.h"
#include "cloudstorage.h"
#include "httpframing.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QUrl>

#include <boost/beast/core/flat_buffer.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "fuzz_service: %s %s\n", what, detail.constData());
    std::abort();
}

struct Service
{
    Service()
    {
        static int argc = 1;
        static char name[] = "fuzz_service";
        static char* argv[] = { name, nullptr };
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!dir.isValid())
            fail("no temporary folder");
        CloudStorageSettings settings;
        settings.driver = CloudStorageSettings::Driver::sqlite;
        settings.sqliteFile = dir.filePath(QStringLiteral("fuzz.sqlite"));
        storage = std::make_unique<CloudStorage>(settings);
        if (!storage->migrate().hasValue())
            fail("the storage does not open");
        const CloudResult<CloudRegistration> registered = storage->registerDevice();
        if (!registered.hasValue())
            fail("cannot register a device");
        credential = registered.value().credential.toLatin1();
        service = std::make_unique<CloudService>(storage.get(), &limits);
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<CloudStorage> storage;
    AbuseLimits limits;
    std::unique_ptr<CloudService> service;
    QByteArray credential;
};

Service& service()
{
    static Service s;
    return s;
}

void check(const CloudService::Response& answer, const QByteArray& input)
{
    if (answer.status < 200 || answer.status >= 500 || (answer.status >= 300 && answer.status < 400))
        fail("an answer that is neither 2xx nor 4xx:",
            QByteArray::number(answer.status) + ' ' + answer.body + " for " + input.left(300));
    const nlohmann::json body = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    if (!body.is_object())
        fail("an answer that is not a JSON object:", answer.body.left(300));
    if (answer.status >= 400) {
        if (!body.contains("error") || !body["error"].is_string() || !body.contains("reason"))
            fail("an error without \"error\" and \"reason\":", answer.body.left(300));
        const std::string message = body["error"].get<std::string>();
        if (message.empty() || message.find('\n') != std::string::npos || message.find('\r') != std::string::npos)
            fail("an error message that is not one line:", answer.body.left(300));
    }
}

namespace http = boost::beast::http;

void serveFramed(Service& s, HttpFraming::Parser& parser, const QByteArray& input)
{
    auto& request = parser.get();
    if (request.body().size() > HttpFraming::maxBodyBytes)
        fail("a body over the limit was taken in:", QByteArray::number(qulonglong(request.body().size())));
    CloudService::Request r;
    r.method = QByteArray(request.method_string().data(), qsizetype(request.method_string().size()));
    const auto target = request.target();
    r.path = QUrl::fromEncoded(QByteArray(target.data(), qsizetype(target.size()))).path();
    r.body = QByteArray(request.body().data(), qsizetype(request.body().size()));
    const auto authorization = request[http::field::authorization];
    r.authorization
        = QByteArray(authorization.data(), qsizetype(authorization.size())).replace("$CREDENTIAL", s.credential);
    r.client = QHostAddress(QHostAddress::LocalHost);
    check(s.service->serve(r), input);
}

void checkRefusal(int status, const QByteArray& input)
{
    if (status != 400 && status != 413 && status != 431)
        fail("a framing fault answered with",
            QByteArray::number(status) + " for " + input.left(300).toPercentEncoding());
    check(CloudService::refusal(status), input);
}

// The input as a connection's bytes, in pieces of growing size: requests are framed one after the other
// until the bytes end or one does not frame.
void frame(Service& s, const QByteArray& input)
{
    boost::beast::flat_buffer buffer;
    std::optional<HttpFraming::Parser> parser;
    bool headerChecked = false;
    const auto fresh = [&] {
        parser.emplace();
        HttpFraming::limit(*parser);
        headerChecked = false;
    };
    fresh();
    qsizetype at = 0;
    for (qsizetype piece = 1; at < input.size(); piece = piece * 3 + 1) {
        const qsizetype n = std::min(piece, input.size() - at);
        const auto space = buffer.prepare(size_t(n));
        std::memcpy(space.data(), input.constData() + at, size_t(n));
        buffer.commit(size_t(n));
        at += n;
        for (;;) {
            boost::beast::error_code error;
            // The header alone first, as a connection reads it, so that it is judged before any body.
            parser->eager(headerChecked);
            buffer.consume(parser->put(buffer.data(), error));
            if (error == http::error::need_more)
                break;
            if (error) {
                checkRefusal(HttpFraming::readFault(error), input);
                return;
            }
            if (parser->is_header_done() && !headerChecked) {
                headerChecked = true;
                if (const int status = HttpFraming::headerFault(*parser)) {
                    checkRefusal(status, input);
                    return;
                }
            }
            if (parser->is_done()) {
                serveFramed(s, *parser, input);
                fresh();
            }
            if (buffer.size() == 0)
                break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Service& s = service();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    frame(s, input);
    const qsizetype headEnd = input.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? input : input.left(headEnd);
    CloudService::Request request;
    request.body = headEnd < 0 ? QByteArray() : input.mid(headEnd + 2);
    request.client = QHostAddress(QHostAddress::LocalHost);
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray first = lines.value(0);
    const qsizetype space = first.indexOf(' ');
    request.method = space < 0 ? first : first.left(space);
    request.path = QString::fromUtf8(space < 0 ? QByteArray() : first.mid(space + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().compare("Authorization", Qt::CaseInsensitive) == 0)
            request.authorization = lines[i].mid(colon + 1).trimmed().replace("$CREDENTIAL", s.credential);
    }
    check(s.service->serve(request), input);
    return 0;
}
