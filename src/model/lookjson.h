#pragma once

#include "result.h"
#include "signlook.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

//! Why a stored form did not decode, and which member was at fault.
struct DecodeError
{
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    Kind kind = Kind::dataCorrupted;
    QString member; //!< dotted path, e.g. "textColor.red"; empty when the input as a whole is at fault
    QString detail;

    [[nodiscard]] QString kindName() const;
    //! One line for people: the kind, the member and the detail.
    [[nodiscard]] QString message() const;
};

template <typename T> using Decoded = Result<T, DecodeError>;

namespace LookJson {

//! The look as one JSON object, members in table order; nullopt when a number is not finite (JSON has no NaN).
[[nodiscard]] std::optional<nlohmann::ordered_json> encode(const SignLook& look);
//! Compact UTF-8 bytes of `encode`.
[[nodiscard]] std::optional<QByteArray> encodeBytes(const SignLook& look);

[[nodiscard]] Decoded<SignLook> decode(const nlohmann::json& object, const QString& path = {});
[[nodiscard]] Decoded<SignLook> decodeBytes(QByteArrayView bytes);

[[nodiscard]] nlohmann::ordered_json encodeColor(const SignColor& color);
[[nodiscard]] Decoded<SignColor> decodeColor(const nlohmann::json& object, const QString& path);

//! Strict member readers shared by every stored form of the project.
[[nodiscard]] std::optional<DecodeError> readString(
    const nlohmann::json& object, const char* key, const QString& path, QString& out);
[[nodiscard]] std::optional<DecodeError> readDouble(
    const nlohmann::json& object, const char* key, const QString& path, double& out);
[[nodiscard]] std::optional<DecodeError> readBool(
    const nlohmann::json& object, const char* key, const QString& path, bool& out);

//! Parses bytes as JSON without exceptions escaping; a parse failure is a dataCorrupted error.
[[nodiscard]] Decoded<nlohmann::json> parse(QByteArrayView bytes);

//! Decodes each element of the JSON array in `bytes` with `decode(element, path)` (a Decoded element) and appends those
//! that decode to `into`; false when the array or any element did not decode.
template <typename T, typename Decode>
[[nodiscard]] bool decodeElements(QByteArrayView bytes, QList<T>& into, Decode&& decode)
{
    const Decoded<nlohmann::json> array = parse(bytes);
    if (!array || !array->is_array())
        return false;
    bool complete = true;
    into.reserve(qsizetype(array->size()));
    for (std::size_t i = 0; i < array->size(); ++i) {
        auto element = decode((*array)[i], QStringLiteral("[%1]").arg(i));
        if (element)
            into.append(*std::move(element));
        else
            complete = false;
    }
    return complete;
}

[[nodiscard]] inline std::string toStd(const QString& s)
{
    return s.toStdString();
}
[[nodiscard]] inline QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace LookJson
