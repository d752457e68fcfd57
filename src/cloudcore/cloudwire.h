#pragma once

#include "cloudrecord.h"

#include <nlohmann/json.hpp>

//! The JSON form of records, queries and error kinds, as the service and its clients exchange them.
namespace CloudWire {

[[nodiscard]] nlohmann::json encodeRecord(const CloudRecord& record);
//! Reads the wire form; an invalidArguments error of one line when it is malformed.
[[nodiscard]] CloudResult<CloudRecord> decodeRecord(const nlohmann::json& json);
[[nodiscard]] nlohmann::json encodeQuery(const CloudQuery& query);
[[nodiscard]] CloudResult<CloudQuery> decodeQuery(const nlohmann::json& json);
//! The wire name of an error kind ("notFound", ...) and back; unknown names give `other`.
[[nodiscard]] QString kindName(CloudError::Kind kind);
[[nodiscard]] CloudError::Kind kindFromName(const QString& name);
//! Text from outside as it may appear in a one-line message: JSON-quoted and at most 64 characters long.
[[nodiscard]] QString quoted(const QString& text);

} // namespace CloudWire
