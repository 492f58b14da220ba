/*
 * Resamples rows of bytes and of 32-bit pixels horizontally, blends two rows into one and swaps
 * red and blue, with vector code where the processor has it. The sampler constructors turn the
 * taps into per-sample tables once; sample() then only reads them, so one sampler can serve many
 * rows. Wide loops do whole blocks and narrower or scalar loops continue from where they stopped.
 * Every weighted mix is (a x (256 - f) + b x f + 128) >> 8 whatever the path, so the bytes do not
 * depend on the processor.
 */
#include "Frameworks/Media/CanvasGeometry.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelorin::media::canvas {

namespace {

#if defined(__x86_64__)
// The answer is asked for once and kept in a function-local static, whose initialisation the
// language makes thread-safe. It guards functions built for SSSE3, which would fault on a
// processor without those instructions.
bool hasSsse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

// Indices are stored relative to the first tap's i0, so the taps must come with their lowest i0
// first. With no taps everything stays empty and sample() writes nothing.
RowSampler::RowSampler(const std::vector<Tap>& taps) : count_(taps.size()) {
    if (taps.empty()) return;
    first_ = taps.front().i0;
    int last = first_;
    for (const Tap& t : taps) last = std::max(last, t.i1);
    lineLength_ = size_t(last - first_ + 1);
    index_.resize(count_);
    // Rounded up to whole units with zero weights, so four weights can be loaded for any unit: 5
    // taps give 8 entries.
    weights_.assign((count_ + 3) / 4 * 4, 0);
    for (size_t k = 0; k < count_; ++k) {
        index_[k] = taps[k].i0 - first_;
        // i1 is i0 + 1 except at the source's last sample, where the weight of i1 is 0.
        weights_[k] = (256 - taps[k].f) | (taps[k].f << 16);
    }
    units_.resize((count_ + 3) / 4);
    for (size_t u = 0; u < units_.size(); ++u) {
        SampleUnit& unit = units_[u];
        unit.base = index_[u * 4];
        unit.windowed = true;
        for (int j = 0; j < 4; ++j) {
            // The last unit may have fewer than four samples; its missing places repeat the last
            // tap instead of reading past index_.
            const size_t k = std::min(u * 4 + size_t(j), count_ - 1);
            const int offset = index_[k] - unit.base;
            // Both neighbours must lie in the 16 bytes from base, so the largest usable offset is
            // 14. Source offsets 0, 4, 8, 12 fit; 0, 5, 10, 15 do not, as the last would need byte
            // 16, and that unit is sampled one by one.
            if (offset < 0 || offset + 1 > 15) unit.windowed = false;
            // Each sample's two neighbours become two 16-bit lanes (high bytes zero).
            unit.shuffle[4 * j] = uint8_t(std::clamp(offset, 0, 15));
            // A shuffle index with its high bit set yields a zero byte, which widens the sample
            // before it to 16 bits.
            unit.shuffle[4 * j + 1] = 0x80;
            unit.shuffle[4 * j + 2] = uint8_t(std::clamp(offset + 1, 0, 15));
            unit.shuffle[4 * j + 3] = 0x80;
        }
    }
}

#if defined(__x86_64__)
namespace {

// Scalar path for units that are too spread out or incomplete. It handles samples k to k + n - 1
// and reads p[1] even where its weight is 0, so the byte after the last index must be readable.
inline void sampleOneByOne(const uint8_t* line, const int32_t* index, const uint32_t* weights, uint8_t* out, size_t k,
                           size_t n) {
    for (size_t j = k; j < k + n; ++j) {
        const uint32_t w = weights[j];
        const uint8_t* p = line + index[j];
        // The 128 rounds to nearest: 10 and 20 with f = 64 give 1920 + 1280 + 128 = 3328, and 3328
        // >> 8 is 13 for an exact 12.5.
        out[j] = uint8_t((p[0] * (w & 0xFFFF) + p[1] * (w >> 16) + 128) >> 8);
    }
}

__attribute__((target("ssse3"))) void sampleUnitsSsse3(const uint8_t* line, const SampleUnit* units, size_t unitCount,
                                                       const int32_t* index, const uint32_t* weights, uint8_t* out,
                                                       size_t count) {
    const __m128i half = _mm_set1_epi32(128);
    for (size_t u = 0; u < unitCount; ++u) {
        const size_t k = u * 4;
        const size_t n = std::min<size_t>(4, count - k);
        if (!units[u].windowed || n < 4) {
            sampleOneByOne(line, index, weights, out, k, n);
            continue;
        }
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + units[u].base));
        const __m128i pairs = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(units[u].shuffle)));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k));
        // The multiply-add takes each sample's lane pair times (256 - f, f) and sums it into one
        // 32-bit lane, which is why the weights are packed with f in the upper half.
        const __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), half), 8);
        // The values are at most 255 by now, so the saturating packs only narrow them.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const uint32_t four = uint32_t(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + k, &four, 4);
    }
}

