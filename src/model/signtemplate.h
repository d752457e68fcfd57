/*
 * Bundles a look with the id, title, category and text of a template as a copyable QML value,
 * whose equality and hash cover all five fields.
 */
#pragma once

#include "signlook.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

//! One built-in template; identified by `id` in lists.
struct SignTemplate
{
    Q_GADGET
    QML_VALUE_TYPE(signTemplate)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString category MEMBER category)
    Q_PROPERTY(SignLook look MEMBER look)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString id;
    QString title;
    QString category;
    SignLook look;
    // Separate from look.text; nothing in the record keeps the two in step, so equality compares
    // both.
    QString text;

    friend bool operator==(const SignTemplate& a, const SignTemplate& b)
    {
        return a.id == b.id && a.title == b.title && a.category == b.category && a.look == b.look && a.text == b.text;
    }
    friend bool operator!=(const SignTemplate& a, const SignTemplate& b) { return !(a == b); }
};

inline size_t qHash(const SignTemplate& t, size_t seed = 0)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, t.id);
    seed = combine(seed, t.title);
    seed = combine(seed, t.category);
    // The look is reduced to its own hash first and then mixed in as one value.
    seed = combine(seed, qHash(t.look));
    seed = combine(seed, t.text);
    return seed;
}

Q_DECLARE_METATYPE(SignTemplate)
