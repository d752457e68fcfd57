/*
 * Gives the profile its QML-facing values, equality and hash. Absent texts become an invalid
 * QVariant, and stored seconds become dates through ReferenceTime.
 */
#include "memberprofile.h"

#include "referencetime.h"
#include "signcolor.h"

#include <QHashFunctions>

QVariant MemberProfile::emailVariant() const
{
    return email ? QVariant(*email) : QVariant();
}

QVariant MemberProfile::fullNameVariant() const
{
    return fullName ? QVariant(*fullName) : QVariant();
}

QDateTime MemberProfile::createdAtDateTime() const
{
    return ReferenceTime::dateTime(createdAt);
}

QDateTime MemberProfile::lastSignInAtDateTime() const
{
    return ReferenceTime::dateTime(lastSignInAt);
}

// Times compare as exact doubles, without tolerance. A field added here or to qHash() must suit
// both, since equal profiles have to hash alike.
bool operator==(const MemberProfile& a, const MemberProfile& b)
{
    return a.userID == b.userID && a.email == b.email && a.fullName == b.fullName && a.displayName == b.displayName
        && a.provider == b.provider && a.createdAt == b.createdAt && a.lastSignInAt == b.lastSignInAt;
}

size_t qHash(const MemberProfile& profile, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, profile.userID);
    // The presence flag is mixed in first, so an absent email and an empty one feed the hash
    // differently, just as they compare unequal.
    seed = combine(seed, profile.email.has_value());
    if (profile.email)
        seed = combine(seed, *profile.email);
    seed = combine(seed, profile.fullName.has_value());
    if (profile.fullName)
        seed = combine(seed, *profile.fullName);
    seed = combine(seed, profile.displayName);
    seed = combine(seed, int(profile.provider));
    seed = combine(seed, qHashDouble(profile.createdAt, 0));
    seed = combine(seed, qHashDouble(profile.lastSignInAt, 0));
    return seed;
}
