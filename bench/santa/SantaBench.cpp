// One pose of the Santa flight rig on the generated scene: nine reindeer of 15 joints, the sleigh
// and the reins' 11 anchors written into every driven mesh. It has to stay well under 50 us.
#include "app/seasonal/santa/SantaFlightRig.h"
#include "platform/core/MemoryRetention.h"
#include "platform/scene/Entity.h"
#include "platform/scene/SceneFile.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tumbletoe;

void BM_SantaRigPose(benchmark::State& state) {
    platform::retainFreedMemory();
    SantaGen::Scene scene = SantaGen::build();
    const std::optional<SantaScene::Template> prepared =
        SantaScene::Template{platform::SceneFile::makeEntity(scene.layer), scene.manifest};
    platform::Entity parent;
    SantaFlightRig rig(parent, prepared);
    double time = 0;
    for (auto _ : state) {
        rig.update(time);
        time += 1.0 / 30.0;
        benchmark::DoNotOptimize(rig.deer().front().transforms.front());
    }
}
BENCHMARK(BM_SantaRigPose)->Unit(benchmark::kMicrosecond);

} // namespace
