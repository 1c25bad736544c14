// The station directory: its addresses, its answers and the searches.
#include "sources/stationdirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include "core/text.h"
#include "sources/asyncfetch.h"
#include "sources/fetch.h"

namespace wavelark {

namespace {

// Tags shown and kept per station; the directory has stations with hundreds.
constexpr int MaxTags = 10;
// A click's answer is small and nobody reads it.
constexpr std::size_t MaxClickBytes = 64 * 1024;
// Clicks still under way when another comes; more are not counted.
constexpr std::size_t MaxPendingClicks = 4;

bool isLineBreakOrControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Cuts `text` to `length` characters without splitting a surrogate pair.
QString cut(QString text, int length)
{
    if (text.size() <= length)
        return text;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    text.truncate(length);
    return text.trimmed();
}

// A short field (codec, country code, tag): one line of bounded length.
QString cleanField(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (isLineBreakOrControl(c))
            c = QLatin1Char(' ');
    }
    return cut(out.simplified(), MaxFieldLength);
}

QString stringField(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// An address the player can open and the list file can hold on one line;
// empty when there is none.
QString usableAddress(const QString& text)
{
    const QString address = text.trimmed();
    if (address.size() > MaxAddressLength)
        return {};
    for (const QChar c : address) {
        if (isLineBreakOrControl(c))
            return {};
    }
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (address.startsWith(scheme, Qt::CaseInsensitive) && address.size() > scheme.size())
            return address;
    }
    return {};
}

int bitrateField(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1StringView("bitrate"));
    double kbits = 0;
    if (value.isDouble())
        kbits = value.toDouble();
    else if (value.isString())
        kbits = value.toString().trimmed().toInt();
    // Anything beyond a lossless stream's rate is noise.
    return static_cast<int>(std::clamp(kbits, 0.0, 99999.0));
}

QStringList tagsField(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1StringView("tags"));
    QStringList raw;
    if (value.isString()) {
        raw = value.toString().split(QLatin1Char(','));
    } else if (value.isArray()) {
        for (const QJsonValue& tag : value.toArray())
            raw << (tag.isString() ? tag.toString() : QString());
    }
    QStringList tags;
    for (const QString& tag : raw) {
        const QString clean = cleanField(tag);
        if (!clean.isEmpty())
            tags << clean;
        if (tags.size() == MaxTags)
            break;
    }
    return tags;
}

bool isUsableUuid(const QString& uuid)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Za-z-]{1,64}$"));
    return shape.match(uuid).hasMatch();
}

DirectoryStation stationFrom(const QJsonObject& object, const QString& address)
{
    DirectoryStation station;
    station.address = address;
    station.name = cleanStationName(stringField(object, QLatin1StringView("name")));
    // A nameless station is named after its server.
    if (station.name.isEmpty())
        station.name = cleanStationName(QUrl(address).host());
    if (station.name.isEmpty())
        station.name = cleanStationName(address);
    const QString uuid = stringField(object, QLatin1StringView("stationuuid"));
    if (isUsableUuid(uuid))
        station.uuid = uuid;
    station.codec = cleanField(stringField(object, QLatin1StringView("codec")));
    station.bitrate = bitrateField(object);
    station.countryCode = cleanField(stringField(object, QLatin1StringView("countrycode")));
    station.tags = tagsField(object);
    return station;
}

QString foundText(std::size_t usable, std::size_t shown)
{
    if (usable == 0)
        return QStringLiteral("no station found");
    if (usable == 1)
        return QStringLiteral("1 station found");
    if (shown < usable)
        return QStringLiteral("%1 stations found, %2 shown").arg(usable).arg(shown);
    return QStringLiteral("%1 stations found").arg(usable);
}

} // namespace

QString cleanStationName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (isLineBreakOrControl(c))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char('='))
            c = QLatin1Char('-');
    }
    out = out.simplified();
    // A list-file line that starts with ";" is a comment: the station would
    // be gone when the list is read back.
    while (out.startsWith(QLatin1Char(';')))
        out = out.mid(1).trimmed();
    return cut(out, MaxNameLength);
}

StationAnswer parseStations(const QByteArray& json)
{
    StationAnswer answer;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return answer;
    answer.readable = true;
    const QJsonArray entries = document.array();
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        QString address = usableAddress(stringField(object, QLatin1StringView("url_resolved")));
        if (address.isEmpty())
            address = usableAddress(stringField(object, QLatin1StringView("url")));
        if (address.isEmpty())
            continue;
        ++answer.usable;
        if (answer.stations.size() < MaxStationsShown)
            answer.stations.push_back(stationFrom(object, address));
    }
    return answer;
}

