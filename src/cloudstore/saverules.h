#pragma once

#include "cloudrecord.h"

#include <optional>

//! What one save does to the stored gallery records, decided from what is stored, what came in and who
//! sent it. Counts change only through `raiseCounterOnce`: by one, at most once per user and record.
namespace SaveRules {

//! A stored record and the user who created it.
struct Stored
{
    CloudRecord record;
    QString owner;
};

//! The steps of one save, in this order; none at all answers the stored record unchanged.
struct Decision
{
    std::optional<CloudError> error;
    //! A new record, its counter at the type's first count whatever was sent.
    bool insert = false;
    //! The creator's change of everything but the counter, based on the current change tag.
    bool updateOwnedFields = false;
    //! One use of the record by the caller: the counter rises by one unless this caller raised it before.
    bool raiseCounterOnce = false;
    bool operator==(const Decision&) const = default;
};

//! Speaks for the caller: sets a missing "author" (Creation) or "viewer" (use records) to `user`, refuses
//! another user's, and refuses a use or rank record whose name is not the one its fields imply (or a
//! Creation that takes such a name).
[[nodiscard]] std::optional<CloudError> claim(CloudRecord& record, const QString& user);

//! `incoming` has passed validation; `claim` has run on it unless another user owns the stored record.
[[nodiscard]] Decision decide(const std::optional<Stored>& stored, const CloudRecord& incoming, const QString& user);

} // namespace SaveRules
