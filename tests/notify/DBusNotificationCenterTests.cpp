// The notification client against dunst, a real notification server, on a session bus and an X
// display of the test's own (no service activation on that bus: without dunst, no server answers).
// What dunst shows is read back from it over its own interface (org.dunstproject.cmd0, what
// dunstctl uses): how many notifications it holds, and the history of closed ones with the text it
// made of each.
#include "app/care/CompanionNotificationService.h"
#include "app/core/testing/MemoryPreferenceStore.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using platform::DBusNotificationCenter;
using platform::NotificationAuthorization;
using platform::NotificationError;
using platform::NotificationRequest;
using platform::NotificationResponse;
using platform::NotificationSettings;
using test_support::waitFor;

namespace {

const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");

std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
    std::vector<std::string> environment;
    for (const std::string& entry : test_support::environmentOfThisProcess())
        if (entry.compare(0, name.size() + 1, name + "=") != 0) environment.push_back(entry);
    environment.push_back(name + "=" + value);
    return environment;
}

test_support::PrivateBus* bus = nullptr;

// dunst on the private display and bus; notifications never time out, the text is the summary, a
// line break and the body, and `markup` says what dunst makes of markup in the body.
class Dunst {
public:
    explicit Dunst(const std::string& markup = "full") {
        const std::string config = (folder_ / "dunstrc").string();
        std::ofstream(config) << "[global]\n"
                                 "    markup = "
                              << markup
                              << "\n"
                                 "    format = \"%s\\n%b\"\n"
                                 "    history_length = 100\n"
                                 "[urgency_low]\n    timeout = 0\n"
                                 "[urgency_normal]\n    timeout = 0\n"
                                 "[urgency_critical]\n    timeout = 0\n";
        pid_ = test_support::forkAndExec({"dunst", "-config", config},
                                         environmentWith("DBUS_SESSION_BUS_ADDRESS", bus->address()));
    }
    ~Dunst() { stop(); }

    void stop() {
        if (pid_ > 0) test_support::stopChild(pid_);
        pid_ = -1;
    }

private:
    test_support::TempFolder folder_{"notify-dunst"};
    pid_t pid_ = -1;
};

struct Recorder final : platform::NotificationCenterDelegate {
    std::vector<NotificationResponse> responses;
    void didReceive(const NotificationResponse& response, std::function<void()> completion) override {
        responses.push_back(response);
        completion();
    }
};

// What an add's completion said, once it said it.
struct Completion {
    bool done = false;
    std::optional<NotificationError> error;
    auto callback() {
        return [this](const std::optional<NotificationError>& e) {
            done = true;
            error = e;
        };
    }
};

// Decodes the entities of markup text (a tag is left as it is).
std::string markupText(const std::string& markup) {
    std::string text;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const std::size_t end = markup.find(';', i);
        if (markup[i] != '&' || end == std::string::npos) {
            text += markup[i];
            continue;
        }
        const std::string name = markup.substr(i + 1, end - i - 1);
        if (name == "amp")
            text += '&';
        else if (name == "lt")
            text += '<';
        else if (name == "gt")
            text += '>';
        else if (name == "quot")
            text += '"';
        else if (name == "apos")
            text += '\'';
        else if (name.size() > 1 && name[0] == '#')
            text += static_cast<char>(std::stoi(name.substr(1)));
        else
            text += "&" + name + ";";
        i = end;
    }
    return text;
}

class DBusNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus->ok()) << "no private bus: " << bus->error();
        static int serial = 0;
        observerName_ = QStringLiteral("observer-%1").arg(++serial);
        clientName_ = QStringLiteral("client-%1").arg(serial);
        observer_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), observerName_));
        ASSERT_TRUE(observer_->isConnected());
    }
    void TearDown() override {
        center_.reset();
        observer_.reset();
        QDBusConnection::disconnectFromBus(observerName_);
        QDBusConnection::disconnectFromBus(clientName_);
    }

    DBusNotificationCenter& center() {
        if (!center_) {
            center_ = std::make_unique<DBusNotificationCenter>(
                QDBusConnection::connectToBus(QString::fromStdString(bus->address()), clientName_));
            center_->setDelegate(&recorder_);
        }
        return *center_;
    }

    bool serverOnTheBus() { return observer_->interface()->isServiceRegistered(serverName).value(); }

    std::unique_ptr<Dunst> startDunst(const std::string& markup = "full") {
        // The bus lets go of the name of a dunst that ended in its own time.
        EXPECT_TRUE(waitFor([&] { return !serverOnTheBus(); })) << "the last dunst still holds the name";
        auto dunst = std::make_unique<Dunst>(markup);
        EXPECT_TRUE(waitFor([&] { return serverOnTheBus(); })) << "dunst did not take the notification server's name";
        return dunst;
    }

    // Adds and waits for the completion; whether it came without an error.
    bool post(const NotificationRequest& request) {
        Completion completion;
        center().add(request, completion.callback());
        if (!waitFor([&] { return completion.done; })) return false;
        EXPECT_EQ(completion.error, std::nullopt) << completion.error->domain << ": " << completion.error->description;
        return !completion.error;
    }

    // An answer of the centre's server: by then the centre has heard everything the bus told it before.
    void roundTrip() {
        bool answered = false;
        center().getSettings([&](const NotificationSettings&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
    }

    QDBusMessage callDunst(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(serverName, serverPath, interface, method);
        message.setArguments(arguments);
        return observer_->call(message, QDBus::Block, 5000);
    }

    // Notifications dunst holds: on screen and waiting for room.
    int held() {
        int count = 0;
        for (const char* property : {"displayedLength", "waitingLength"}) {
            const QDBusMessage reply =
                callDunst(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                          {QStringLiteral("org.dunstproject.cmd0"), QString::fromLatin1(property)});
            if (reply.type() != QDBusMessage::ReplyMessage) return -1;
            count += reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
        }
        return count;
    }

    // The closed notifications, newest first.
    std::vector<QVariantMap> history() {
        const QDBusMessage reply =
            callDunst(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationListHistory"));
        std::vector<QVariantMap> entries;
        if (reply.type() != QDBusMessage::ReplyMessage) return entries;
        const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariantMap entry;
            argument >> entry;
            entries.push_back(entry);
        }
        argument.endArray();
        return entries;
    }

    // A notification of another program, straight from the observer's connection; its number.
    uint notifyFromAnotherProgram(const QString& summary) {
        const QDBusMessage reply = callDunst(
            serverName, QStringLiteral("Notify"),
            {QStringLiteral("another program"), 0u, QString(), summary, QString(), QStringList(), QVariantMap(), -1});
        return reply.arguments().value(0).toUInt();
    }

    std::unique_ptr<QDBusConnection> observer_;
    Recorder recorder_;

private:
    QString observerName_;
    QString clientName_;
    std::unique_ptr<DBusNotificationCenter> center_;
};

TEST_F(DBusNotificationCenterTest, WithoutAServerOrABusEveryAnswerSaysUnavailableOnTheLoop) {
    test_support::TempFolder folder("notify-nobus");
    struct Case {
        const char* name;
        std::string address;
        const char* errorName; // nullptr: whatever the failed connection says
    };
    const Case cases[] = {
        {"a bus without a server", bus->address(), "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no bus at all", "unix:path=" + (folder / "absent").string(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString connectionName = QStringLiteral("nobus-%1").arg(c.name);
        {
            DBusNotificationCenter center(
                QDBusConnection::connectToBus(QString::fromStdString(c.address), connectionName));
            std::optional<NotificationSettings> settings;
            std::optional<std::pair<bool, std::optional<NotificationError>>> authorization;
            Completion added;
            center.getSettings([&](const NotificationSettings& s) { settings = s; });
            center.requestAuthorization(
                [&](bool granted, const std::optional<NotificationError>& e) { authorization.emplace(granted, e); });
            center.add({"feed", "Hungry", "Tom wants food.", "care"}, added.callback());
            EXPECT_FALSE(settings || authorization || added.done) << "answered inside the call";
            ASSERT_TRUE(waitFor([&] { return settings && authorization && added.done; }));

            EXPECT_EQ(*settings, (NotificationSettings{NotificationAuthorization::unavailable, false, false}));
            EXPECT_FALSE(authorization->first);
            ASSERT_TRUE(authorization->second);
            ASSERT_TRUE(added.error);
            EXPECT_EQ(*added.error, *authorization->second);
            if (c.errorName) {
                EXPECT_EQ(added.error->domain, c.errorName);
                EXPECT_EQ(added.error->code, QDBusError::ServiceUnknown);
            } else {
                EXPECT_FALSE(added.error->domain.empty());
            }
            EXPECT_FALSE(added.error->description.empty());
            // Nothing to take away, and nothing breaks.
            center.removePendingNotificationRequests({"feed"});
            center.removeDeliveredNotifications({"feed"});
        }
        QDBusConnection::disconnectFromBus(connectionName);
    }
}

TEST_F(DBusNotificationCenterTest, DeliversReplacesTheSameIdentifierAndRemoves) {
    const auto dunst = startDunst();
    std::optional<NotificationSettings> settings;
    std::optional<bool> granted;
    center().getSettings([&](const NotificationSettings& s) { settings = s; });
    center().requestAuthorization([&](bool g, const std::optional<NotificationError>&) { granted = g; });
    ASSERT_TRUE(waitFor([&] { return settings && granted; }));
    EXPECT_EQ(*settings, (NotificationSettings{NotificationAuthorization::authorized, true, true}));
    EXPECT_TRUE(*granted);

    // dunst holds a notification by the time it answers Notify.
    ASSERT_TRUE(post({"feed", "Hungry", "first", "care"}));
    EXPECT_EQ(held(), 1);
    ASSERT_TRUE(post({"feed", "Hungry", "second", "care"}));
    EXPECT_EQ(held(), 1) << "the same identifier replaces";
    ASSERT_TRUE(post({"play", "Bored", "play", "care"}));
    EXPECT_EQ(held(), 2);

    center().removeDeliveredNotifications({"feed"});
    ASSERT_TRUE(waitFor([&] { return held() == 1; }));
    const std::vector<QVariantMap> closed = history();
    ASSERT_EQ(closed.size(), 1u) << "the replaced notification was never on its own";
    EXPECT_EQ(closed[0].value("body").toString(), QStringLiteral("second"));
    EXPECT_EQ(closed[0].value("appname").toString(), QStringLiteral("Pemberfold Tumbletoe"));

    center().removeDeliveredNotifications({"play", "feed"});
    ASSERT_TRUE(waitFor([&] { return held() == 0; }));
    EXPECT_EQ(history().size(), 2u);

    // Twice at once: the second goes out before the first is answered, so it cannot name the first
    // to replace; the first goes when the second is answered.
    Completion first, second;
    center().add({"brush", "Scruffy", "one", "care"}, first.callback());
    center().add({"brush", "Scruffy", "two", "care"}, second.callback());
    ASSERT_TRUE(waitFor([&] { return first.done && second.done; }));
    ASSERT_TRUE(waitFor([&] { return held() == 1; }));
    center().removeDeliveredNotifications({"brush"});
    ASSERT_TRUE(waitFor([&] { return held() == 0; }));
    EXPECT_EQ(history()[0].value("body").toString(), QStringLiteral("two"));
}

TEST_F(DBusNotificationCenterTest, ARequestWithdrawnOnItsWayIsClosedWhenItArrives) {
    const auto dunst = startDunst();
    ASSERT_TRUE(post({"stays", "Hungry", "on screen", "care"}));

    Completion withdrawn;
    center().add({"nap", "Sleepy", "withdrawn", "care"}, withdrawn.callback());
    center().removePendingNotificationRequests({"nap", "stays"});
    ASSERT_TRUE(waitFor([&] { return withdrawn.done; }));
    EXPECT_EQ(withdrawn.error, std::nullopt) << "the server took it, so the add succeeded";
    ASSERT_TRUE(waitFor([&] { return held() == 1 && history().size() == 1; }))
        << "held " << held() << ", closed " << history().size();
    EXPECT_EQ(history()[0].value("body").toString(), QStringLiteral("withdrawn"));

    // The delivered one was not on its way, so it stays.
    roundTrip();
    EXPECT_EQ(held(), 1);
    EXPECT_EQ(history().size(), 1u);

    // A centre that goes away drops the answers it still owes (its second add goes out at once: the
    // first had the server's capabilities read).
    Completion answered, dropped;
    {
        DBusNotificationCenter gone(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("gone-centre")));
        gone.add({"walk", "Restless", "answered", "care"}, answered.callback());
        ASSERT_TRUE(waitFor([&] { return answered.done; }));
        gone.add({"ball", "Playful", "dropped", "care"}, dropped.callback());
    }
    ASSERT_TRUE(waitFor([&] { return held() == 3; }));
    roundTrip();
    EXPECT_FALSE(dropped.done);
    QDBusConnection::disconnectFromBus(QStringLiteral("gone-centre"));
}

TEST_F(DBusNotificationCenterTest, TextIsShownAsTypedWhateverTheServerReadsAsMarkup) {
    const std::string title = "Tom & <b>Jerry</b> 1<2";
    const std::string body = "Feed Tom & <b>Jerry</b>: 1 < 2 > 0, &amp; \"bowl\" 'now' &#39;";
    // One centre across servers that read the body differently: what it learnt of one server does
    // not hold for the next.
    for (const char* markup : {"full", "no", "full"}) {
        SCOPED_TRACE(markup);
        const auto dunst = startDunst(markup);
        ASSERT_TRUE(post({"text", title, body, "care"}));
        center().removeDeliveredNotifications({"text"});
        ASSERT_TRUE(waitFor([&] { return history().size() == 1; }));
        const QVariantMap entry = history()[0];
        EXPECT_EQ(entry.value("summary").toString().toStdString(), title) << "the summary is plain text";
        const std::string message = entry.value("message").toString().toStdString();
        EXPECT_EQ(message.find('<'), std::string::npos) << "no markup left in " << message;
        EXPECT_EQ(markupText(message), title + "\n" + body) << message;
    }
}

TEST_F(DBusNotificationCenterTest, AClickReachesTheDelegateOnlyFromTheServer) {
    const auto dunst = startDunst();
    ASSERT_TRUE(post({"groom", "Scruffy", "brush me", "care"}));

    // Another connection says every number was clicked: not the server, so not heard.
    for (uint id = 0; id < 64; ++id) {
        QDBusMessage fake = QDBusMessage::createSignal(serverPath, QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("ActionInvoked"));
        fake << id << QStringLiteral("default");
        observer_->send(fake);
    }
    ASSERT_TRUE(serverOnTheBus()); // an answer of the bus: it has routed the signals by now

    const pid_t dunstctl = test_support::forkAndExec({"dunstctl", "action", "0"},
                                                     environmentWith("DBUS_SESSION_BUS_ADDRESS", bus->address()));
    ASSERT_EQ(test_support::waitForExit(dunstctl), 0);
    ASSERT_TRUE(waitFor([&] { return !recorder_.responses.empty(); }));
    roundTrip();
    ASSERT_EQ(recorder_.responses.size(), 1u);
    EXPECT_EQ(recorder_.responses[0].actionIdentifier, NotificationResponse::defaultAction);
    EXPECT_EQ(recorder_.responses[0].requestIdentifier, "groom");
}

TEST_F(DBusNotificationCenterTest, ANewServerKeepsNoneOfTheOldOnesNumbers) {
    auto dunst = startDunst();
    const uint firstOther = notifyFromAnotherProgram(QStringLiteral("other, first server"));
    ASSERT_TRUE(post({"feed", "Hungry", "first server", "care"}));
    ASSERT_EQ(held(), 2);

    dunst.reset();
    dunst = startDunst();
    roundTrip();
    // A fresh dunst numbers from where the first began, so the other program's second notification
    // has the number the first server gave ours.
    ASSERT_EQ(notifyFromAnotherProgram(QStringLiteral("other 1")), firstOther);
    notifyFromAnotherProgram(QStringLiteral("other 2"));
    ASSERT_TRUE(post({"feed", "Hungry", "second server", "care"}));
    EXPECT_EQ(held(), 3) << "ours replaced another program's notification";
}

// The care reminders end to end: a due reminder reaches dunst with its texts as typed and is
// taken away again once the pet is cared for.
TEST_F(DBusNotificationCenterTest, ADueReminderReachesTheServerAndIsWithdrawnAgain) {
    const auto dunst = startDunst();
    tumbletoe::MemoryPreferenceStore preferences;
    preferences.values["CatNotifications"] = platform::PropertyListValue(true);
    preferences.values["CatName"] = platform::PropertyListValue("Tom & <b>Jerry</b>");
    platform::QtMainLoop loop;
    platform::ManualClock clock(1'797'588'000, 5'000); // 10:00 UTC
    tumbletoe::CompanionNotificationService service(preferences, center(), loop, clock, tumbletoe::UserCalendar{});
    service.start();
    ASSERT_TRUE(waitFor([&] { return service.deliveryAuthorized(); }));
    clock.advance(tumbletoe::CompanionNotificationService::gracePeriod);

    tumbletoe::CompanionCareSummary hungry;
    hungry.active = true;
    hungry.state = tumbletoe::CareSummaryState::active;
    hungry.urgency = tumbletoe::CareUrgency::soon;
    hungry.summary = "Tom is hungry & <i>bored</i>.";
    hungry.nextMeal = "Next meal at 12:00.";
    hungry.needKey = "food";
    service.evaluate(hungry, true, clock.now());
    ASSERT_TRUE(waitFor([&] { return held() == 1; }));
    ASSERT_TRUE(waitFor([&] { return service.ledger().cardNeeds == "food"; }));

    tumbletoe::CompanionCareSummary settled = hungry;
    settled.urgency = tumbletoe::CareUrgency::okay;
    settled.needKey.clear();
    service.evaluate(settled, true, clock.now());
    ASSERT_TRUE(waitFor([&] { return held() == 0; }));
    const std::vector<QVariantMap> closed = history();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].value("summary").toString(), QStringLiteral("Tom & <b>Jerry</b> · Real Tumbletoe care"));
    EXPECT_EQ(closed[0].value("body").toString(),
              QStringLiteral("Tom is hungry &amp; &lt;i&gt;bored&lt;/i&gt;.\nNext meal at 12:00."));
    EXPECT_EQ(service.deliveryProblemText(), std::nullopt);
    service.shutdown();
}

} // namespace

int main(int argc, char** argv) {
    test_support::PrivateBus privateBus;
    bus = &privateBus;
    return test_support::runTestsOnPrivateDisplay<QCoreApplication>(argc, argv, {});
}
