#include "platform/voice/g711.h"

namespace torvex::platform {
namespace {

constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 32635;

// The segment of a magnitude: the position of its highest set bit above bit 7, 0-7.
int Segment(int magnitude) {
    int segment = 0;
    for (int value = magnitude >> 8; value != 0 && segment < 7; value >>= 1) {
        ++segment;
    }
    return segment;
}

}  // namespace

uint8_t LinearToUlaw(int16_t sample) {
    int value = sample;
    const int sign = value < 0 ? 0x80 : 0;
    if (value < 0) {
        value = -value;
    }
    if (value > kUlawClip) {
        value = kUlawClip;
    }
    value += kUlawBias;
    const int exponent = Segment(value);
    const int mantissa = (value >> (exponent + 3)) & 0x0f;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t UlawToLinear(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0f;
    const int magnitude = (((mantissa << 3) + kUlawBias) << exponent) - kUlawBias;
    return static_cast<int16_t>((code & 0x80) ? -magnitude : magnitude);
}

uint8_t LinearToAlaw(int16_t sample) {
    int value = sample;
    int sign = 0x80;
    if (value < 0) {
        sign = 0;
        value = -value - 1;
    }
    value >>= 3;  // A-law works on 12-bit magnitudes
    if (value > 0xfff) {
        value = 0xfff;
    }
    int code = 0;
    if (value < 32) {
        code = value >> 1;
    } else {
        int exponent = 1;
        while (exponent < 7 && (value >> (exponent + 5)) != 0) {
            ++exponent;
        }
        code = (exponent << 4) | ((value >> exponent) & 0x0f);
    }
    return static_cast<uint8_t>((sign | code) ^ 0x55);
}

int16_t AlawToLinear(uint8_t code) {
    code ^= 0x55;
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0f;
    int magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

}  // namespace torvex::platform
