#include "Frameworks/Media/CanvasGeometry.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelorin::media::canvas {

namespace {

#if defined(__x86_64__)
bool hasSsse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

}  // namespace

RowSampler::RowSampler(const std::vector<Tap>& taps) : count_(taps.size()) {
    if (taps.empty()) return;
    first_ = taps.front().i0;
    int last = first_;
    for (const Tap& t : taps) last = std::max(last, t.i1);
    lineLength_ = size_t(last - first_ + 1);
    index_.resize(count_);
    weights_.assign((count_ + 3) / 4 * 4, 0);
    for (size_t k = 0; k < count_; ++k) {
        index_[k] = taps[k].i0 - first_;
        // i1 is i0 + 1 except at the source's last sample, where the weight of i1 is 0.
        weights_[k] = (256 - taps[k].f) | (taps[k].f << 16);
    }
    units_.resize((count_ + 3) / 4);
    for (size_t u = 0; u < units_.size(); ++u) {
        Unit& unit = units_[u];
        unit.base = index_[u * 4];
        unit.windowed = true;
        for (int j = 0; j < 4; ++j) {
            const size_t k = std::min(u * 4 + size_t(j), count_ - 1);
            const int offset = index_[k] - unit.base;
            if (offset < 0 || offset + 1 > 15) unit.windowed = false;
            // Each sample's two neighbours become two 16-bit lanes (high bytes zero).
            unit.shuffle[4 * j] = uint8_t(std::clamp(offset, 0, 15));
            unit.shuffle[4 * j + 1] = 0x80;
            unit.shuffle[4 * j + 2] = uint8_t(std::clamp(offset + 1, 0, 15));
            unit.shuffle[4 * j + 3] = 0x80;
        }
    }
}

#if defined(__x86_64__)
namespace {

__attribute__((target("ssse3"))) void sampleUnits(const uint8_t* line, const void* unitsData, size_t unitCount,
                                                  const int32_t* index, const uint32_t* weights, uint8_t* out,
                                                  size_t count) {
    struct Unit {
        int32_t base;
        bool windowed;
        alignas(16) uint8_t shuffle[16];
    };
    const auto* units = static_cast<const Unit*>(unitsData);
    const __m128i half = _mm_set1_epi32(128);
    for (size_t u = 0; u < unitCount; ++u) {
        const size_t k = u * 4;
        const size_t n = std::min<size_t>(4, count - k);
        if (!units[u].windowed || n < 4) {
            for (size_t j = 0; j < n; ++j) {
                const uint32_t w = weights[k + j];
                const uint8_t* p = line + index[k + j];
                out[k + j] = uint8_t((p[0] * (w & 0xFFFF) + p[1] * (w >> 16) + 128) >> 8);
            }
            continue;
        }
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + units[u].base));
        const __m128i pairs = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(units[u].shuffle)));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k));
        const __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), half), 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const uint32_t four = uint32_t(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + k, &four, 4);
    }
}

}  // namespace
#endif

void RowSampler::sample(const uint8_t* line, uint8_t* out) const {
#if defined(__x86_64__)
    static_assert(sizeof(Unit) == 32);
    if (hasSsse3()) return sampleUnits(line, units_.data(), units_.size(), index_.data(), weights_.data(), out, count_);
#endif
    for (size_t k = 0; k < count_; ++k) {
        const uint32_t w = weights_[k];
        const uint8_t* p = line + index_[k];
        out[k] = uint8_t((p[0] * (w & 0xFFFF) + p[1] * (w >> 16) + 128) >> 8);
    }
}

void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t n, uint32_t f) {
    const uint16_t wf = uint16_t(f), wa = uint16_t(256 - f);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(short(wa)), vf = _mm_set1_epi16(short(wf)), half = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // a x wa + b x wf + 128 stays below 2^16, so 16-bit lanes hold it unsigned.
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), va),
                                                                       _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), vf)), half), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), va),
                                                                       _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), vf)), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) out[i] = uint8_t((uint16_t(a[i] * wa + b[i] * wf + 128)) >> 8);
}

}  // namespace pelorin::media::canvas
