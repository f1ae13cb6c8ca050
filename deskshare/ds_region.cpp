#include "deskshare/ds_region.h"

#include <algorithm>
#include <utility>

namespace torvex {
namespace {

using Span = std::pair<int, int>;  // left, right

struct Band {
    int top = 0;
    int bottom = 0;
    std::vector<Span> spans;
};

std::vector<Band> ToBands(const std::vector<DSRect>& rects) {
    std::vector<Band> bands;
    for (const DSRect& r : rects) {
        if (bands.empty() || bands.back().top != r.top) {
            bands.push_back(Band{r.top, r.bottom, {}});
        }
        bands.back().spans.emplace_back(r.left, r.right);
    }
    return bands;
}

bool Covers(const std::vector<Span>& spans, std::size_t& at, int x) {
    while (at < spans.size() && spans[at].second <= x) {
        ++at;
    }
    return at < spans.size() && spans[at].first <= x;
}

template <typename Keep>
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, Keep keep) {
    std::vector<int> xs;
    for (const auto& s : a) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    for (const auto& s : b) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Span> out;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const bool in_a = Covers(a, ia, xs[i]);
        const bool in_b = Covers(b, ib, xs[i]);
        if (!keep(in_a, in_b)) {
            continue;
        }
        if (!out.empty() && out.back().second == xs[i]) {
            out.back().second = xs[i + 1];
        } else {
            out.emplace_back(xs[i], xs[i + 1]);
        }
    }
    return out;
}

const std::vector<Span>& SpansAt(const std::vector<Band>& bands, std::size_t& at, int y) {
    static const std::vector<Span> kNone;
    while (at < bands.size() && bands[at].bottom <= y) {
        ++at;
    }
    return at < bands.size() && bands[at].top <= y ? bands[at].spans : kNone;
}

}  // namespace

std::vector<DSRect> DSRegion::Combine(const std::vector<DSRect>& a, const std::vector<DSRect>& b,
                                      Op op) {
    const std::vector<Band> bands_a = ToBands(a);
    const std::vector<Band> bands_b = ToBands(b);
    std::vector<int> ys;
    for (const Band& band : bands_a) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const Band& band : bands_b) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    auto keep = [op](bool in_a, bool in_b) {
        switch (op) {
            case Op::kUnion:
                return in_a || in_b;
            case Op::kIntersect:
                return in_a && in_b;
            default:
                return in_a && !in_b;
        }
    };
    std::vector<Band> out;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        std::vector<Span> spans =
            CombineSpans(SpansAt(bands_a, ia, ys[i]), SpansAt(bands_b, ib, ys[i]), keep);
        if (spans.empty()) {
            continue;
        }
        if (!out.empty() && out.back().bottom == ys[i] && out.back().spans == spans) {
            out.back().bottom = ys[i + 1];
        } else {
            out.push_back(Band{ys[i], ys[i + 1], std::move(spans)});
        }
    }
    std::vector<DSRect> rects;
    for (const Band& band : out) {
        for (const Span& s : band.spans) {
            rects.push_back(DSRect{s.first, band.top, s.second, band.bottom});
        }
    }
    return rects;
}

void DSRegion::AddRect(const DSRect& rect) {
    if (!rect.IsEmpty()) {
        rects_ = Combine(rects_, {rect}, Op::kUnion);
    }
}

void DSRegion::AddRects(std::span<const DSRect> rects) {
    // Pairwise unions keep each step small.
    std::vector<std::vector<DSRect>> parts;
    for (const DSRect& r : rects) {
        if (!r.IsEmpty()) {
            parts.push_back({r});
        }
    }
    parts.push_back(std::move(rects_));
    while (parts.size() > 1) {
        std::vector<std::vector<DSRect>> next;
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            next.push_back(Combine(parts[i], parts[i + 1], Op::kUnion));
        }
        if (parts.size() % 2 == 1) {
            next.push_back(std::move(parts.back()));
        }
        parts = std::move(next);
    }
    rects_ = std::move(parts.front());
}

void DSRegion::Union(const DSRegion& other) {
    if (!other.IsEmpty()) {
        rects_ = Combine(rects_, other.rects_, Op::kUnion);
    }
}

void DSRegion::Intersect(const DSRegion& other) {
    rects_ = Combine(rects_, other.rects_, Op::kIntersect);
}

void DSRegion::Subtract(const DSRegion& other) {
    if (!IsEmpty() && !other.IsEmpty()) {
        rects_ = Combine(rects_, other.rects_, Op::kSubtract);
    }
}

bool DSRegion::GetRects(std::vector<DSRect>& list) const {
    list.insert(list.begin(), rects_.rbegin(), rects_.rend());
    return !list.empty();
}

}  // namespace torvex
