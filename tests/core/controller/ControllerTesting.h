#pragma once

// A companion controller built headless for tests: in-memory preferences, a loop and a clock on
// virtual time, background work run when the test says, screens and session events the test sets,
// and a stage, alerts, seasonal decorations and sounds that record what they are asked. The harness
// also writes care diaries before the controller is built, so a test can start it in any care state.

#include "app/care/CareTuning.h"
#include "app/care/CompanionCareState.h"
#include "app/care/LegacyJSON.h"
#include "app/core/controller/CompanionController.h"
#include "app/core/controller/CompanionStage.h"
#include "app/stage/DesktopItemSource.h"
#include "app/stage/DesktopPetSurface.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/audio/testing/FakeSoundOutput.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/FakeSessionEvents.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualDisplayList.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "platform/core/testing/RecordingNotificationCenter.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe::controller_testing {

// ---- Renderers ------------------------------------------------------------------------------

// What one fake renderer was asked, kept after the surface has let go of it. The test drives the
// renderer through it: its events reach the surface as a pet renderer's would.
struct RendererRecord {
    glm::dvec2 viewport{0, 0};
    DesktopSurfaceRenderer::EventSink sink;
    std::vector<PetRendererConfiguration> configurations;
    std::vector<PetRendererConfiguration> retainedConfigurations;
    std::vector<std::string> actions;
    std::vector<glm::dvec2> sizes;
    bool visible = false;
    bool paused = true;
    bool loading = false;
    bool configured = false;
    bool failed = false;
    bool destroyed = false;
    // The renderer object itself is gone (the surface freed it).
    bool released = false;
    PetModelValues status;

    void send(const PetRendererEvent& event) {
        if (sink) {
            const auto copy = sink;
            copy(event);
        }
    }
    void ready() { send(PetRendererEvent{PetRendererEvent::Ready{}}); }
    void error(std::string message) { send(PetRendererEvent{PetRendererEvent::Error{std::move(message)}}); }
    void appearanceError(std::string message) {
        send(PetRendererEvent{PetRendererEvent::AppearanceError{std::move(message)}});
    }
    void loadingChanged(bool value) {
        loading = value;
        send(PetRendererEvent{PetRendererEvent::Loading{value}});
    }
    void departed() { send(PetRendererEvent{PetRendererEvent::Departed{}}); }
    void audio(std::string cue, std::string species) {
        send(PetRendererEvent{PetRendererEvent::Audio{std::move(cue), std::move(species)}});
    }
    // A status report with the action and phase ("active" while an action plays).
    void reportStatus(std::string action, std::string phase, std::string species = "cat") {
        PetRendererStatus value;
        value.action = std::move(action);
        value.phase = std::move(phase);
        value.species = std::move(species);
        send(PetRendererEvent{PetRendererEvent::Status{value}});
    }
    // Where the scene says the pet is (points in the surface's view, y down).
    void placePet(std::int64_t x, std::int64_t y) {
        status["x"] = PetModelValue(x);
        status["y"] = PetModelValue(y);
    }
};

class FakeRenderer final : public DesktopSurfaceRenderer {
public:
    explicit FakeRenderer(std::shared_ptr<RendererRecord> record) : record_(std::move(record)) {}
    ~FakeRenderer() override { record_->released = true; }

    void setVisible(bool visible) override { record_->visible = visible; }
    void setPaused(bool paused) override { record_->paused = paused; }
    void resize(double width, double height) override { record_->sizes.push_back({width, height}); }
    void configure(const PetRendererConfiguration& configuration) override {
        record_->configured = true;
        record_->configurations.push_back(configuration);
    }
    void configureRetainedAppearance(const PetRendererConfiguration& configuration) override {
        record_->retainedConfigurations.push_back(configuration);
    }
    void requestAction(const std::string& action) override { record_->actions.push_back(action); }
    void destroy() override {
        record_->destroyed = true;
        record_->sink = nullptr;
    }
    bool isLoading() const override { return record_->loading; }
    bool isConfigured() const override { return record_->configured; }
    bool isFailed() const override { return record_->failed; }
    bool isDestroyed() const override { return record_->destroyed; }
    PetModelValues sceneStatus() const override { return record_->status; }

private:
    std::shared_ptr<RendererRecord> record_;
};

// ---- Windows --------------------------------------------------------------------------------