// Two units per step, one in each 128-bit lane.
__attribute__((target("avx2"))) void sampleUnitsAvx2(const uint8_t* line, const SampleUnit* units, size_t unitCount,
                                                     const int32_t* index, const uint32_t* weights, uint8_t* out,
                                                     size_t count) {
    const __m256i half = _mm256_set1_epi32(128);
    size_t u = 0;
    for (; u + 2 <= unitCount; u += 2) {
        const size_t k = u * 4;
        // The first pair that does not qualify ends this loop for the rest of the row; later units
        // go through the 128-bit loop even if they would fit.
        if (!units[u].windowed || !units[u + 1].windowed || k + 8 > count) break;
        const __m256i window = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + units[u].base))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + units[u + 1].base)), 1);
        const __m256i shuffle = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(units[u].shuffle))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(units[u + 1].shuffle)), 1);
        // This shuffle works inside each 128-bit lane, so each unit's offsets pick only from its
        // own window.
        const __m256i pairs = _mm256_shuffle_epi8(window, shuffle);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
        const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, w), half), 8);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
        // Packing also stays within lanes, leaving each unit's four bytes at the bottom of its own
        // lane, hence the two separate extracts.
        const uint32_t lo = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
        const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
        std::memcpy(out + k, &lo, 4);
        std::memcpy(out + k + 4, &hi, 4);
    }
    // The rest (a unit that does not fit, the tail) unit by unit.
    sampleUnitsSsse3(line, units + u, unitCount - u, index + u * 4, weights + u * 4, out + u * 4, count - u * 4);
}

// Blends whole blocks of 32 bytes and returns how many bytes are done; the caller finishes the
// remainder.
__attribute__((target("avx2"))) size_t blendRowsAvx2(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                                     uint8_t* __restrict out, size_t n, uint32_t f) {
    const __m256i va = _mm256_set1_epi16(short(256 - f)), vf = _mm256_set1_epi16(short(f)), half = _mm256_set1_epi16(128);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // Unpacking interleaves within 128-bit lanes and the pack below undoes it in the same
        // lanes, so the byte order comes out right without a permute. The shift must be the
        // logical one, since sums above 32767 would look negative to an arithmetic shift.
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), va),
                                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(y, zero), vf)), half), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), va),
                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(y, zero), vf)), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

}  // namespace
#endif

// `line` points at source sample first(), not at the start of the source row.
void RowSampler::sample(const uint8_t* line, uint8_t* out) const {
#if defined(__x86_64__)
    const SampleUnit* units = units_.data();
    if (hasAvx2()) return sampleUnitsAvx2(line, units, units_.size(), index_.data(), weights_.data(), out, count_);
    if (hasSsse3()) return sampleUnitsSsse3(line, units, units_.size(), index_.data(), weights_.data(), out, count_);
#endif
    for (size_t k = 0; k < count_; ++k) {
        const uint32_t w = weights_[k];
        const uint8_t* p = line + index_[k];
        out[k] = uint8_t((p[0] * (w & 0xFFFF) + p[1] * (w >> 16) + 128) >> 8);
    }
}

// Keeps i0 and i1 separately, so at the source's last pixel both name the same pixel and nothing
// beyond lineLength() is read. The lowest index is searched for, so the taps may come in any
// order.
PixelRowSampler::PixelRowSampler(const std::vector<Tap>& taps) {
    if (taps.empty()) return;
    first_ = taps.front().i0;
    int last = first_;
    for (const Tap& t : taps) {
        first_ = std::min(first_, t.i0);
        last = std::max(last, t.i1);
    }
    lineLength_ = size_t(last - first_ + 1);
    i0_.reserve(taps.size());
    i1_.reserve(taps.size());
    weights_.reserve(taps.size());
    for (const Tap& t : taps) {
        i0_.push_back(t.i0 - first_);
        i1_.push_back(t.i1 - first_);
        // The multiplication copies f into four 16-bit lanes, one per channel: f = 64 becomes
        // 0x0040004000400040.
        weights_.push_back(uint64_t(t.f) * 0x0001000100010001ull);
    }
}

