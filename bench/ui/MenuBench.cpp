// The tray menu of a dog in care, as the menu kit makes it each time the paw is clicked:
//  - BM_DogInCareMenu: the model (score row, meters, the care submenu with its actions, the pet's
//    play actions, sound, hide, settings, the service rows, quit), its QMenu with every image and
//    custom row, popped up and closed again. Goal: under 10 ms.
#include "app/core/CompanionCatalog.h"
#include "app/ui/CareMeterRows.h"
#include "app/ui/NativeMenuBuilder.h"

#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <string>

using namespace tumbletoe;

namespace {

MenuModel dogInCare() {
    CompanionCareState state;
    state.enabled = true;
    state.familyLovePoints = 1234;
    state.bladderFullness = 80;
    CompanionCareSummary summary;
    summary.active = true;
    summary.urgency = CareUrgency::soon;
    summary.needKey = "food,play";
    summary.actionID = "meal";

    MenuModel menu;
    menu.title = "Pemberfold Tumbletoe";
    menu.addCustom(std::make_shared<CareScoreMenuRow>(careScorePresentation("Mochi", state)));
    menu.addCustom(std::make_shared<CareMetersMenuRow>(state, summary, CompanionSpecies::dog));
    menu.addSeparator();
    for (const auto& action : CompanionCatalog::manualActions("dog"))
        menu.addCommand(std::string(action.caption), std::string(action.identifier), std::string(action.symbol));
    MenuModel care;
    for (const auto& action : CompanionCatalog::careActions("dog"))
        care.addCommand(std::string(action.caption), std::string(action.identifier), std::string(action.symbol));
    care.addSeparator();
    care.addCommand("Holiday Care", std::string("holiday"), "airplane");
    care.addCommand("Care Reminders", std::string("reminders"), "bell");
    care.addCommand("Care Journal…", std::string("journal"), "book");
    menu.addSubmenu("Real Tumbletoe", care, "heart", std::string("Enabled"));
    menu.addSeparator();
    menu.addCommand("Sound", std::string("sound"), "speaker.wave.2").state = MenuItem::State::on;
    menu.addCommand("Hide Pet", std::string("hide"), "eye.slash");
    menu.addSeparator();
    menu.addCommand("Settings…", std::string("settings"), "gearshape").key.key = ",";
    menu.addSeparator();
    MenuModel help;
    for (const char* title : {"Help", "Contact Support…", "Release Notes", "Check for Updates…", "Debug Log"})
        help.addCommand(title, std::string(title), "questionmark.circle");
    menu.addSubmenu("Help", help, "questionmark.circle");
    menu.addCommand("About Pemberfold Tumbletoe", std::string("about"), "info.circle");
    menu.addSeparator();
    menu.addCommand("Quit Pemberfold Tumbletoe", std::string("quit"), "power").key.key = "q";
    return menu;
}

void BM_DogInCareMenu(benchmark::State& state) {
    for (auto _ : state) {
        auto menu = NativeMenuBuilder::makeMenu(dogInCare(), [](const MenuItem&) {});
        menu->popup(QPoint(40, 40));
        QCoreApplication::processEvents();
        menu->hide();
        benchmark::DoNotOptimize(menu.get());
    }
}
BENCHMARK(BM_DogInCareMenu)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
