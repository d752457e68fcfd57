#pragma once

#include "memberprovider.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

//! The member identity kept on the device: who signed in, the name shown, and when.
struct MemberProfile
{
    Q_GADGET
    QML_VALUE_TYPE(memberProfile)
    Q_PROPERTY(QString userID MEMBER userID)
    // Undefined in QML means absent.
    Q_PROPERTY(QVariant email READ emailVariant)
    Q_PROPERTY(QVariant fullName READ fullNameVariant)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString provider READ providerRawValue)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime)
    Q_PROPERTY(QDateTime lastSignInAt READ lastSignInAtDateTime)

public:
    QString userID;
    std::optional<QString> email;
    std::optional<QString> fullName;
    QString displayName;
    MemberProvider provider = MemberProvider::openId;
    double createdAt = 0; //!< seconds since 2001-01-01T00:00:00Z, kept as stored so a round trip is exact
    double lastSignInAt = 0;

    [[nodiscard]] QVariant emailVariant() const;
    [[nodiscard]] QVariant fullNameVariant() const;
    [[nodiscard]] QString providerRawValue() const { return memberProviderRawValue(provider); }
    [[nodiscard]] QDateTime createdAtDateTime() const;
    [[nodiscard]] QDateTime lastSignInAtDateTime() const;

    friend bool operator==(const MemberProfile& a, const MemberProfile& b);
    friend bool operator!=(const MemberProfile& a, const MemberProfile& b) { return !(a == b); }
};

size_t qHash(const MemberProfile& profile, size_t seed = 0);

Q_DECLARE_METATYPE(MemberProfile)
