// The answer a stream comes with, taken from the header lines of an exchange.
#include "platform/audio/net/httpheaders.h"

#include "platform/base/ascii.h"

#include <charconv>

namespace wavelark::audio::net {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool HttpHeaders::headerValue(std::string_view line, std::string_view name, std::string_view& value)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    if (toLowerAscii(line.substr(0, name.size())) != name)
        return false;
    value = trimmed(line.substr(name.size() + 1));
    return true;
}

bool HttpHeaders::isStatusLine(std::string_view line)
{
    return line.starts_with("HTTP/") || line.starts_with("ICY ");
}

int HttpHeaders::statusCode(std::string_view line)
{
    if (!isStatusLine(line))
        return 0;
    // "HTTP/1.1 200 OK", "HTTP/2 200", "ICY 200 OK": the code follows the
    // first space and is followed by a blank or the line's end, as libcurl
    // reads it.
    const auto space = line.find(' ');
    const std::string_view code = line.substr(space + 1);
    if (code.size() < 3 || !isDigit(code[0]) || !isDigit(code[1]) || !isDigit(code[2]))
        return 0;
    if (code.size() > 3 && code[3] != ' ' && code[3] != '\t')
        return 0;
    const int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    // libcurl refuses an answer with a code below 100.
    return status >= 100 ? status : 0;
}

HttpHeaders::Step HttpHeaders::feed(std::string_view line)
{
    if (m_complete)
        return Step::More;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (!line.empty()) {
        if (isStatusLine(line))
            m_lines.clear();
        m_lines.emplace_back(line);
        return Step::More;
    }
    // A blank line with no response before it ends nothing.
    if (m_lines.empty())
        return Step::More;

    const int status = statusCode(m_lines.front());
    if (status >= 100 && status < 200) {
        m_lines.clear();
        return Step::Interim;
    }
    // libcurl follows a redirect that names a Location (or fails on too many);
    // one without a Location is the answer itself.
    if (status >= 300 && status < 400) {
        for (const std::string& header : m_lines) {
            std::string_view location;
            if (headerValue(header, "location", location) && !location.empty()) {
                m_location = location;
                m_lines.clear();
                return Step::Redirect;
            }
        }
    }
    m_status = status;
    finish();
    return Step::Final;
}

void HttpHeaders::finish()
{
    m_complete = true;
    // A header sent twice counts with its last value.
    for (const std::string& line : m_lines) {
        std::string_view value;
        if (headerValue(line, "content-type", value)) {
            m_contentType = toLowerAscii(value);
        } else if (headerValue(line, "icy-metaint", value)) {
            std::size_t interval = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), interval);
            m_metaInterval = ec == std::errc() && end == value.data() + value.size() ? interval : 0;
        }
    }
}

} // namespace wavelark::audio::net
