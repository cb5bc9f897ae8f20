#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// The measurements an audio engineer makes of a short clip, for the tests that hold the generated
// sounds to what they should sound like. Mono signals in -1..1.
namespace tumbletoe::clipanalysis {

struct Clip {
    std::vector<double> samples;
    double rate = 0;
    double duration() const { return rate > 0 ? double(samples.size()) / rate : 0; }
};

// A 16-bit mono WAV file, or none.
std::optional<Clip> readClip(const std::filesystem::path& file);

// Average power per frequency bin (Hann windows of `size` samples, half overlapping) of the part
// of the clip from `from` to `to` seconds; bin k is k * rate / size Hz.
struct Spectrum {
    std::vector<double> power;
    double binWidth = 0;
};
Spectrum spectrum(const Clip& clip, double from = 0, double to = 1e9, std::size_t size = 4096);

// Share of the spectrum's power within [low, high) Hz, of all its power above 0 Hz.
double bandShare(const Spectrum& s, double low, double high);
// Power-weighted mean frequency.
double centroid(const Spectrum& s);
// Geometric over arithmetic mean of the power between `low` and `high` Hz: 1 for white noise,
// near 0 for a few tones.
double flatness(const Spectrum& s, double low, double high);

// Fundamental of the 40 ms around `at` seconds (YIN), within 60 Hz to 2 kHz; none when that part
// is unvoiced.
std::optional<double> pitchAt(const Clip& clip, double at);
// The first moment at which the 10 ms level comes within 20 dB of the clip's loudest 10 ms.
double onset(const Clip& clip);
// The 10 ms window with the most energy, as its centre in seconds.
double loudestMoment(const Clip& clip);
// How many of the first 12 harmonics of `f0` in the 60 ms around `at` come within `range` dB of
// the strongest of them.
int harmonicsWithin(const Clip& clip, double at, double f0, double range);

// The level in windows of `hop` seconds (root mean square), and the frequency in Hz of the
// strongest repetition of that level between `lowest` and `highest` Hz.
std::vector<double> envelope(const Clip& clip, double hop);
double repetitionRate(const std::vector<double>& envelope, double hop, double lowest, double highest);
// Mean of the samples over the clip.
double dcOffset(const Clip& clip);

} // namespace tumbletoe::clipanalysis
