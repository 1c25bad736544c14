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
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/text.h"
#include "platform/net/dnslookup.h"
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

// Names a test's stand-in name server ("127.0.0.1:5353"). The directory
// servers it names are stand-ins too and are asked over plain HTTP. For tests
// only: the program offers no way to choose a name server.
constexpr const char* TestDnsVariable = "WAVELARK_TEST_DNS";

std::string testDnsServer()
{
    const char* value = std::getenv(TestDnsVariable);
    return value ? std::string(value) : std::string();
}

class DnsDirectoryResolver : public DirectoryResolver {
public:
    explicit DnsDirectoryResolver(std::vector<DnsServer> servers) : m_dns(std::move(servers), &m_cancel) {}

    std::vector<Target> serviceTargets(const std::string& name) override
    {
        std::vector<Target> out;
        for (SrvTarget& t : m_dns.srv(name))
            out.push_back({std::move(t.target), t.port});
        return out;
    }
    std::vector<std::string> addresses(const std::string& name) override { return m_dns.addresses(name); }
    std::vector<std::string> reverseNames(const std::string& address) override { return m_dns.reverseNames(address); }
    void cancel() override { m_cancel.cancel(); }

private:
    DnsCancel m_cancel;
    DnsLookup m_dns;
};

// A name fit for an address: letters, digits, "-" and ".", in labels of
// 1 to 63 characters. Anything else in a DNS answer is not used.
bool isHostName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') || ++label > 63)
            return false;
    }
    return label > 0;
}

