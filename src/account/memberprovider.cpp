/*
 * Maps each provider case to its stored string and back; the reverse lookup reuses the forward
 * mapping, so the two cannot disagree.
 */
#include "memberprovider.h"

QString memberProviderRawValue(MemberProvider provider)
{
    switch (provider) {
    case MemberProvider::openId:
        return QStringLiteral("apple");
    case MemberProvider::guest:
        return QStringLiteral("guest");
    }
    return {};
}

std::optional<MemberProvider> memberProviderFromRawValue(const QString& raw)
{
    // A new case must be listed here too, or its stored string will not decode.
    for (MemberProvider provider : { MemberProvider::openId, MemberProvider::guest }) {
        if (raw == memberProviderRawValue(provider))
            return provider;
    }
    return std::nullopt;
}
