/*
 * Derives a table of look members from the Qt property data of SignLook and answers lookups and
 * help texts from it. The table is built once on first use and then only read, so the properties'
 * declared types decide how each member is described and how its override values are treated.
 */
#include "lookmembers.h"

#include "signlook.h"

#include <QMetaEnum>
#include <QMetaProperty>

namespace LookMembers {

namespace {

std::vector<Member> build()
{
    std::vector<Member> members;
    const QMetaObject& meta = SignLook::staticMetaObject;
    // Starting at the offset leaves out properties inherited from a base.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        Member m;
        m.name = QString::fromLatin1(property.name());
        // Enumerations are recognised first, since each has a type of its own that the fixed
        // comparisons below cannot match.
        if (property.isEnumType()) {
            m.kind = Member::Kind::option;
            const QMetaEnum cases = property.enumerator();
            for (int k = 0; k < cases.keyCount(); ++k) {
                // Cases named like C++ keywords carry a trailing underscore in code only ("double_" is "double").
                QString name = QString::fromLatin1(cases.key(k));
                if (name.endsWith(u'_'))
                    name.chop(1);
                m.cases.append(name);
            }
        } else if (property.metaType() == QMetaType::fromType<QString>()) {
            m.kind = Member::Kind::text;
        } else if (property.metaType() == QMetaType::fromType<QVariant>()) {
            m.kind = Member::Kind::optionalText; // customFontID: absent or an id
        } else if (property.metaType() == QMetaType::fromType<double>()) {
            m.kind = Member::Kind::number;
        } else if (property.metaType() == QMetaType::fromType<bool>()) {
            m.kind = Member::Kind::flag;
        } else if (property.metaType() == QMetaType::fromType<SignColor>()) {
            m.kind = Member::Kind::colour;
        }
        // A property whose type matches no branch is still listed and keeps the default kind,
        // text.
        members.push_back(std::move(m));
    }
    return members;
}

// Reads the part names from SignColor's own properties, so the help text follows changes to that
// type.
QString colourParts()
{
    QStringList parts;
    const QMetaObject& meta = SignColor::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        parts.append(QString::fromLatin1(meta.property(i).name()));
    return parts.join(QStringLiteral(", "));
}

} // namespace

const std::vector<Member>& all()
{
    // The list never changes after this, so pointers handed out by find stay valid while the
    // program runs.
    static const std::vector<Member> members = build();
    return members;
}

// The comparison is exact, including case; callers must handle a null result for an unknown name.
const Member* find(const QString& name)
{
    for (const Member& m : all()) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

QString describe(const Member& member)
{
    // Without a default case a compiler can warn when a new kind is not handled here.
    switch (member.kind) {
    case Member::Kind::text:
        return QStringLiteral("text");
    case Member::Kind::optionalText:
        return QStringLiteral("text, or null for none");
    case Member::Kind::number:
        return QStringLiteral("number");
    case Member::Kind::flag:
        return QStringLiteral("true or false");
    case Member::Kind::option:
        return QStringLiteral("one of ") + member.cases.join(QStringLiteral(", "));
    case Member::Kind::colour:
        return QStringLiteral("colour {%1}, numbers 0 to 1; one part as %2.red=0.5").arg(colourParts(), member.name);
    }
    return {};
}

} // namespace LookMembers
