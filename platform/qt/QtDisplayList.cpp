/*
 * Describes the screens Qt reports and tells observers when they change. Signals from the
 * application and from each screen lead to one notification without details; an observer calls
 * displays() to read the new state, which is built afresh on each call. The observer list is held
 * by a shared pointer and the signal handlers keep only weak ones, while the connections
 * themselves live as long as the context object.
 */
#include "platform/qt/QtDisplayList.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace platform {

struct QtDisplayList::Observers {
    ObserverId next = 1;
    std::vector<std::pair<ObserverId, std::function<void()>>> list;

    // Each observer present when the change came, unless removed in the meantime.
    void notify() {
        // Works from a copy of the ids, since an observer may add or remove others while it runs.
        // One added during the round is first called at the next change.
        std::vector<ObserverId> ids;
        for (const auto& entry : list) ids.push_back(entry.first);
        for (ObserverId id : ids) {
            auto found = std::find_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; });
            if (found == list.end()) continue;
            std::function<void()> observer = found->second; // may remove itself while it runs
            observer();
        }
    }
};

// The y axis flips, so the rectangle's bottom edge gives the new y. With a primary screen of 1920
// by 1080 at (0, 0), a 1280 by 720 screen at (1920, 0) gets x 1920 and y 1080 - 720 = 360.
DisplayRect displayRectFromQt(const QRectF& rect, const QRectF& primaryScreen) {
    return {rect.x() - primaryScreen.x(), primaryScreen.y() + primaryScreen.height() - (rect.y() + rect.height()),
            rect.width(), rect.height()};
}

std::optional<std::string> persistentDisplayIdentifier(const QString& manufacturer, const QString& model,
                                                       const QString& serialNumber) {
    // A serial number of nothing but spaces counts as none.
    if (serialNumber.trimmed().isEmpty()) return std::nullopt;
    QStringList parts;
    // A blank part is left out with its separator: "Maker", "" and "123" give "Maker / 123".
    for (const QString& part : {manufacturer, model, serialNumber}) {
        if (!part.trimmed().isEmpty()) parts.push_back(part.trimmed());
    }
    return parts.join(QStringLiteral(" / ")).toStdString();
}

QtDisplayList::QtDisplayList() : observers_(std::make_shared<Observers>()), context_(std::make_unique<QObject>()) {
    auto* application = qGuiApp;
    // Without an application there is nothing to connect to; observers can still be added but are
    // not called.
    if (!application) return;
    std::weak_ptr<Observers> weak = observers_;
    auto notify = [weak] {
        if (auto observers = weak.lock()) observers->notify();
    };
    // The new screen is watched before observers hear of it, so its later changes are reported
    // too. Using this is sound because the connection ends with the context object.
    QObject::connect(application, &QGuiApplication::screenAdded, context_.get(), [this, notify](QScreen* screen) {
        watch(screen);
        notify();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, context_.get(), notify);
    // Every frame is measured from the primary screen, so a new primary moves them all.
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, context_.get(), notify);
    // screenAdded is not sent for screens that are already there.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

// The context object is declared last and so destroyed first, which cuts the connections before
// the observer list is let go.
QtDisplayList::~QtDisplayList() = default;

// Connects one screen's changes to the observers; call it once for each screen, or they are told
// twice.
void QtDisplayList::watch(QScreen* screen) {
    std::weak_ptr<Observers> weak = observers_;
    auto notify = [weak] {
        if (auto observers = weak.lock()) observers->notify();
    };
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), notify);
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), notify);
    // The device pixel ratio follows the logical resolution.
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context_.get(), notify);
}

std::vector<DisplayDescription> QtDisplayList::displays() const {
    std::vector<DisplayDescription> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return result;
    QList<QScreen*> screens = QGuiApplication::screens();
    // Qt's list already holds the primary screen, so it is taken out before being put in front.
    screens.removeAll(primary);
    screens.prepend(primary);
    const QRectF primaryGeometry(primary->geometry());
    for (QScreen* screen : screens) {
        DisplayDescription display;
        display.name = screen->name().toStdString();
        display.frame = displayRectFromQt(QRectF(screen->geometry()), primaryGeometry);
        display.visibleFrame = displayRectFromQt(QRectF(screen->availableGeometry()), primaryGeometry);
        display.scale = screen->devicePixelRatio();
        display.refreshRate = screen->refreshRate();
        display.persistentIdentifier =
            persistentDisplayIdentifier(screen->manufacturer(), screen->model(), screen->serialNumber());
        result.push_back(checkedDisplay(std::move(display)));
    }
    return result;
}

// Ids count up from 1 and are not reused, so a stale id cannot remove a later observer.
DisplayList::ObserverId QtDisplayList::addObserver(std::function<void()> observer) {
    const ObserverId id = observers_->next++;
    observers_->list.emplace_back(id, std::move(observer));
    return id;
}

void QtDisplayList::removeObserver(ObserverId observer) {
    std::erase_if(observers_->list, [observer](const auto& entry) { return entry.first == observer; });
}

} // namespace platform
