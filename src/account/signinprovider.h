#pragma once

#include "personname.h"
#include "result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

//! What the sign-in service vouches for: the user, and the e-mail and name parts when it shares them.
struct SignInCredential
{
    QString user; //!< stable and unique across services (qualified by the service that issued it)
    std::optional<QString> email;
    PersonNameParts name;
};

//! Why a sign-in did not give an answer.
struct SignInError
{
    enum class Kind {
        canceled, //!< the user turned it down or walked away: nothing to show
        notSetUp, //!< this installation cannot sign in until someone configures the service; `description` says why, if
                  //!< not empty
        failed, //!< anything else; `description` says what
    };
    Kind kind = Kind::failed;
    QString description;
};

//! The credential, or none when the service answered but not with a member credential.
using SignInOutcome = std::optional<SignInCredential>;
using SignInResult = Result<SignInOutcome, SignInError>;

//! The account sign-in service: one interactive sign-in at a time, answering with a credential or an error.
class SignInProvider
{
public:
    virtual ~SignInProvider();

    //! The service's name as the screens show it ("Sign in with …").
    [[nodiscard]] virtual QString serviceName() const = 0;
    //! Runs one sign-in to its end; the provider must outlive the task.
    [[nodiscard]] virtual QCoro::Task<SignInResult> signIn() = 0;
    //! Whether this installation can sign in at all (a service is set up for it).
    [[nodiscard]] virtual bool isAvailable() const { return true; }
    //! Ends the running sign-in at once, as cancelled, keeping nothing; nothing when none runs.
    virtual void cancel() { }
};
