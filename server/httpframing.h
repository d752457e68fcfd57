#pragma once

#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>

//! How a request is framed on the wire, and what a request that does not frame cleanly is answered. The
//! connections and the fuzz target share it, so both refuse the same requests.
namespace HttpFraming {

//! The request line and every header line together, in bytes; more is answered 431.
inline constexpr std::uint32_t maxHeaderBytes = 16 * 1024;
//! A request body, in bytes; more (declared or counted as chunks arrive) is answered 413.
inline constexpr std::uint64_t maxBodyBytes = 1024 * 1024;

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

inline void limit(Parser& parser)
{
    parser.header_limit(maxHeaderBytes);
    parser.body_limit(maxBodyBytes);
}

//! 0 when a parsed header may be served; otherwise the status that refuses it. The parser already refuses
//! malformed, negative, non-decimal and conflicting lengths and control characters in header lines; what it
//! lets through and a request must not carry is checked here.
inline int headerFault(const Parser& parser)
{
    namespace http = boost::beast::http;
    const auto& header = parser.get();
    if (header.version() != 10 && header.version() != 11)
        return 400;
    const bool hasLength = header.find(http::field::content_length) != header.end();
    const bool hasEncoding = header.find(http::field::transfer_encoding) != header.end();
    // Two ways to find the end of one body: whichever a proxy in front picks, the other could hide a request.
    if (hasLength && hasEncoding)
        return 400;
    // A body whose end only the close of the connection would tell.
    if (hasEncoding && !parser.chunked())
        return 400;
    // A request line and headers spread over several fields of one name are read one way here and
    // another way elsewhere; the ones that decide framing or who is asking come once.
    for (const http::field name : { http::field::host, http::field::authorization, http::field::content_length })
        if (header.count(name) > 1)
            return 400;
    return 0;
}

//! The status that answers a read that failed with `error`, before the connection is closed; 0 when the
//! client went away or a deadline passed and nothing is answered.
inline int readFault(const boost::system::error_code& error)
{
    namespace http = boost::beast::http;
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return 431;
    if (error == http::error::body_limit)
        return 413;
    if (error == http::error::end_of_stream || error == http::error::partial_message)
        return 0;
    if (error.category() == http::make_error_code(http::error::bad_method).category())
        return 400;
    return 0;
}

} // namespace HttpFraming
