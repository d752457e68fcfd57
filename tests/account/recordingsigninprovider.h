#pragma once

#include "signinprovider.h"

#include <QCoro/QCoroSignal>
#include <QObject>

#include <optional>

//! A sign-in service whose answers the test gives: each sign-in waits until `answer()` is called.
class RecordingSignInProvider : public QObject, public SignInProvider
{
    Q_OBJECT

public:
    explicit RecordingSignInProvider(QString name = QStringLiteral("Example ID"))
        : m_name(std::move(name))
    { }

    [[nodiscard]] QString serviceName() const override { return m_name; }
    [[nodiscard]] bool isAvailable() const override { return available; }
    //! Ends the waiting sign-in as cancelled, as a real service does.
    void cancel() override
    {
        ++m_cancels;
        if (m_waiting)
            answer(SignInError { SignInError::Kind::canceled, {} });
    }

    QCoro::Task<SignInResult> signIn() override
    {
        ++m_calls;
        m_waiting = true;
        co_await qCoro(this, &RecordingSignInProvider::answered);
        m_waiting = false;
        co_return *m_answer;
    }

    //! Ends the waiting sign-in with this result.
    void answer(const SignInResult& result)
    {
        m_answer = result;
        Q_EMIT answered();
    }

    [[nodiscard]] int calls() const { return m_calls; }
    [[nodiscard]] int cancels() const { return m_cancels; }
    bool available = true;
    [[nodiscard]] bool isWaiting() const { return m_waiting; }

Q_SIGNALS:
    void answered();

private:
    QString m_name;
    std::optional<SignInResult> m_answer;
    int m_calls = 0;
    int m_cancels = 0;
    bool m_waiting = false;
};