QString directoryBase(const std::string& server)
{
    QString base = QString::fromStdString(trim(server));
    if (base.isEmpty())
        base =
            QString::fromLatin1(DefaultDirectoryServer.data(), static_cast<qsizetype>(DefaultDirectoryServer.size()));
    if (!base.contains(QLatin1StringView("://")))
        base.prepend(QLatin1StringView("https://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || base.contains(QLatin1Char(' ')))
        return {};
    return base;
}

std::string searchUrl(const QString& base, SearchField field, const QString& text)
{
    QString value = text.trimmed();
    const char* key = "name";
    switch (field) {
    case SearchField::Name: key = "name"; break;
    case SearchField::Tag: key = "tag"; break;
    case SearchField::CountryCode:
        key = "countrycode";
        // The directory keeps country codes in capitals.
        value = value.toUpper();
        break;
    }
    // Everything but the unreserved characters is encoded, "+" and "&" included.
    const QByteArray encoded = QUrl::toPercentEncoding(value);
    return base.toStdString() + "/json/stations/search?" + key + "=" + encoded.toStdString() +
           "&hidebroken=true&order=clickcount&reverse=true&limit=" + std::to_string(DirectorySearchLimit);
}

std::string clickUrl(const QString& base, const QString& uuid)
{
    if (base.isEmpty() || !isUsableUuid(uuid))
        return {};
    return base.toStdString() + "/json/url/" + uuid.toStdString();
}

std::string stationEntry(const DirectoryStation& station)
{
    return station.name.toStdString() + "=" + station.address.toStdString();
}

SearchOutcome searchOutcome(const AsyncFetchResult& result)
{
    SearchOutcome outcome;
    const QString error = QString::fromStdString(result.error);
    switch (result.status) {
    case AsyncFetchStatus::Ok: {
        StationAnswer answer = parseStations(QByteArray::fromStdString(result.body));
        if (!answer.readable) {
            outcome.status = QStringLiteral("directory answer unreadable");
            break;
        }
        outcome.ok = true;
        outcome.status = foundText(answer.usable, answer.stations.size());
        outcome.stations = std::move(answer.stations);
        break;
    }
    case AsyncFetchStatus::HttpError:
        outcome.status = QStringLiteral("directory error: HTTP %1").arg(result.httpStatus);
        break;
    case AsyncFetchStatus::TooLarge: outcome.status = QStringLiteral("directory answer too large"); break;
    case AsyncFetchStatus::TimedOut: outcome.status = QStringLiteral("directory did not answer in time"); break;
    case AsyncFetchStatus::Unreachable:
        outcome.status = QStringLiteral("directory not reachable: %1").arg(error);
        break;
    case AsyncFetchStatus::Broken: outcome.status = QStringLiteral("directory answer broken off: %1").arg(error); break;
    case AsyncFetchStatus::CurlUnavailable: outcome.status = QString::fromLatin1(FetchUnavailableWarning); break;
    }
    return outcome;
}

StationDirectory::StationDirectory(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_base(directoryBase(m_options.server))
{}

StationDirectory::~StationDirectory()
{
    // Each ends at once: its thread is woken and joined.
    m_search.reset();
    m_clicks.clear();
}

void StationDirectory::search(SearchField field, const QString& text)
{
    cancel();
    const unsigned generation = m_generation;
    if (m_base.isEmpty()) {
        SearchOutcome outcome;
        outcome.status = QStringLiteral("directory address unusable: %1").arg(QString::fromStdString(m_options.server));
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { deliver(generation, outcome); }, Qt::QueuedConnection);
        return;
    }
    AsyncFetchRequest request;
    request.url = searchUrl(m_base, field, text);
    request.userAgent = std::string(DirectoryUserAgent);
    request.maxBytes = m_options.maxBytes;
    request.connectTimeout = m_options.connectTimeout;
    request.transferTimeout = m_options.transferTimeout;
    // Runs on the download thread, which this object outlives (its
    // destructor joins it): the answer is read there, then handed over.
    m_search = std::make_unique<AsyncFetch>(std::move(request), [this, generation](AsyncFetchResult result) {
        SearchOutcome outcome = searchOutcome(result);
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { deliver(generation, outcome); }, Qt::QueuedConnection);
    });
}

void StationDirectory::cancel()
{
    m_search.reset();
    // An outcome already posted belongs to an older search now.
    ++m_generation;
}

void StationDirectory::deliver(unsigned generation, const SearchOutcome& outcome)
{
    if (generation != m_generation)
        return;
    m_search.reset();
    ++m_generation;
    Q_EMIT searchFinished(outcome);
}

void StationDirectory::countClick(const DirectoryStation& station)
{
    std::erase_if(m_clicks, [](const std::unique_ptr<AsyncFetch>& click) { return click->finished(); });
    const std::string url = clickUrl(m_base, station.uuid);
    if (url.empty() || m_clicks.size() >= MaxPendingClicks)
        return;
    AsyncFetchRequest request;
    request.url = url;
    request.userAgent = std::string(DirectoryUserAgent);
    request.maxBytes = MaxClickBytes;
    request.connectTimeout = m_options.connectTimeout;
    request.transferTimeout = m_options.transferTimeout;
    m_clicks.push_back(std::make_unique<AsyncFetch>(std::move(request), AsyncFetch::Done{}));
}

} // namespace wavelark