// What one window was asked (a surface's or an accident overlay's), kept after it has gone.
struct WindowRecord {
    DisplayRect frame;
    std::vector<DisplayRect> frames;
    std::vector<std::string> placements;
    std::vector<double> alphas;
    bool visible = false;
    int orderFronts = 0;
    int orderBacks = 0;
    int orderOuts = 0;
    bool closed = false;
    bool released = false;
    // The accident lists drawn, in order.
    std::vector<std::vector<DogAccident>> accidentDrawings;
    // Renderers made in this window, in order.
    std::vector<std::shared_ptr<RendererRecord>> renderers;
    // When set, the next makeRenderer throws with this text.
    std::optional<std::string> failNextRenderer;

    std::string placement() const { return placements.empty() ? std::string() : placements.back(); }
    double alpha() const { return alphas.empty() ? -1 : alphas.back(); }
    std::shared_ptr<RendererRecord> latestRenderer() const { return renderers.empty() ? nullptr : renderers.back(); }
};

class FakeWindow final : public DesktopSurfaceWindow {
public:
    explicit FakeWindow(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}
    ~FakeWindow() override { record_->released = true; }

    DisplayRect frame() const override { return record_->frame; }
    void setFrame(const DisplayRect& frame) override {
        record_->frame = frame;
        record_->frames.push_back(frame);
    }
    void applyPlacement(const std::string& placement) override { record_->placements.push_back(placement); }
    void setAlpha(double alpha) override { record_->alphas.push_back(alpha); }
    bool isVisible() const override { return record_->visible; }
    void orderFront() override {
        record_->visible = true;
        ++record_->orderFronts;
    }
    void orderBack() override {
        record_->visible = true;
        ++record_->orderBacks;
    }
    void orderOut() override {
        record_->visible = false;
        ++record_->orderOuts;
    }
    void close() override {
        record_->visible = false;
        record_->closed = true;
    }
    void redrawAccidents(const DogAccidentView& view) override {
        record_->accidentDrawings.push_back(view.accidents());
    }
    std::unique_ptr<DesktopSurfaceRenderer> makeRenderer(glm::dvec2 viewport,
                                                         DesktopSurfaceRenderer::EventSink onEvent) override {
        if (record_->failNextRenderer) {
            const std::string text = *record_->failNextRenderer;
            record_->failNextRenderer.reset();
            throw std::runtime_error(text);
        }
        auto renderer = std::make_shared<RendererRecord>();
        renderer->viewport = viewport;
        renderer->sink = std::move(onEvent);
        record_->renderers.push_back(renderer);
        return std::make_unique<FakeRenderer>(renderer);
    }

    WindowRecord& record() { return *record_; }

private:
    std::shared_ptr<WindowRecord> record_;
};

// ---- Stage ----------------------------------------------------------------------------------

struct BulletinRecord {
    std::string name;
    std::int64_t revision = 0;
    std::function<void()> acknowledge;
    glm::dvec2 size{360, 220};
    std::vector<DisplayRect> frames;
    int orderFronts = 0;
    bool closed = false;
    bool released = false;
};

class FakeBulletin final : public CompanionBulletin {
public:
    explicit FakeBulletin(std::shared_ptr<BulletinRecord> record) : record_(std::move(record)) {}
    ~FakeBulletin() override { record_->released = true; }
    std::int64_t revision() const override { return record_->revision; }
    glm::dvec2 size() const override { return record_->size; }
    void setFrame(const DisplayRect& frame) override { record_->frames.push_back(frame); }
    void orderFront() override { ++record_->orderFronts; }
    void close() override { record_->closed = true; }

private:
    std::shared_ptr<BulletinRecord> record_;
};

// Makes fake windows and cards and keeps a record of each, in the order they were made.
class FakeStage final : public CompanionStage {
public:
    std::vector<std::shared_ptr<WindowRecord>> windows;
    std::vector<std::shared_ptr<BulletinRecord>> bulletins;
    // When set, the first renderer of every window made from now on fails to start with this text.
    std::optional<std::string> failFirstRenderers;

    std::unique_ptr<DesktopSurfaceWindow> makeWindow(const DisplayRect& frame) override {
        auto record = std::make_shared<WindowRecord>();
        record->frame = frame;
        record->failNextRenderer = failFirstRenderers;
        windows.push_back(record);
        return std::make_unique<FakeWindow>(record);
    }
    std::unique_ptr<CompanionBulletin> makeBulletin(const std::string& name, std::int64_t revision,
                                                    std::function<void()> acknowledge) override {
        auto record = std::make_shared<BulletinRecord>();
        record->name = name;
        record->revision = revision;
        record->acknowledge = std::move(acknowledge);
        bulletins.push_back(record);
        return std::make_unique<FakeBulletin>(record);
    }

