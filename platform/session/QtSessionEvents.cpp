/*
 * Turns logind's D-Bus signals and replies, X11 property events and a polled DPMS reading into
 * SessionEvent notices for registered observers. One Sources object holds the state; its
 * constructor starts the logind half and the X11 half, and either can be unavailable without
 * stopping the other. Logind's answers come later through the event loop, in a chain of session
 * lookup, LockedHint, then Active. Changes of a known session pass through setOnConsole, which
 * compares the state before and after and calls emitEvent only on a difference; sleep, desktop and
 * display notices reach emitEvent without it.
 */
#include "platform/session/QtSessionEvents.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include "platform/session/SessionProperties.h"
#include "platform/session/X11DisplayPower.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Bounds each logind call by itself. Startup makes three in a row (session lookup, LockedHint,
// Active), so with slow replies the session can stay unknown for about 15 seconds, 3 x 5000 ms.
constexpr int callTimeoutMs = 5000;

const std::string_view sourceName = "Pemberfold Tumbletoe display environment: ";

// Only chooses which note startLogind writes after a failed lookup. A call that got no reply in
// time counts as a missing service, while an error sent back by logind itself, such as an unknown
// session, does not.
bool isMissingService(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut: return true;
    default: return error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

// Gives "name: message", or the name alone when the message is empty. The message comes from
// another process, so it is cut to 512 characters to keep a note short.
std::string errorText(const QDBusError& error) {
    std::string text = error.name().toStdString();
    if (!error.message().isEmpty()) text += ": " + error.message().left(512).toStdString();
    return text;
}

} // namespace

