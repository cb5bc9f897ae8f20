// What painting a screen-sized pet picture costs the main thread: PetImageCanvas draws a 1920 by
// 1080 premultiplied image into a picture of the pet window's backing store format
// (QImage::Format_ARGB32_Premultiplied), clearing it first as the window does. The argument is the
// image's channel order: 0 for R, G, B, A bytes (converted on each paint), 1 for the ARGB32 words
// the render thread hands over. The time is the process's CPU per paint (Qt may convert on threads
// of its own). Measured here: 5.4 to 6.1 ms for bytes, 1.2 to 1.4 ms for words.
#include "platform/glwindow/PetImageCanvas.h"
#include "platform/scene/Image.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using platform::RGBA8Image;
using platform::glwindow::PetImageCanvas;

constexpr int kWidth = 1920, kHeight = 1080;

// A premultiplied picture that is not one colour, so no paint path can skip its pixels.
std::shared_ptr<RGBA8Image> picture(platform::ChannelOrder order) {
    auto image = std::make_shared<RGBA8Image>(kWidth, kHeight);
    image->premultiplied = true;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = image->pixel(x, y);
            const auto a = static_cast<std::uint8_t>((x + y) % 256);
            p[0] = static_cast<std::uint8_t>(a * (x % 7) / 6);
            p[1] = static_cast<std::uint8_t>(a * (y % 5) / 4);
            p[2] = static_cast<std::uint8_t>(a / 2);
            p[3] = a;
        }
    return std::make_shared<RGBA8Image>(platform::withOrder(std::move(*image), order));
}

void BM_PaintPetImage(benchmark::State& state) {
    PetImageCanvas canvas;
    canvas.setImage(picture(state.range(0) != 0 ? platform::ChannelOrder::argb32 : platform::ChannelOrder::rgba));
    QImage store(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&store);
        canvas.paint(painter, store.size(), 1.0, PetImageCanvas::Background::Clear);
        painter.end();
        benchmark::DoNotOptimize(store.constBits());
    }
}

} // namespace

BENCHMARK(BM_PaintPetImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