    // The windows never released, in order (the live surfaces' and overlays').
    std::vector<std::shared_ptr<WindowRecord>> openWindows() const {
        std::vector<std::shared_ptr<WindowRecord>> open;
        for (const auto& window : windows)
            if (!window->closed) open.push_back(window);
        return open;
    }
};

// ---- Alerts ---------------------------------------------------------------------------------

// Records every alert and answers questions from a queue (the first button once it is empty).
class FakeAlerts final : public CompanionAlerts {
public:
    struct Alert {
        Style style = Style::warning;
        std::string message;
        std::string informative;
        // {"OK"} for show(); the question's buttons for ask().
        std::vector<std::string> buttons;
        bool question = false;
    };

    std::vector<Alert> alerts;
    int activations = 0;
    std::deque<int> answers;
    // Runs while an alert is up, before it is answered (timers keep firing behind a modal alert).
    std::function<void(const Alert&)> whileShown;

    void activateApplication() override { ++activations; }
    void show(Style style, const std::string& message, const std::string& informative) override {
        alerts.push_back({style, message, informative, {"OK"}, false});
        if (whileShown) whileShown(alerts.back());
    }
    int ask(Style style, const std::string& message, const std::string& informative,
            const std::vector<std::string>& buttons) override {
        alerts.push_back({style, message, informative, buttons, true});
        if (whileShown) whileShown(alerts.back());
        if (answers.empty()) return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// ---- Seasonal decorations -------------------------------------------------------------------

class RecordingSeasonal final : public SeasonalPresentation {
public:
    struct Configuration {
        platform::Uuid owner;
        platform::PropertyListDictionary values;
    };
    struct State {
        platform::Uuid owner;
        bool visible = false;
        bool paused = true;
        bool operator==(const State&) const = default;
    };

    std::vector<Configuration> configurations;
    std::vector<State> states;
    std::vector<platform::Uuid> removals;
    std::function<void(const std::string&)> onError;

    void configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                   std::function<void(const std::string&)> error) override {
        configurations.push_back({owner, values});
        onError = std::move(error);
    }
    void setState(const platform::Uuid& owner, bool visible, bool paused) override {
        states.push_back({owner, visible, paused});
    }
    void remove(const platform::Uuid& owner) override { removals.push_back(owner); }

    // The Santa sleigh came into view.
    void santaFlight() { announceSantaFlight(); }
    using SeasonalPresentation::announcesSantaFlights;
};

// ---- Desktop items --------------------------------------------------------------------------

// Desktop icon positions the test sets; a failure code makes every read fail with it.
class FakeDesktopItems final : public DesktopItemSource {
public:
    std::vector<glm::dvec2> points;
    int authorizationCode = 0;
    std::optional<int> failure;
    mutable int reads = 0;

    int authorization(bool) const override { return authorizationCode; }
    std::vector<glm::dvec2> positions(const std::stop_token&) const override {
        ++reads;
        if (failure) throw DesktopIconError(*failure);
        return points;
    }
};

// ---- The harness ----------------------------------------------------------------------------

inline constexpr double harnessStart = 1'797'580'800; // 2026-12-18 08:00 UTC
inline const std::string bundleID = "example.vantry.PemberfoldTumbletoe";

// Builds one controller over the fakes. Set screens, preferences and diaries first, then make() or
// start(); the clock follows the loop, so loop.advance() moves both.
class ControllerHarness {
public:
    ControllerHarness() : clock(harnessStart, 1'000) {
        loop.onTimeChange([this](double time) {
            clock.advance(time - loopTime_);
            loopTime_ = time;
        });
        auto domainOwner = std::make_unique<platform::FakePreferenceDomain>();
        domain = domainOwner.get();
        preferences = std::make_unique<VantryPreferences>(bundleID, std::move(domainOwner));
        sounds->startSucceeds = true;
        addScreen("primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, "left");
        VantryDiagnostics::shared().clear();
    }

    ~ControllerHarness() { controller.reset(); }

    ControllerHarness(const ControllerHarness&) = delete;
    ControllerHarness& operator=(const ControllerHarness&) = delete;

    platform::RecordingSystemLog systemLog;
    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    platform::ManualBackgroundWork work{loop};
    platform::ManualDisplayList displays;
    platform::FakeSessionEvents session{loop};
    platform::RecordingNotificationCenter notificationCenter{loop};
    platform::RecordingDesktopOpener opener;
    FakeStage stage;
    FakeAlerts alerts;
    RecordingSeasonal seasonal;
    std::shared_ptr<platform::FakeSoundLoader> sounds = std::make_shared<platform::FakeSoundLoader>();
    std::shared_ptr<FakeDesktopItems> desktopItems = std::make_shared<FakeDesktopItems>();
    // The edition's distribution channel the controller and the icon reader see.
    std::string channel = "development";
    UserCalendar calendar{};
    test_support::TempFolder folder{"controller"};
    // False: the services carry no seasonal presentation.
    bool withSeasonal = true;

    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    std::unique_ptr<CompanionController> controller;

    // ---- Before construction ----

    // One more screen with these frames (global points, y up); the harness begins with one, "left".
    void addScreen(const std::string& name, DisplayRect frame, DisplayRect visibleFrame, std::uint32_t number,
                   std::optional<std::string> persistent) {
        platform::DisplayDescription screen;
        screen.number = number;
        screen.name = name;
        screen.frame = frame;
        screen.visibleFrame = visibleFrame;
        screen.persistentIdentifier = std::move(persistent);
        displays.screens.push_back(screen);
    }
    // A second screen right of the first, identity "right".
    void addSecondScreen() { addScreen("second", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}, 2, "right"); }