namespace {

// Each byte of a and b weighed by 256 - f and f, in 16-bit lanes (the sum stays below 2^16).
inline uint32_t mixPixel(uint32_t a, uint32_t b, uint32_t f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        out |= ((x * (256 - f) + y * f + 128) >> 8) << shift;
    }
    return out;
}

#if defined(__x86_64__)
// Four pixels of a and b in 16-bit lanes, weighed by 256 - f and f.
__attribute__((target("avx2"))) inline __m256i weighPixels(__m128i a, __m128i b, __m256i f) {
    const __m256i wa = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(a), _mm256_sub_epi16(_mm256_set1_epi16(256), f));
    const __m256i wb = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), f);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(wa, wb), _mm256_set1_epi16(128)), 8);
}

// Eight pixels a step: both neighbours gathered, spread into 16-bit lanes, weighed, packed.
__attribute__((target("avx2"))) size_t samplePixelsAvx2(const uint32_t* line, const int32_t* i0, const int32_t* i1,
                                                        const uint64_t* weights, uint32_t* out, size_t count,
                                                        uint32_t set) {
    const __m256i bits = _mm256_set1_epi32(int(set));
    const int* base = reinterpret_cast<const int*>(line);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        // The indices count pixels, and the scale of 4 turns them into byte offsets. Only the
        // addressed pixels are loaded.
        const __m256i a = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0 + k)), 4);
        const __m256i b = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i1 + k)), 4);
        // A weight takes 64 bits per pixel, so eight pixels need two loads, matching the low and
        // high halves below.
        const __m256i fLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k));
        const __m256i fHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + k + 4));
        const __m256i lo = weighPixels(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), fLo);  // pixels 0-3
        const __m256i hi = weighPixels(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), fHi);  // 4-7
        // packus works within 128-bit lanes: 0-1, 4-5 | 2-3, 6-7; the permute puts them in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_or_si256(packed, bits));
    }
    return k;
}

__attribute__((target("avx2"))) size_t swapRedBlueAvx2(const uint32_t* in, uint32_t* out, size_t n) {
    // Exchanges bytes 0 and 2 of each pixel; the pattern appears twice because the shuffle indexes
    // each 128-bit lane on its own.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                           10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(px, order));
    }
    return i;
}
#endif

}  // namespace

void PixelRowSampler::sample(const uint32_t* line, uint32_t* out, uint32_t set) const {
    const size_t n = i0_.size();
    size_t k = 0;
#if defined(__x86_64__)
    if (hasAvx2()) k = samplePixelsAvx2(line, i0_.data(), i1_.data(), weights_.data(), out, n, set);
#endif
    // Finishes the last 0 to 7 pixels, or the whole row without AVX2. Any one lane of the weight
    // holds f, so the lowest is taken.
    for (; k < n; ++k) out[k] = mixPixel(line[i0_[k]], line[i1_[k]], uint32_t(weights_[k] & 0xFFFF)) | set;
}

// `in` and `out` may be the same row, as each pixel is read before its place is written.
void swapRedBlue(const uint32_t* in, uint32_t* out, size_t n) {
    size_t i = 0;
#if defined(__x86_64__)
    if (hasAvx2()) i = swapRedBlueAvx2(in, out, n);
#endif
    for (; i < n; ++i) {
        const uint32_t p = in[i];
        // 0x11223344 becomes 0x11443322; applying the swap twice restores the input.
        out[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

// Needs f in 0..256, where 0 copies a and 256 copies b, and an `out` that overlaps neither input.
// The loops share i: with AVX2, 55 bytes are done as 32, then 16, then 7 singly.
void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t n, uint32_t f) {
    const uint16_t wf = uint16_t(f), wa = uint16_t(256 - f);
    size_t i = 0;
#if defined(__x86_64__)
    if (hasAvx2()) i = blendRowsAvx2(a, b, out, n, f);
#endif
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
    // The sum is at most 255 x 256 + 128 = 65408, so the cast to 16 bits loses nothing.
    for (; i < n; ++i) out[i] = uint8_t((uint16_t(a[i] * wa + b[i] * wf + 128)) >> 8);
}

}  // namespace pelorin::media::canvas
