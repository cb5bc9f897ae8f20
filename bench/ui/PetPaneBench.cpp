// The settings window's pet pane, timed as the window refreshes it once a second:
//  - BM_PetPaneRefresh/cat and /baby: one refresh with the form's re-measure of every row, the
//    settings unchanged (the gallery of twelve cats, or the baby's choices beside its preview
//    without a renderer). Goal: under 1 ms.
#include "app/ui/SettingsPetPane.h"
#include "tests/core/controller/ControllerTesting.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace tumbletoe;

namespace {

void refreshPane(benchmark::State& state, bool baby) {
    controller_testing::ControllerHarness harness;
    harness.start();
    if (baby) harness->editor().editSettings([](CompanionSettings& s) { s.speciesID = "human"; });
    QWidget window;
    PetSettingsPane pane(harness->editor(), harness->care(), harness->artwork(), {});
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pane.view());
    window.resize(640, 760);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        pane.refreshForForm();
        benchmark::DoNotOptimize(pane.formModel());
    }
}

void BM_PetPaneRefreshCat(benchmark::State& state) { refreshPane(state, false); }
void BM_PetPaneRefreshBaby(benchmark::State& state) { refreshPane(state, true); }
BENCHMARK(BM_PetPaneRefreshCat)->Name("BM_PetPaneRefresh/cat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PetPaneRefreshBaby)->Name("BM_PetPaneRefresh/baby")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