    // Stores a preference value directly (as if an earlier run had written it).
    void store(const std::string& key, platform::PropertyListValue value) { domain->values[key] = std::move(value); }
    std::optional<platform::PropertyListValue> stored(const std::string& key) const {
        const auto found = domain->values.find(key);
        if (found == domain->values.end()) return std::nullopt;
        return found->second;
    }

    // A fresh diary at the harness's time, care mode on or off.
    CompanionCareState diary(bool enabled = true) const {
        CompanionCareState state(clock.now(), calendar);
        state.enabled = enabled;
        return state;
    }
    static std::string diaryKey(bool human) {
        return std::string(human ? CompanionCareStore::babyDiaryKey : CompanionCareStore::animalDiaryKey);
    }
    void writeDiary(const CompanionCareState& state, bool human = false) {
        store(diaryKey(human), platform::PropertyListValue(LegacyJSON::encode(state)));
    }
    // The stored diary, decoded; none when absent or unreadable.
    std::optional<CompanionCareState> storedDiary(bool human = false) const {
        const auto value = stored(diaryKey(human));
        if (!value || !value->isText()) return std::nullopt;
        try {
            return CompanionCareState::decodeLegacyJSON(value->asText(), clock.now(), calendar);
        } catch (...) {
            return std::nullopt;
        }
    }

    void setSpecies(const std::string& species) { store("PetSpecies", platform::PropertyListValue(species)); }
    void setHidden(bool hidden) { store("CatHidden", platform::PropertyListValue(hidden)); }

    // Care states, written before the controller is made.
    void withCare(bool human = false) { writeDiary(diary(true), human); }
    void withCareOff(bool human = false) { writeDiary(diary(false), human); }
    void withMeltdown() {
        setSpecies("human");
        auto state = diary(true);
        state.babyMeltdown = true;
        writeDiary(state, true);
    }
    void withDeparted(bool human = false) {
        auto state = diary(true);
        state.left = true;
        writeDiary(state, human);
    }
    void withUnreadableDiary(bool human = false) { store(diaryKey(human), platform::PropertyListValue("not json")); }
    // A dog with care on and one mess on each display named (identities of CompanionDisplay).
    void withDogMess(const std::vector<std::string>& displayIDs) {
        setSpecies("dog");
        auto state = diary(true);
        int n = 0;
        for (const auto& display : displayIDs) {
            DogAccident accident;
            accident.id = "00000000-0000-4000-8000-00000000000" + std::to_string(++n);
            accident.kind = DogAccident::Kind::poop;
            accident.displayID = display;
            accident.x = 0.25;
            accident.y = 0.5;
            writeAccident(state, accident);
        }
        writeDiary(state, false);
    }
    static void writeAccident(CompanionCareState& state, DogAccident accident) {
        state.dogAccidents.push_back(std::move(accident));
    }

    // ---- The controller ----

