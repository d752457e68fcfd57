/*
 * Runs BoundedFetch against a local HTTP server and checks that size, status and time limits cut a
 * transfer off with the right outcome. A test routes prepared answers to paths, fetches /asked
 * under a Policy and waits for the coroutine. It then looks at both ends: the Answer the caller
 * gets, and the requests, connections and bytes the server counted. The server must be listening
 * before its base address is used in a request.
 */
#include "boundedfetch.h"

#include "loopbackhttpserver.h"

#include <QCoro/QCoroTask>

#include <QTest>

// Needed so that the type can be a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)
Q_DECLARE_METATYPE(BoundedFetch::Outcome)

namespace {

// Builds a server response. Size is given apart from the body, so a row can ask for a huge
// transfer with an empty body and the test need not hold those bytes.
LoopbackHttpServer::Response answer(
    int status, QByteArray body, qint64 size = -1, bool declareLength = true, int dripMs = 0)
{
    LoopbackHttpServer::Response r;
    r.status = status;
    r.body = std::move(body);
    r.size = size;
    r.declareLength = declareLength;
    r.dripMs = dripMs;
    return r;
}

// The location is a bare path, so the fetch has to resolve it against the address it asked for.
LoopbackHttpServer::Response redirectTo(const QByteArray& path)
{
    LoopbackHttpServer::Response r = answer(302, {});
    r.headers = { { "Location", path } };
    return r;
}

// 64 MiB is 64 times the 1 MiB cap used below, and far above the 8 MiB the server may have sent,
// so a transfer that runs to its end cannot pass.
constexpr qint64 huge = 64 * 1024 * 1024;

} // namespace

class TestBoundedFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAreBounded_data()
    {
        QTest::addColumn<LoopbackHttpServer::Response>("response");
        QTest::addColumn<bool>("followRedirects");
        QTest::addColumn<bool>("statusAtHeaders");
        QTest::addColumn<BoundedFetch::Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        using O = BoundedFetch::Outcome;
        QTest::addRow("small answer") << answer(200, "hello") << false << false << O::answered << 200
                                      << QByteArray("hello");
        QTest::addRow("declared too large")
            << answer(200, {}, huge) << false << false << O::tooLarge << 200 << QByteArray();
        // Without a declared length the headers give no warning, so the limit has to be found by
        // counting the bytes as they arrive.
        QTest::addRow("endless without a length")
            << answer(200, {}, huge, false) << false << false << O::tooLarge << 200 << QByteArray();
        QTest::addRow("error page read") << answer(404, "gone") << false << false << O::answered << 404
                                         << QByteArray("gone");
        // With statusAtHeaders set, the status decides before the body does: the outcome is
        // refusedStatus although the body would also be too large.
        QTest::addRow("error page refused at the headers")
            << answer(404, {}, huge) << false << true << O::refusedStatus << 404 << QByteArray();
        QTest::addRow("redirect is the answer")
            << redirectTo("/elsewhere") << false << false << O::answered << 302 << QByteArray();
        // statusAtHeaders is on here as well, so a 302 that is being followed must not count as a
        // refused status.
        QTest::addRow("redirect followed")
            << redirectTo("/elsewhere") << true << true << O::answered << 200 << QByteArray("there");
        // Sent one byte per 20 ms, 200 bytes would take 4 s against a deadline of 1 s. The bytes
        // keep coming, so a timeout that restarts on progress would not end it.
        QTest::addRow("dripping past the deadline")
            << answer(200, QByteArray(200, 'x'), -1, true, 20) << false << false << O::late << 200 << QByteArray();
    }
    void answersAreBounded()
    {
        QFETCH(LoopbackHttpServer::Response, response);
        QFETCH(bool, followRedirects);
        QFETCH(bool, statusAtHeaders);
        QFETCH(BoundedFetch::Outcome, outcome);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route("/asked", response);
        // Reached only when the redirect is followed; the request count below shows whether it
        // was.
        server.route("/elsewhere", answer(200, "there"));
        QNetworkAccessManager network;
        BoundedFetch::Policy policy;
        policy.maxBytes = 1024 * 1024;
        policy.deadline = std::chrono::milliseconds(1000);
        policy.followRedirects = followRedirects;
        policy.statusAtHeaders = statusAtHeaders;
        const BoundedFetch::Answer got = QCoro::waitFor(
            BoundedFetch::fetch(network, QNetworkRequest(QUrl(server.base() + QStringLiteral("/asked"))), policy));
        QCOMPARE(got.outcome, outcome);
        // A late answer may be cut at different points, so its status is left unchecked.
        if (outcome != BoundedFetch::Outcome::late)
            QCOMPARE(got.status, status);
        QCOMPARE(got.body, body);
        // Nothing unbounded was ever taken in: a cut transfer stopped long before its end, counted once the server
        // has seen the hang-up (a whole answer may keep its connection for the next request).
        if (outcome != BoundedFetch::Outcome::answered)
            QTRY_COMPARE(server.openConnections(), 0);
        // Allows for data already in socket buffers when the client hangs up: more than the 1 MiB
        // cap, but well short of 64 MiB.
        QVERIFY2(
            server.streamedBodyBytes() <= 8 * 1024 * 1024, qPrintable(QString::number(server.streamedBodyBytes())));
        // A followed redirect costs two requests, one for each path; in the other cases a single
        // request must do, without a retry.
        QCOMPARE(server.requests().size(), followRedirects && response.status == 302 ? 2 : 1);
        QCOMPARE(got.timedOut(), outcome == BoundedFetch::Outcome::late);
    }

    void capCanDependOnTheFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<BoundedFetch::Outcome>("outcome");
        // 100 bytes exceed the cap of 10 for unmarked data, while the 101 bytes of the next row
        // stay under the 1000 for data starting with F.
        QTest::addRow("plain text, small cap") << QByteArray(100, 'x') << BoundedFetch::Outcome::tooLarge;
        QTest::addRow("marked, large cap")
            << (QByteArray("F") + QByteArray(100, 'x')) << BoundedFetch::Outcome::answered;
    }
    void capCanDependOnTheFirstBytes()
    {
        QFETCH(QByteArray, body);
        QFETCH(BoundedFetch::Outcome, outcome);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // No length is declared, so the cap has to be chosen from the bytes that arrive.
        server.route("/asked", answer(200, body, -1, false));
        QNetworkAccessManager network;
        BoundedFetch::Policy policy;
        policy.maxBytes = 1000;
        // Chooses the cap from the bytes seen so far; maxBytes stays at 1000, so the 10 must come
        // from this function.
        policy.maxBytesFor = [](const QByteArray& seen) { return seen.startsWith('F') ? 1000 : 10; };
        const BoundedFetch::Answer got = QCoro::waitFor(
            BoundedFetch::fetch(network, QNetworkRequest(QUrl(server.base() + QStringLiteral("/asked"))), policy));
        QCOMPARE(got.outcome, outcome);
        // The answer names the cap that was exceeded, 10 here, and 0 when the body fitted.
        QCOMPARE(got.cap, outcome == BoundedFetch::Outcome::tooLarge ? 10 : 0);
        QCOMPARE(got.body, outcome == BoundedFetch::Outcome::answered ? body : QByteArray());
    }

    void postSendsItsBody()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route("/asked", answer(200, "ok"));
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(server.base() + QStringLiteral("/asked")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Passing a body makes the request a POST. The empty braces leave the policy at its
        // defaults.
        const BoundedFetch::Answer got
            = QCoro::waitFor(BoundedFetch::fetch(network, request, {}, QByteArray("{\"a\":1}")));
        QCOMPARE(got.body, QByteArray("ok"));
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
        QCOMPARE(server.requests().first().body, QByteArray("{\"a\":1}"));
    }
};

// Networking needs an event loop and so a core application, but no GUI.
QTEST_GUILESS_MAIN(TestBoundedFetch)

#include "tst_boundedfetch.moc"