void addHost(std::vector<DirectoryHost>& hosts, std::string name, int port)
{
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    DirectoryHost host{std::move(name), port > 0 && port <= 65535 ? port : 0};
    if (isHostName(host.name) && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
        hosts.push_back(std::move(host));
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

std::unique_ptr<DirectoryResolver> makeDnsDirectoryResolver()
{
    std::vector<DnsServer> servers;
    if (const std::optional<DnsServer> server = parseDnsServer(testDnsServer()))
        servers.push_back(*server);
    return std::make_unique<DnsDirectoryResolver>(std::move(servers));
}

std::vector<DirectoryHost> findDirectoryHosts(DirectoryResolver& resolver)
{
    std::vector<DirectoryHost> hosts;
    for (DirectoryResolver::Target& target : resolver.serviceTargets(std::string(DirectoryServiceRecord)))
        addHost(hosts, std::move(target.name), target.port);
    if (!hosts.empty())
        return hosts;
    // Without the service record: the round-robin name's addresses, each
    // by the name it has for itself.
    for (const std::string& address : resolver.addresses(std::string(DefaultDirectoryServer))) {
        for (std::string& name : resolver.reverseNames(address))
            addHost(hosts, std::move(name), 0);
    }
    return hosts;
}

std::vector<DirectoryHost> orderDirectoryHosts(std::vector<DirectoryHost> hosts, const DirectoryHost* preferred,
                                               const DirectoryRandom& random)
{
    for (std::size_t i = hosts.size(); i > 1; --i)
        std::swap(hosts[i - 1], hosts[random() % i]);
    if (preferred) {
        const auto it = std::find(hosts.begin(), hosts.end(), *preferred);
        if (it != hosts.end())
            std::rotate(hosts.begin(), it, it + 1);
    }
    return hosts;
}

std::shared_ptr<DirectoryMemory> DirectoryMemory::forThisRun()
{
    static const auto memory = std::make_shared<DirectoryMemory>();
    return memory;
}

// The DNS questions of one search, on a thread of their own. Destroying it
// cancels the resolver, which ends its question at once, and joins the thread.
class StationDirectory::Lookup {
public:
    using Done = std::function<void(std::vector<DirectoryHost>)>;

    Lookup(std::unique_ptr<DirectoryResolver> resolver, Done done)
        : m_resolver(std::move(resolver)), m_done(std::move(done)), m_thread([this] {
              std::vector<DirectoryHost> hosts = findDirectoryHosts(*m_resolver);
              if (!m_cancelled)
                  m_done(std::move(hosts));
          })
    {}
    ~Lookup()
    {
        m_cancelled = true;
        m_resolver->cancel();
        m_thread.join();
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

private:
    std::unique_ptr<DirectoryResolver> m_resolver;
    Done m_done;
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread; // last: it uses the members above
};

StationDirectory::StationDirectory(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_base(directoryBase(m_options.server))
{
    const QString server = QString::fromStdString(trim(m_options.server));
    m_findServers =
        server.isEmpty() || server.compare(QLatin1StringView(DefaultDirectoryServer), Qt::CaseInsensitive) == 0;
    m_foundScheme = QString::fromStdString(m_options.foundScheme);
    if (m_foundScheme.isEmpty())
        m_foundScheme = testDnsServer().empty() ? QStringLiteral("https") : QStringLiteral("http");
    if (!m_options.makeResolver)
        m_options.makeResolver = makeDnsDirectoryResolver;
    if (!m_options.random) {
        m_options.random = [engine = std::make_shared<std::mt19937>(std::random_device{}())] {
            return static_cast<unsigned>((*engine)());
        };
    }
    if (!m_options.memory)
        m_options.memory = DirectoryMemory::forThisRun();
}

StationDirectory::~StationDirectory()
{
    // Each ends at once: its thread is woken and joined.
    m_lookup.reset();
    m_search.reset();
    m_clicks.clear();
}

QString StationDirectory::hostBase(const DirectoryHost& host) const
{
    QString base = m_foundScheme + QLatin1StringView("://") + QString::fromStdString(host.name);
    const int ownPort = m_foundScheme == QLatin1StringView("https") ? 443 : 80;
    if (host.port != 0 && host.port != ownPort)
        base += QLatin1Char(':') + QString::number(host.port);
    return base;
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
    m_field = field;
    m_text = text;
    if (!m_findServers) {
        // The server the user named, as it is.
        m_candidates = {Candidate{{}, m_base}};
        m_next = 0;
        askNext(generation);
        return;
    }
    if (!m_options.memory->hosts.empty()) {
        found(generation, m_options.memory->hosts);
        return;
    }
    // Runs on the lookup thread, which this object outlives (m_lookup joins
    // it); the servers found are handed over to this thread.
    m_lookup = std::make_unique<Lookup>(m_options.makeResolver(), [this, generation](std::vector<DirectoryHost> hosts) {
        QMetaObject::invokeMethod(
            this, [this, generation, hosts = std::move(hosts)] { found(generation, hosts); }, Qt::QueuedConnection);
    });
}

void StationDirectory::found(unsigned generation, std::vector<DirectoryHost> hosts)
{
    if (generation != m_generation)
        return;
    m_lookup.reset();
    m_candidates.clear();
    m_next = 0;
    if (hosts.empty()) {
        // DNS found nothing: the round-robin name, as without DNS.
        m_candidates.push_back(Candidate{{}, m_base});
        askNext(generation);
        return;
    }
    m_options.memory->hosts = hosts;
    const std::optional<DirectoryHost>& answered = m_options.memory->answered;
    for (DirectoryHost& host :
         orderDirectoryHosts(std::move(hosts), answered ? &*answered : nullptr, m_options.random)) {
        const QString base = hostBase(host);
        m_candidates.push_back(Candidate{std::move(host), base});
    }
    askNext(generation);
}

void StationDirectory::askNext(unsigned generation)
{
    if (m_next >= m_candidates.size()) {
        SearchOutcome outcome = m_lastFailure;
        // One server's failure says more than a count of one.
        if (m_candidates.size() > 1)
            outcome.status = QString::fromLatin1(NoDirectoryServerAnswered).arg(m_candidates.size());
        deliver(generation, outcome);
        return;
    }
    AsyncFetchRequest request;
    request.url = searchUrl(m_candidates[m_next].base, m_field, m_text);
    request.userAgent = std::string(DirectoryUserAgent);
    request.maxBytes = m_options.maxBytes;
    request.connectTimeout = m_options.connectTimeout;
    request.transferTimeout = m_options.transferTimeout;
    // A server that takes the question and says nothing would hold the user
    // for the whole transfer time; while another is left, it gives way.
    if (m_next + 1 < m_candidates.size())
        request.firstByteTimeout = m_options.giveWayTimeout;
    // Runs on the download thread, which this object outlives (its
    // destructor joins it): the result is handed over to this thread.
    m_search = std::make_unique<AsyncFetch>(std::move(request), [this, generation](AsyncFetchResult result) {
        QMetaObject::invokeMethod(
            this, [this, generation, result = std::move(result)] { answered(generation, result); },
            Qt::QueuedConnection);
    });
}

void StationDirectory::answered(unsigned generation, const AsyncFetchResult& result)
{
    if (generation != m_generation)
        return;
    SearchOutcome outcome = searchOutcome(result);
    const Candidate& asked = m_candidates[m_next];
    if (outcome.ok) {
        if (!asked.host.name.empty())
            m_options.memory->answered = asked.host;
        deliver(generation, outcome);
        return;
    }
    // Without the HTTP library no other server can be asked either.
    if (result.status == AsyncFetchStatus::CurlUnavailable) {
        deliver(generation, outcome);
        return;
    }
    m_lastFailure = std::move(outcome);
    ++m_next;
    askNext(generation);
}

void StationDirectory::cancel()
{
    m_lookup.reset();
    m_search.reset();
    // An outcome already posted belongs to an older search now.
    ++m_generation;
}

void StationDirectory::deliver(unsigned generation, const SearchOutcome& outcome)
{
    if (generation != m_generation)
        return;
    m_lookup.reset();
    m_search.reset();
    ++m_generation;
    Q_EMIT searchFinished(outcome);
}

void StationDirectory::countClick(const DirectoryStation& station)
{
    std::erase_if(m_clicks, [](const std::unique_ptr<AsyncFetch>& click) { return click->finished(); });
    // The server that answered the search, when DNS found it.
    const std::optional<DirectoryHost>& answered = m_options.memory->answered;
    const QString base = m_findServers && answered ? hostBase(*answered) : m_base;
    const std::string url = clickUrl(base, station.uuid);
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
