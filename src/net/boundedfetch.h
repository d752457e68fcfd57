#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

//! One HTTP exchange whose answer is bounded in size and time, so that no server (slow, endless, hostile) can
//! hold a task or fill memory: every feature that fetches goes through it.
class BoundedFetch
{
public:
    struct Policy
    {
        //! The body is cut off as soon as it passes this; a Content-Length above it ends the transfer at the headers.
        qint64 maxBytes = 4 * 1024 * 1024;
        //! When set, the cap for the body received so far (at most maxBytes), for answers whose first bytes say
        //! what they are.
        std::function<qint64(const QByteArray& body)> maxBytesFor;
        //! For the whole exchange, however slowly the bytes arrive.
        std::chrono::milliseconds deadline { 15000 };
        //! False: a redirect is the answer and is never followed (so a credential never travels to where it points).
        bool followRedirects = false;
        //! True: a status other than 2xx ends the transfer when the headers arrive, its body never read.
        bool statusAtHeaders = false;
    };
    enum class Outcome {
        answered, //!< the whole answer arrived (look at status and error)
        tooLarge, //!< the body passed its cap; nothing of it is kept
        late, //!< the deadline passed
        refusedStatus, //!< statusAtHeaders: the status was not 2xx
    };
    struct Answer
    {
        Outcome outcome = Outcome::answered;
        int status = 0; //!< the HTTP status; 0 when none arrived
        QByteArray body;
        qint64 cap = 0; //!< tooLarge: the cap the body passed
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;

        //! No HTTP status and the transfer was cut for taking too long (the deadline, or Qt's transfer timeout).
        [[nodiscard]] bool timedOut() const
        {
            return outcome == Outcome::late
                || (status == 0
                    && (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError));
        }
    };

    //! GET, or POST of `postBody`, with `request`; the task resumes inside the reply's own finished signal, so a
    //! caller that aborts its replies sees every waiting fetch end before it goes on.
    static QCoro::Task<Answer> fetch(QNetworkAccessManager& network, QNetworkRequest request, Policy policy,
        std::optional<QByteArray> postBody = std::nullopt);
};
