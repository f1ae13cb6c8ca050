#pragma once

// Tones for a microphone tape, and measures of what a speaker played.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torvex::test {

// A sine tone of `samples` samples at `rate` samples a second.
std::vector<int16_t> Tone(double frequency, size_t samples, int rate, double amplitude = 8000);

// The tone as a speaker says it: syllables of 300 ms with pauses of 200 ms. A microphone's noise
// suppressor learns a steady tone as noise within a second or two, and then takes it out and its
// voice detection stops the sending; these pauses keep it a voice.
std::vector<int16_t> SpokenTone(double frequency, size_t samples, int rate,
                                double amplitude = 8000);

// A person talking on without pausing for long: syllables of a voiced sound (a pitch and its
// overtones, shaped by the formants of a vowel) that rise and fall, with short gaps between
// syllables and words. Each speaker has a voice of its own, low or high, and says other things, so
// that two speakers are never the same sound.
std::vector<int16_t> Voice(size_t samples, int rate, uint32_t speaker, double amplitude = 8000);

// How loud the samples are (root mean square); 0 for none.
double Rms(std::span<const int16_t> samples);

// The share of the samples' energy at one frequency (Goertzel); 0 for silence.
double ToneShare(std::span<const int16_t> samples, double frequency, int rate);

}  // namespace torvex::test