// Everything the back end watches; a QObject for the D-Bus signals and timers.
class QtSessionEvents::Sources final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // diagnostics_ and bus_ must be set before the two start calls, since both of those can write
    // a note at once. Observers can be added only after construction, which loses nothing: D-Bus
    // replies and timer ticks wait for the event loop.
    Sources(std::function<void(std::string_view)> diagnostics, QtSessionEventsOptions options)
        : diagnostics_(std::move(diagnostics)), bus_(options.bus ? *options.bus : QDBusConnection::systemBus()) {
        startLogind();
        startX11(options.displayPowerPollInterval);
    }

    ~Sources() override {
        // The application object may already be gone at this point, and then there is no filter
        // list left to leave.
        if (filterInstalled_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        if (bus_.isConnected()) {
            bus_.disconnect(logindService, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
            // An empty path means that watchSession never ran, so the three session signals were
            // never connected. Each disconnect has to repeat the arguments of its connect to match
            // it.
            if (!sessionPath_.isEmpty()) {
                bus_.disconnect(logindService, sessionPath_, propertiesInterface, QStringLiteral("PropertiesChanged"),
                                this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
                bus_.disconnect(logindService, sessionPath_, sessionInterface, QStringLiteral("Lock"), this,
                                SLOT(lock()));
                bus_.disconnect(logindService, sessionPath_, sessionInterface, QStringLiteral("Unlock"), this,
                                SLOT(unlock()));
            }
        }
    }

    // Asks the X server afresh on every call, so the result can be ahead of the last displays
    // notice, which waits for the next timer tick. Without a watched display, or when the server
    // gives no answer, the displays count as awake.
    bool displaysAsleep() const { return dpms_ && displaysPoweredDown(dpms_).value_or(false); }

    std::optional<bool> onConsole() const {
        if (!sessionKnown_) return std::nullopt;
        return active_ && !locked_;
    }
    // True once the wait is over, either with a state or with the finding that none will come. The
    // two flags are independent: a later signal can still set sessionKnown_ after sessionMissing_.
    bool loginSessionKnown() const { return sessionKnown_ || sessionMissing_; }

    ObserverId add(std::function<void(SessionEvent)> observer) {
        // Ids count up from 1 and are not reused, so a stale id cannot remove a later observer. As
        // the map is ordered by id, observers are called in the order they were added.
        const ObserverId id = nextObserver_++;
        observers_.emplace(id, std::move(observer));
        return id;
    }
    void remove(ObserverId id) { observers_.erase(id); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The message may be read as an xcb event only under this event type. Without an atom for
        // the current desktop there is nothing to compare with.
        if (eventType != "xcb_generic_event_t" || currentDesktopAtom_ == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks an event sent by another client with SendEvent;
        // masking it off leaves the event's type. The cast to a property event below is valid only
        // after this test.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->atom != currentDesktopAtom_) return false;
        // The property counts only on a root window, since other windows' property events come
        // through the same filter.
        for (xcb_window_t root : roots_) {
            if (notify->window == root) {
                emitEvent(SessionEvent::workspaceDidChange);
                break;
            }
        }
        // False lets Qt go on handling the event, which it may need for itself.
        return false;
    }

private slots:
    void prepareForSleep(bool start) { emitEvent(start ? SessionEvent::willSleep : SessionEvent::didWake); }

    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated) {
        // PropertiesChanged is one signal shared by all interfaces of the object; its first
        // argument tells whose properties changed.
        if (interface != sessionInterface) return;
        const SessionPropertyChange change = sessionPropertyChange(changed, invalidated);
        for (const std::string& name : change.notBooleans) notBoolean(name);
        // Both values go into a single setOnConsole call so that a half-applied state is never
        // told. If a session off the console becomes active and locked in one signal, nothing is
        // emitted; two calls would tell of an activation and then a resignation.
        if (change.active || change.locked)
            setOnConsole(change.active.value_or(active_), change.locked.value_or(locked_));
        // An invalidated property comes without its value, so it is fetched and takes effect when
        // the reply arrives.
        if (change.readActive) readActive();
        if (change.readLocked) readLocked();
    }

    void lock() { setOnConsole(active_, true); }
    void unlock() { setOnConsole(active_, false); }

private:
    void note(const std::string& text) {
        if (diagnostics_) diagnostics_(std::string(sourceName) + text);
    }

    // Said once for each property.
    void notBoolean(const std::string& name) {
        // insert reports false for a name already in the set, which ends the repeat here.
        if (!notedNotBoolean_.insert(name).second) return;
        note("logind gave the login session's " + name + " as something other than a Boolean; the value is ignored.");
    }

    void emitEvent(SessionEvent event) {
        // The ids are copied first because an observer may add or remove observers while it runs,
        // which would upset a loop over the map. One added during the event does not get that
        // event.
        std::vector<ObserverId> ids;
        for (const auto& entry : observers_) ids.push_back(entry.first);
        for (ObserverId id : ids) {
            // An observer removed by an earlier one in the same round is skipped. The function is
            // copied before the call, so it outlives its own removal from the map while it is
            // running.
            const auto found = observers_.find(id);
            if (found == observers_.end()) continue;
            const std::function<void(SessionEvent)> observer = found->second;
            observer(event);
        }
    }

    // Logind: sleep from the manager, then the session of this program and its Active property.
    void startLogind() {
        if (!bus_.isConnected()) {
            sessionMissing_ = true;
            note("the system bus is unavailable (" + errorText(bus_.lastError()) +
                 "); sleep and the login session are not watched, so the computer counts as awake and the session "
                 "as active.");
            return;
        }
        // Sleep belongs to the manager, not to a session, so it is connected before the lookup and
        // stays connected when the lookup finds no session.
        bus_.connect(logindService, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
        const QString sessionID = qEnvironmentVariable("XDG_SESSION_ID");
        QDBusMessage lookup;
        // The session named by the environment is preferred; without one logind is asked which
        // session this process belongs to. The cast matters because GetSessionByPID takes an
        // unsigned 32-bit argument and D-Bus matches argument types exactly.
        if (!sessionID.isEmpty()) {
            lookup = QDBusMessage::createMethodCall(logindService, managerPath, managerInterface,
                                                    QStringLiteral("GetSession"));
            lookup << sessionID;
        } else {
            lookup = QDBusMessage::createMethodCall(logindService, managerPath, managerInterface,
                                                    QStringLiteral("GetSessionByPID"));
            lookup << static_cast<uint>(::getpid());
        }
        // The watcher is a child of this object, and this object is also the context of the
        // connection, so a reply that arrives after destruction runs no callback. deleteLater is
        // used because the watcher is still emitting its signal when the lambda runs.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(lookup, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *call;
            if (reply.isError()) {
                sessionMissing_ = true;
                if (isMissingService(reply.error())) {
                    note("logind is not on the system bus (" + errorText(reply.error()) +
                         "); sleep and the login session are not watched, so the computer counts as awake and the "
                         "session as active.");
                } else {
                    note("logind knows no login session of this program (" + errorText(reply.error()) +
                         "); the session counts as active.");
                }
                return;
            }
            watchSession(reply.value().path());
        });
    }

    void watchSession(const QString& path) {
        sessionPath_ = path;
        // The signals are connected before the first reads are sent, so that a change between the
        // two is not lost. sessionPath_ is set first because readProperty sends its calls to it.
        bus_.connect(logindService, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus_.connect(logindService, path, sessionInterface, QStringLiteral("Lock"), this, SLOT(lock()));
        bus_.connect(logindService, path, sessionInterface, QStringLiteral("Unlock"), this, SLOT(unlock()));
        // A session that starts locked is not on the console: whether it is locked is known before
        // it counts as known.
        readLocked([this] { readActive(); });
    }

    // Asks for one of the session's Boolean properties; `answer` gets the value, or the error
    // reply, or (a value that is no Boolean, said in the diagnostics) neither.
    template <class Answer> void readProperty(const QString& name, Answer answer) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(logindService, sessionPath_, propertiesInterface, QStringLiteral("Get"));
        get << sessionInterface << name;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, name, answer = std::move(answer)](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *call;
                    if (reply.isError()) {
                        const QDBusError error = reply.error();
                        // The error is a local of this callback, so the answer must use it before
                        // returning and must not keep the pointer.
                        answer(std::optional<bool>(), &error);
                        return;
                    }
                    const std::optional<bool> value = sessionBoolean(reply.value().variant());
                    if (!value) notBoolean(name.toStdString());
                    answer(value, nullptr);
                });
    }

    void readActive() {
        // A failed or unusable reply matters only while nothing is known; after that the last
        // state stands. A value that is no Boolean comes without an error and was already noted by
        // readProperty, so only an error is noted here.
        readProperty(QStringLiteral("Active"), [this](std::optional<bool> active, const QDBusError* error) {
            if (active) {
                setOnConsole(*active, locked_);
            } else if (!sessionKnown_) {
                sessionMissing_ = true;
                if (error)
                    note("logind did not say whether the login session is active (" + errorText(*error) +
                         "); the session counts as active.");
            }
        });
    }

    // LockedHint: a logind without it (older than version 230) leaves the session unlocked until
    // a Lock signal says otherwise, without a word.
    void readLocked(std::function<void()> then = {}) {
        // `then` runs whatever the outcome, so a logind without LockedHint still gets asked for
        // Active.
        readProperty(QStringLiteral("LockedHint"), [this, then](std::optional<bool> locked, const QDBusError*) {
            if (locked) {
                // Before the session is known the value is only stored. Going through setOnConsole
                // here would mark the session as known with active_ still at its default, before
                // logind has answered for it.
                if (sessionKnown_)
                    setOnConsole(active_, *locked);
                else
                    locked_ = *locked;
            }
            if (then) then();
        });
    }

    // The session is on the console while it is active and not locked; only a change is told.
    void setOnConsole(bool active, bool locked) {
        // Taken before the fields change, and empty until the first answer. A first answer of
        // active and locked then compares true with false and emits sessionDidResignActive, while
        // a first answer of active and unlocked emits nothing.
        const std::optional<bool> before = onConsole();
        active_ = active;
        locked_ = locked;
        sessionKnown_ = true;
        const bool now = active_ && !locked_;
        // Before the first answer the session counted as on the console.
        if (now == before.value_or(true)) return;
        // Sent after the fields are set, so an observer that asks sessionOnConsole during the call
        // gets the new state.
        emitEvent(now ? SessionEvent::sessionDidBecomeActive : SessionEvent::sessionDidResignActive);
    }

    // X11: the root windows' current desktop and the server's display power state.
    void startX11(double pollInterval) {
        // Null when there is no GUI application or when Qt runs on a platform other than X11, such
        // as Wayland.
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) {
            note("there is no X11 display connection; workspace changes and the displays' power are not watched, so "
                 "the displays count as awake.");
            return;
        }
        watchCurrentDesktop(connection);

        Display* display = x11->display();
        if (!hasDisplayPowerState(display)) {
            note("the X server reports no display power state (DPMS); the displays count as awake.");
            return;
        }
        // The displays count as awake until the first reading says otherwise, as the session counts
        // as active until logind answers: a state found asleep is told like a change.
        dpms_ = display;
        auto* timer = new QTimer(this);
        // Seconds to whole milliseconds: the default of 2 gives 2000.
        timer->setInterval(static_cast<int>(pollInterval * 1000));
        connect(timer, &QTimer::timeout, this, [this] {
            const bool asleep = displaysAsleep();
            // asleep_ is the state last told, so a steady state stays silent however often it is
            // read. A reading the server fails to answer counts as awake and can therefore end a
            // sleep.
            if (asleep == asleep_) return;
            asleep_ = asleep;
            emitEvent(asleep ? SessionEvent::displaysDidSleep : SessionEvent::displaysDidWake);
        });
        timer->start();
    }

    void watchCurrentDesktop(xcb_connection_t* connection) {
        static constexpr char atomName[] = "_NET_CURRENT_DESKTOP";
        // The 0 asks the server to create the atom if it does not exist yet, so watching also
        // works before a window manager has set the property. The length leaves out the closing
        // NUL: 21 - 1 = 20.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(atomName) - 1, atomName), nullptr);
        if (!atom) {
            note("the X server did not name the current desktop's property; workspace changes are not watched.");
            return;
        }
        currentDesktopAtom_ = atom->atom;
        // xcb allocates replies with malloc and leaves them to the caller to free.
        free(atom);
        // The root windows tell this connection of their property changes, besides what Qt asked.
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
             xcb_screen_next(&it)) {
            const xcb_window_t root = it.data->root;
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
            if (!attributes) continue;
            // Setting an event mask replaces this connection's whole mask on the window. The
            // present mask is read and extended, since Qt shares the connection and would
            // otherwise lose the root window events it selected.
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            free(attributes);
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
            roots_.push_back(root);
        }
        // xcb buffers requests, and this sends the new masks now rather than with some later
        // request.
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }

    std::function<void(std::string_view)> diagnostics_;
    QDBusConnection bus_;
    QString sessionPath_;
    bool sessionKnown_ = false;
    bool sessionMissing_ = false;
    // These defaults make up the state assumed while logind is silent; onConsole does not report
    // them as known until sessionKnown_ is set.
    bool active_ = true;
    bool locked_ = false;
    Display* dpms_ = nullptr;
    bool asleep_ = false;
    xcb_atom_t currentDesktopAtom_ = XCB_ATOM_NONE;
    std::vector<xcb_window_t> roots_;
    bool filterInstalled_ = false;
    std::set<std::string> notedNotBoolean_;
    ObserverId nextObserver_ = 1;
    std::map<ObserverId, std::function<void(SessionEvent)>> observers_;
};

QtSessionEvents::QtSessionEvents(std::function<void(std::string_view)> diagnostics, QtSessionEventsOptions options)
    : sources_(std::make_unique<Sources>(std::move(diagnostics), std::move(options))) {}

QtSessionEvents::~QtSessionEvents() = default;

// The display number is ignored because DPMS keeps one power state for the whole X server.
bool QtSessionEvents::isDisplayAsleep(std::uint32_t) const { return sources_->displaysAsleep(); }

std::optional<bool> QtSessionEvents::sessionOnConsole() const { return sources_->onConsole(); }

SessionEvents::ObserverId QtSessionEvents::addObserver(std::function<void(SessionEvent)> observer) {
    return sources_->add(std::move(observer));
}

void QtSessionEvents::removeObserver(ObserverId observer) { sources_->remove(observer); }

bool QtSessionEvents::loginSessionKnown() const { return sources_->loginSessionKnown(); }

} // namespace platform

#include "QtSessionEvents.moc"
