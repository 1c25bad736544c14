// The response headers of an HTTP or ICY answer, as libcurl hands them over:
// one line at a time, every response of the exchange in turn. Interim answers
// (1xx) and the redirects libcurl follows are dropped, so what is left is the
// answer the stream comes with: its lines, its status, its content type and
// its ICY metadata interval. Bytes only: no network, no curl.
//
// Lifecycle: feed() each line until it returns Step::Final; lines after that
// (the trailers of a chunked body) change nothing. One thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavelark::audio::net {

class HttpHeaders {
public:
    enum class Step {
        More,     // a line of a response that has not ended yet, or ignored
        Interim,  // a 1xx answer ended; the real one follows
        Redirect, // a 3xx answer with a Location ended; libcurl follows it
        Final,    // the answer the body belongs to ended
    };

    // Feeds one header line, with or without its line end (CRLF, LF, or any
    // run of CRs and LFs at its end). A status line ("HTTP/1.1 200 OK",
    // "ICY 200 OK") starts a new response; a blank line ends one.
    Step feed(std::string_view line);

    // True once the final answer's blank line was fed.
    bool complete() const { return m_complete; }
    // The final answer's lines, status line first, without line ends; while
    // not complete, the lines of the response being received.
    const std::vector<std::string>& lines() const { return m_lines; }
    std::vector<std::string> takeLines() { return std::move(m_lines); }
    // The final answer's status code; 0 without a status line that has one.
    int status() const { return m_status; }
    // The Content-Type's value in lower case ("audio/mpeg"); empty without one.
    const std::string& contentType() const { return m_contentType; }
    // icy-metaint: audio bytes between metadata blocks; 0 (no metadata) when
    // absent, not a plain decimal number, or too large for a size_t.
    std::size_t metaInterval() const { return m_metaInterval; }
    // The Location of the last redirect dropped; empty when none was.
    const std::string& location() const { return m_location; }

    // The value of header `line` when its name is `name`, compared without
    // regard to case (`name` in lower case), blanks around it removed.
    static bool headerValue(std::string_view line, std::string_view name, std::string_view& value);
    // The code of a status line ("HTTP/1.0 302 Found" gives 302); 0 when
    // `line` is no status line or has no three-digit code from 100 up.
    static int statusCode(std::string_view line);
    static bool isStatusLine(std::string_view line);

private:
    void finish();

    std::vector<std::string> m_lines;
    int m_status = 0;
    std::string m_contentType;
    std::size_t m_metaInterval = 0;
    std::string m_location;
    bool m_complete = false;
};

} // namespace wavelark::audio::net
