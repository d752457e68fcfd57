#pragma once

#include <QString>
#include <QStringList>

#include <vector>

//! The members of a look as the tool's --set and --help know them, read from the look record's own property
//! table, so that a member added to the record shows up here without a second list to keep.
namespace LookMembers {

struct Member {
    enum class Kind { text, optionalText, number, flag, option, colour };
    QString name; //!< the stored form's member name
    Kind kind = Kind::text;
    QStringList cases; //!< stored case names of an option, in declaration order
};

//! Every member, in the record's order.
[[nodiscard]] const std::vector<Member>& all();

//! The member of that name, or nothing.
[[nodiscard]] const Member* find(const QString& name);

//! "text", "number", "true or false", "one of led, hd", ... for help and error messages.
[[nodiscard]] QString describe(const Member& member);

} // namespace LookMembers
