// HttpHeaders against what the header lines of an exchange must give: the
// answer is the last response that ended and was neither interim nor a
// redirect that libcurl follows; its icy-metaint is the plain decimal number
// it says when that fits a size_t and 0 otherwise; and how the lines end
// (CRLF, LF, nothing), or an interim answer or a redirect before them, never
// changes the answer.
//
// Input: header text; it is cut into lines at each LF, as libcurl hands them over.
#include "platform/audio/net/httpheaders.h"

#include "check.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using wavelark::audio::net::HttpHeaders;

namespace {

struct Answer {
    std::string steps; // one letter per line fed
    bool complete = false;
    int status = 0;
    std::vector<std::string> lines;
    std::string contentType;
    std::size_t metaInterval = 0;
    std::string location;
};

char letter(HttpHeaders::Step step)
{
    switch (step) {
    case HttpHeaders::Step::More: return 'm';
    case HttpHeaders::Step::Interim: return 'i';
    case HttpHeaders::Step::Redirect: return 'r';
    case HttpHeaders::Step::Final: return 'f';
    }
    return '?';
}

Answer feedAll(const std::vector<std::string>& lines)
{
    HttpHeaders headers;
    Answer out;
    for (const std::string& line : lines)
        out.steps += letter(headers.feed(line));
    out.complete = headers.complete();
    out.status = headers.status();
    out.lines = headers.lines();
    out.contentType = headers.contentType();
    out.metaInterval = headers.metaInterval();
    out.location = headers.location();
    FUZZ_CHECK(headers.takeLines() == out.lines);
    return out;
}

bool sameAnswer(const Answer& a, const Answer& b)
{
    return a.complete == b.complete && a.status == b.status && a.lines == b.lines && a.contentType == b.contentType &&
           a.metaInterval == b.metaInterval;
}

std::string withoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    return out;
}

std::string_view blanksRemoved(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of the header named `name` (lower case) in `line`: the name is
// all that comes before the first colon.
bool valueOf(const std::string& line, std::string_view name, std::string_view& value)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos || lower(std::string_view(line).substr(0, colon)) != name)
        return false;
    value = blanksRemoved(std::string_view(line).substr(colon + 1));
    return true;
}

// Digits only, counted in 128 bits so a value past a size_t shows as such.
std::size_t plainInterval(std::string_view value)
{
    if (value.empty())
        return 0;
    unsigned __int128 n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > std::numeric_limits<std::size_t>::max())
            return 0;
    }
    return static_cast<std::size_t>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> asSent;
    for (std::size_t from = 0; from < text.size();) {
        const auto lf = text.find('\n', from);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        asSent.emplace_back(text.substr(from, end - from));
        from = end;
    }

    const Answer got = feedAll(asSent);
    FUZZ_CHECK(got.steps.size() == asSent.size());

    // Each response that ended is the lines since the last status line or the
    // last response that ended, up to its blank line. The answer is the one
    // that returned Final, and nothing ends after it; the ones dropped before
    // were interim answers or redirects naming where to.
    const auto responseBefore = [&](std::size_t blank) {
        std::size_t first = blank;
        while (first > 0) {
            const std::string line = withoutLineEnd(asSent[first - 1]);
            if (got.steps[first - 1] != 'm' || line.empty())
                break;
            --first;
            if (HttpHeaders::isStatusLine(line))
                break;
        }
        std::vector<std::string> lines;
        for (std::size_t i = first; i < blank; ++i)
            lines.push_back(withoutLineEnd(asSent[i]));
        return lines;
    };
    const auto locationIn = [](const std::vector<std::string>& lines) {
        std::string location;
        for (const std::string& line : lines) {
            std::string_view value;
            if (location.empty() && valueOf(line, "location", value))
                location = value;
        }
        return location;
    };
    std::string lastLocation;
    for (std::size_t i = 0; i < got.steps.size(); ++i) {
        const char s = got.steps[i];
        if (s == 'm')
            continue;
        FUZZ_CHECK(withoutLineEnd(asSent[i]).empty());
        const std::vector<std::string> response = responseBefore(i);
        FUZZ_CHECK(!response.empty());
        const int status = HttpHeaders::statusCode(response.front());
        if (s == 'i') {
            FUZZ_CHECK(status >= 100 && status < 200);
        } else if (s == 'r') {
            FUZZ_CHECK(status >= 300 && status < 400);
            lastLocation = locationIn(response);
            FUZZ_CHECK(!lastLocation.empty());
        } else {
            FUZZ_CHECK(s == 'f');
            FUZZ_CHECK(got.steps.find_first_not_of('m', i + 1) == std::string::npos);
            FUZZ_CHECK(got.lines == response);
            FUZZ_CHECK(got.status == status);
            FUZZ_CHECK(status == 0 || (status >= 200 && status <= 999));
            FUZZ_CHECK(!(status >= 300 && status < 400 && !locationIn(response).empty()));
        }
    }
    FUZZ_CHECK(got.location == lastLocation);
    FUZZ_CHECK(got.complete == (got.steps.find('f') != std::string::npos));
    if (got.complete) {
        std::string contentType;
        std::size_t interval = 0;
        for (const std::string& line : got.lines) {
            std::string_view value;
            if (valueOf(line, "content-type", value))
                contentType = lower(value);
            else if (valueOf(line, "icy-metaint", value))
                interval = plainInterval(value);
        }
        FUZZ_CHECK(got.contentType == contentType);
        FUZZ_CHECK(got.metaInterval == interval);
    } else {
        FUZZ_CHECK(got.status == 0 && got.contentType.empty() && got.metaInterval == 0);
    }

    // The same lines with other line ends.
    std::vector<std::string> crlf, bare, lf;
    for (const std::string& line : asSent) {
        bare.push_back(withoutLineEnd(line));
        crlf.push_back(bare.back() + "\r\n");
        lf.push_back(bare.back() + "\n");
    }
    for (const auto* variant : {&crlf, &bare, &lf}) {
        const Answer other = feedAll(*variant);
        FUZZ_CHECK(sameAnswer(other, got));
        FUZZ_CHECK(other.steps == got.steps);
        FUZZ_CHECK(other.location == got.location);
    }

    // An interim answer or a followed redirect before changes nothing.
    std::vector<std::string> afterContinue = {"HTTP/1.1 100 Continue\r\n", "\r\n"};
    afterContinue.insert(afterContinue.end(), asSent.begin(), asSent.end());
    const Answer continued = feedAll(afterContinue);
    FUZZ_CHECK(sameAnswer(continued, got));
    FUZZ_CHECK(continued.steps == "mi" + got.steps);

    std::vector<std::string> afterRedirect = {"HTTP/1.0 302 Found\r\n", "Location: http://127.0.0.1/x\r\n", "\r\n"};
    afterRedirect.insert(afterRedirect.end(), asSent.begin(), asSent.end());
    const Answer redirected = feedAll(afterRedirect);
    FUZZ_CHECK(sameAnswer(redirected, got));
    FUZZ_CHECK(redirected.steps == "mmr" + got.steps);
    FUZZ_CHECK(redirected.location == (got.location.empty() ? "http://127.0.0.1/x" : got.location));
    return 0;
}
