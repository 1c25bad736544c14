// Desktop notifications against a stand-in notification server on a
// private session bus: one notification on the screen at a time, nothing
// waits for the server, and a missing server breaks nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "busfixture.h"
#include "platform/desktop/desktopnotifier.h"

namespace wavelark::desktop {
namespace {

using test::NotificationServer;
using test::runUntil;

DesktopNotifier* makeNotifier()
{
    return new DesktopNotifier(test::connection(), QStringLiteral("Wavelark"), QStringLiteral("wavelark"),
                               QStringLiteral("wavelark"));
}

TEST(DesktopNotifier, EachNotificationReplacesTheOneBefore)
{
    ASSERT_TRUE(test::bus().ok());
    NotificationServer server(test::bus());
    ASSERT_TRUE(server.ok()) << server.log();
    std::unique_ptr<DesktopNotifier> notifier(makeNotifier());
    std::vector<uint> answers;
    QObject::connect(notifier.get(), &DesktopNotifier::answered, [&](uint id) { answers.push_back(id); });

    for (int k = 1; k <= 3; ++k) {
        const auto summary = QStringLiteral("Artist %1 - Song %1").arg(k);
        notifier->notify(summary, QStringLiteral("Radio Wave"));
        ASSERT_TRUE(runUntil([&] { return answers.size() == static_cast<std::size_t>(k); }));
    }
    const auto seen = server.notifications();
    ASSERT_EQ(seen.size(), 3u) << server.log();
    EXPECT_EQ(seen[0].replacesId, 0u);
    EXPECT_NE(answers[0], 0u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].appName, "Wavelark");
        EXPECT_EQ(seen[i].icon, "wavelark");
        EXPECT_EQ(seen[i].summary, "Artist " + std::to_string(i + 1) + " - Song " + std::to_string(i + 1));
        EXPECT_EQ(seen[i].body, "Radio Wave");
        if (i > 0) {
            EXPECT_EQ(seen[i].replacesId, answers[i - 1]);
        }
    }
    EXPECT_EQ(notifier->lastId(), answers.back());
}

TEST(DesktopNotifier, WhileOneIsOnItsWayOnlyTheNewestWaits)
{
    NotificationServer server(test::bus());
    ASSERT_TRUE(server.ok()) << server.log();
    std::unique_ptr<DesktopNotifier> notifier(makeNotifier());
    QSignalSpy answered(notifier.get(), &DesktopNotifier::answered);
    // No event is handled between these: the server's answers come later.
    notifier->notify(QStringLiteral("First"), QStringLiteral("Radio"));
    notifier->notify(QStringLiteral("Second"), QStringLiteral("Radio"));
    notifier->notify(QStringLiteral("Third"), QStringLiteral("Radio"));
    notifier->notify(QStringLiteral("Fourth"), QStringLiteral("Radio"));
    ASSERT_TRUE(runUntil([&] { return answered.count() == 1; }));
    ASSERT_TRUE(runUntil([&] { return server.notifications().size() >= 1; }));
    // Nothing more is on its way once the last answer is in.
    QCoreApplication::processEvents();
    const auto seen = server.notifications();
    ASSERT_EQ(seen.size(), 1u) << server.log();
    EXPECT_EQ(seen[0].summary, "Fourth") << "the requests made before the server's first answer are one";
    notifier->notify(QStringLiteral("Fifth"), QStringLiteral("Radio"));
    notifier->notify(QStringLiteral("Sixth"), QStringLiteral("Radio"));
    ASSERT_TRUE(runUntil([&] { return answered.count() == 3; }));
    const auto later = server.notifications();
    ASSERT_EQ(later.size(), 3u) << server.log();
    EXPECT_EQ(later[1].summary, "Fifth");
    EXPECT_EQ(later[2].summary, "Sixth");
    const uint first = answered.at(0).at(0).toUInt();
    EXPECT_EQ(later[1].replacesId, first);
    EXPECT_EQ(later[2].replacesId, first);
}

TEST(DesktopNotifier, TheBodyIsEscapedOnlyForServersThatReadMarkup)
{
    struct Case {
        const char* capabilities;
        const char* body;
    };
    for (const Case& c : {Case{"body body-markup", "Rock &amp; Roll &lt;FM&gt;"}, Case{"body", "Rock & Roll <FM>"}}) {
        SCOPED_TRACE(c.capabilities);
        NotificationServer server(test::bus(), c.capabilities);
        ASSERT_TRUE(server.ok()) << server.log();
        std::unique_ptr<DesktopNotifier> notifier(makeNotifier());
        QSignalSpy answered(notifier.get(), &DesktopNotifier::answered);
        notifier->notify(QStringLiteral("A & B <live>"), QStringLiteral("Rock & Roll <FM>"));
        ASSERT_TRUE(runUntil([&] { return answered.count() == 1; }));
        const auto seen = server.notifications();
        ASSERT_EQ(seen.size(), 1u) << server.log();
        EXPECT_EQ(seen[0].summary, "A & B <live>") << "the summary is never markup";
        EXPECT_EQ(seen[0].body, c.body);
    }
}

TEST(DesktopNotifier, WithoutANotificationServerNothingBreaks)
{
    ASSERT_FALSE(test::bus().hasOwner("org.freedesktop.Notifications"));
    std::unique_ptr<DesktopNotifier> notifier(makeNotifier());
    QSignalSpy answered(notifier.get(), &DesktopNotifier::answered);
    notifier->notify(QStringLiteral("One"), QStringLiteral("Radio"));
    ASSERT_TRUE(runUntil([&] { return answered.count() == 1; }));
    EXPECT_EQ(answered.at(0).at(0).toUInt(), 0u);
    // Later requests still go out: a server that appears is used.
    NotificationServer server(test::bus());
    ASSERT_TRUE(server.ok()) << server.log();
    notifier->notify(QStringLiteral("Two"), QStringLiteral("Radio"));
    ASSERT_TRUE(runUntil([&] { return answered.count() == 2; }));
    ASSERT_EQ(server.notifications().size(), 1u) << server.log();
    EXPECT_EQ(server.notifications()[0].summary, "Two");
    EXPECT_EQ(server.notifications()[0].replacesId, 0u);
}

} // namespace
} // namespace wavelark::desktop