    CompanionControllerServices services() {
        CompanionControllerServices s;
        s.loop = &loop;
        s.clock = &clock;
        s.work = &work;
        s.displays = &displays;
        s.session = &session;
        s.notifications = &notificationCenter;
        s.opener = &opener;
        s.stage = &stage;
        s.alerts = &alerts;
        s.seasonal = withSeasonal ? &seasonal : nullptr;
        s.audio.loader = sounds;
        s.audio.resourceURL = [](std::string_view directory, std::string_view filename) {
            return std::optional<std::filesystem::path>(std::filesystem::path("/resources") / directory / filename);
        };
        s.audio.uptime = [this] { return clock.uptime(); };
        s.audio.randomIndex = [] { return std::int64_t{0}; };
        s.desktopItems = desktopItems;
        s.channel = [this] { return channel; };
        s.calendar = [this] { return calendar; };
        s.loginLocation =
            VantryLoginItemController::Location{folder / "autostart" / (bundleID + ".desktop"), folder / "tumbletoe"};
        return s;
    }

    CompanionController& make() {
        if (!controller) controller = std::make_unique<CompanionController>(*preferences, services());
        return *controller;
    }
    // Makes the controller when needed, starts it and runs what start posted.
    CompanionController& start() {
        make().start();
        loop.runPending();
        return *controller;
    }
    CompanionController& operator*() { return *controller; }
    CompanionController* operator->() { return controller.get(); }

    // ---- Driving the stage ----

    DesktopPetSurface& surface(std::size_t index) { return *controller->surfaces().list().at(index); }
    WindowRecord& windowOf(DesktopPetSurface& s) { return static_cast<FakeWindow&>(s.window()).record(); }
    WindowRecord& window(std::size_t index) { return windowOf(surface(index)); }
    // The newest renderer made in the surface's window.
    RendererRecord& renderer(std::size_t index) {
        auto latest = window(index).latestRenderer();
        if (!latest) throw std::logic_error("the surface has made no renderer");
        return *latest;
    }
    // Every surface's newest renderer reports ready.
    void readyAll() {
        for (std::size_t i = 0; i < controller->surfaces().list().size(); ++i)
            if (auto latest = window(i).latestRenderer()) latest->ready();
        loop.runPending();
    }
    // The stage's windows that are accident overlays (made over a visible frame, not a surface's).
    std::vector<WindowRecord*> overlayWindows() {
        std::vector<WindowRecord*> found;
        for (const auto& [identity, overlay] : controller->surfaces().accidentWindows())
            found.push_back(&static_cast<FakeWindow&>(overlay->window()).record());
        return found;
    }

    // ---- Environment ----

    // Sends a session event and lets it arrive.
    void sendSession(platform::SessionEvent event) {
        session.send(event);
        loop.runPending();
    }
    // The screens changed (after the test edited `displays.screens`).
    void screensChanged() {
        displays.changed();
        loop.runPending();
    }

    // Runs background work and what it posts back until none is left (a desktop icon read is a
    // chain of jobs).
    void settleWork() {
        for (int round = 0; round < 20; ++round) {
            loop.runPending();
            if (work.queuedCount() == 0) return;
            work.runAll();
        }
    }

    // ---- Reading ----

    std::vector<std::string> diagnostics() const { return VantryDiagnostics::shared().lineList(); }
    // Diagnostics lines without their time stamp that begin with `prefix`.
    std::vector<std::string> diagnosticsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : diagnostics()) {
            const auto at = line.find("  ");
            const std::string message = at == std::string::npos ? line : line.substr(at + 2);
            if (message.rfind(prefix, 0) == 0) found.push_back(message);
        }
        return found;
    }
    // The number of writes to the preference domain so far.
    int writes() const { return domain->setCount; }

    // ---- Care operations and settings edits ----

    // A diary a minute short of the end of the neglect an animal leaves after (a baby melts down):
    // every meter empty, so the next advance a minute later or more tips it over.
    void withNearlyLeaving(bool human = false) {
        if (human) setSpecies("human");
        auto state = diary(true);
        state.food = state.water = state.cleanliness = state.happiness = 0;
        state.neglectSeconds = CareTuning::leavingNeglect - 60;
        writeDiary(state, human);
    }
    // The next `count` preference writes fail their verification (the store restores the old values).
    void failWrites(int count = 1'000) { domain->failingSynchronizations = count; }
    // Counts the controller's onChange.
    int* countChanges() {
        changeCount_ = 0;
        controller->setOnChange([this] { ++changeCount_; });
        return &changeCount_;
    }
    // Starts, lets every surface's renderer report ready and places each pet at (x, y).
    void startReady(std::int64_t x = 400, std::int64_t y = 300) {
        start();
        readyAll();
        for (std::size_t i = 0; i < controller->surfaces().list().size(); ++i)
            if (auto latest = window(i).latestRenderer()) latest->placePet(x, y);
    }

private:
    double loopTime_ = 0;
    int changeCount_ = 0;
};

} // namespace tumbletoe::controller_testing
