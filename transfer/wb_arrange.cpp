#include "transfer/wb_arrange.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace torvex {
namespace {

struct Span {
    int64_t low;
    int64_t high;
    int64_t Middle() const { return (low + high) / 2; }
    int64_t Length() const { return high - low; }
};

Span Across(const WBBounds& b) {
    return {std::min(b.left, b.right), std::max(b.left, b.right)};
}

Span Down(const WBBounds& b) {
    return {std::min(b.top, b.bottom), std::max(b.top, b.bottom)};
}

int32_t Narrow(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One coordinate of every shape: how far each moves along it.
std::vector<int64_t> Along(WBArrange how, const std::vector<Span>& spans, Span form) {
    std::vector<int64_t> moves(spans.size(), 0);
    const Span& first = spans.front();
    switch (how) {
        case WBArrange::kAlignLeft:
        case WBArrange::kAlignTop:
            for (std::size_t n = 0; n < spans.size(); ++n) {
                moves[n] = first.low - spans[n].low;
            }
            break;
        case WBArrange::kAlignCenter:
        case WBArrange::kAlignMiddle:
            for (std::size_t n = 0; n < spans.size(); ++n) {
                moves[n] = first.Middle() - spans[n].Middle();
            }
            break;
        case WBArrange::kAlignRight:
        case WBArrange::kAlignBottom:
            for (std::size_t n = 0; n < spans.size(); ++n) {
                moves[n] = first.high - spans[n].high;
            }
            break;
        case WBArrange::kCenterHorizontal:
        case WBArrange::kCenterVertical: {
            Span all = first;
            for (const Span& span : spans) {
                all = {std::min(all.low, span.low), std::max(all.high, span.high)};
            }
            std::fill(moves.begin(), moves.end(), form.Middle() - all.Middle());
            break;
        }
        case WBArrange::kSpaceAcross:
        case WBArrange::kSpaceDown: {
            if (spans.size() < 3) {
                break;
            }
            std::vector<std::size_t> order(spans.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return spans[a].low < spans[b].low;
            });
            const int64_t start = spans[order.front()].low;
            const int64_t end = std::max(spans[order.back()].high, start);
            int64_t lengths = 0;
            for (const Span& span : spans) {
                lengths += span.Length();
            }
            const double gap =
                static_cast<double>(end - start - lengths) / static_cast<double>(spans.size() - 1);
            int64_t before = 0;
            for (std::size_t place = 0; place < order.size(); ++place) {
                const int64_t low = start + before + std::llround(gap * static_cast<double>(place));
                moves[order[place]] = place + 1 == order.size() ? 0 : low - spans[order[place]].low;
                before += spans[order[place]].Length();
            }
            break;
        }
        default:
            break;
    }
    return moves;
}

bool Horizontal(WBArrange how) {
    switch (how) {
        case WBArrange::kAlignLeft:
        case WBArrange::kAlignCenter:
        case WBArrange::kAlignRight:
        case WBArrange::kCenterHorizontal:
        case WBArrange::kSpaceAcross:
            return true;
        default:
            return false;
    }
}

WBOffset Nudge(WBArrange how) {
    switch (how) {
        case WBArrange::kNudgeLeft:
            return {-1, 0};
        case WBArrange::kNudgeRight:
            return {1, 0};
        case WBArrange::kNudgeUp:
            return {0, -1};
        case WBArrange::kNudgeDown:
            return {0, 1};
        default:
            return {};
    }
}

}  // namespace

std::vector<WBOffset> WBArrangeOffsets(WBArrange how, const std::vector<WBBounds>& selection,
                                       const WBBounds& form) {
    std::vector<WBOffset> offsets(selection.size(), Nudge(how));
    if (selection.empty() || Nudge(how) != WBOffset{}) {
        return offsets;
    }
    const bool across = Horizontal(how);
    std::vector<Span> spans;
    for (const WBBounds& bounds : selection) {
        spans.push_back(across ? Across(bounds) : Down(bounds));
    }
    const std::vector<int64_t> moves = Along(how, spans, across ? Across(form) : Down(form));
    for (std::size_t n = 0; n < selection.size(); ++n) {
        (across ? offsets[n].dx : offsets[n].dy) = Narrow(moves[n]);
    }
    return offsets;
}

std::vector<WBFactors> WBSameSizeFactors(WBSameSize how, const std::vector<WBBounds>& selection) {
    std::vector<WBFactors> factors(selection.size());
    if (selection.empty()) {
        return factors;
    }
    const auto ratio = [](int64_t wanted, int64_t held) {
        return held == 0 ? 1.0 : static_cast<double>(wanted) / static_cast<double>(held);
    };
    const Span width = Across(selection.front());
    const Span height = Down(selection.front());
    for (std::size_t n = 0; n < selection.size(); ++n) {
        if (how != WBSameSize::kHeight) {
            factors[n].fx = ratio(width.Length(), Across(selection[n]).Length());
        }
        if (how != WBSameSize::kWidth) {
            factors[n].fy = ratio(height.Length(), Down(selection[n]).Length());
        }
    }
    return factors;
}

}  // namespace torvex
