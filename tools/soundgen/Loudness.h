#pragma once

#include <vector>

// Loudness as broadcast meters read it (ITU-R BS.1770): K-weighted mean square over 400 ms blocks
// that overlap by 75 %, gated at -70 LUFS and then 10 LU below the mean of what remains; and the
// true peak, read from the signal upsampled four times. Mono, at any sample rate.
namespace soundgen {

struct LoudnessReading {
    double integrated = -200; // LUFS; -200 for silence
    double truePeak = -200;   // dBTP
};

// K-weighted copy of `signal` (the head shelf and the high-pass of the standard, designed for
// `rate`).
std::vector<double> kWeighted(const std::vector<double>& signal, double rate);
// Integrated loudness in LUFS. A clip shorter than one block is read as one block of its own
// length, so that the shortest chirps still have a figure.
double integratedLoudness(const std::vector<double>& signal, double rate);
// The largest magnitude of the signal and of three points between each two samples (a 64-tap
// polyphase interpolator), in dBTP.
double truePeak(const std::vector<double>& signal);
LoudnessReading measureLoudness(const std::vector<double>& signal, double rate);

// Per-sample largest magnitude of the four-times-upsampled signal around each sample (the sample
// itself and the three points after it).
std::vector<double> oversampledMagnitude(const std::vector<double>& signal);

} // namespace soundgen
