#include "boundedfetch.h"

#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        // Not disconnect(): that would also cut the reply's own link to the network thread, whose abort it
        // signals only after finished(), which is where the task may be ending; the handlers go quiet instead.
        reply->abort();
        reply->deleteLater();
    }
};

// What the reply's signals learn while it runs; shared with them, so a reply that outlives its task stays harmless.
struct Transfer
{
    bool done = false; //!< the task has moved on: nothing the reply still emits may act
    QByteArray body;
    bool tooLarge = false;
    bool late = false;
    int refusedStatus = 0;
    qint64 cap = 0;
};

// Awaits one emission of a signal and resumes right inside it. QCoro's own signal awaiter resumes through the event
// loop, and an owner that aborts its replies must see every waiting fetch end before it goes on.
template <typename Object, typename Signal> struct EmittedNow
{
    Object* object;
    Signal signal;
    QMetaObject::Connection connection {};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection = QObject::connect(object, signal, object, [this, waiting] {
            QObject::disconnect(connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept { }
};
// Spelled out for compilers without deduction for aggregates (clang before 17, which clang-tidy runs on).
template <typename Object, typename Signal> EmittedNow(Object*, Signal) -> EmittedNow<Object, Signal>;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

constexpr qint64 readAhead = 256 * 1024;

} // namespace

QCoro::Task<BoundedFetch::Answer> BoundedFetch::fetch(
    QNetworkAccessManager& network, QNetworkRequest request, Policy given, std::optional<QByteArray> postBody)
{
    auto policy = std::make_shared<const Policy>(std::move(given));
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(int(policy->deadline.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        policy->followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        postBody ? network.post(request, *postBody) : network.get(request));
    QNetworkReply* r = reply.get();
    // The network thread reads ahead only this far, so bytes that arrive while a refusal or a cut is on its way
    // wait in the socket instead of being received.
    r->setReadBufferSize(readAhead);
    auto transfer = std::make_shared<Transfer>();
    const auto capFor = [policy](const QByteArray& body) {
        return policy->maxBytesFor ? std::min(policy->maxBytes, policy->maxBytesFor(body)) : policy->maxBytes;
    };
    const auto cut = [r, transfer](qint64 cap) {
        transfer->tooLarge = true;
        transfer->cap = cap;
        transfer->body.clear();
        r->abort();
    };

    // The status is judged when the headers arrive and the size while bytes do, so neither an error page nor an
    // endless body is ever read whole.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, transfer, policy, cut] {
        if (transfer->done || transfer->tooLarge || transfer->refusedStatus)
            return;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && policy->statusAtHeaders) {
            // A redirect being followed is the network layer's; its outcome is judged when it arrives.
            if (policy->followRedirects && status.toInt() >= 300 && status.toInt() <= 399)
                return;
            if (!isSuccess(status.toInt())) {
                transfer->refusedStatus = status.toInt();
                // Not from inside this signal: the network layer reports the status's own error right after it.
                QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
                return;
            }
        }
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > policy->maxBytes)
            cut(policy->maxBytes);
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, transfer, capFor, cut] {
        if (transfer->done || transfer->tooLarge || transfer->refusedStatus)
            return;
        transfer->body += r->readAll();
        if (const qint64 cap = capFor(transfer->body); transfer->body.size() > cap)
            cut(cap);
    });
    // The transfer timeout only fires when nothing arrives; a server dripping bytes is stopped by this.
    auto* deadline = new QTimer(r);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, r, [r, transfer] {
        if (transfer->done)
            return;
        transfer->late = true;
        r->abort();
    });
    deadline->start(policy->deadline);
    if (!r->isFinished())
        co_await EmittedNow { r, &QNetworkReply::finished };
    deadline->stop();
    transfer->done = true;
    if (!transfer->tooLarge && !transfer->refusedStatus && !transfer->late) {
        transfer->body += r->readAll();
        if (const qint64 cap = capFor(transfer->body); transfer->body.size() > cap) {
            transfer->tooLarge = true;
            transfer->cap = cap;
            transfer->body.clear();
        }
    }

    Answer answer;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.error = r->error();
    answer.errorString = r->errorString();
    if (transfer->refusedStatus) {
        answer.outcome = Outcome::refusedStatus;
        answer.status = transfer->refusedStatus;
    } else if (transfer->tooLarge) {
        answer.outcome = Outcome::tooLarge;
        answer.cap = transfer->cap;
    } else if (transfer->late) {
        answer.outcome = Outcome::late;
    } else {
        answer.body = std::move(transfer->body);
    }
    co_return answer;
}
