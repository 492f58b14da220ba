/*
 * Counts sample pixels in 15-bit colour bins, cuts the used bins into at most 256 boxes, averages
 * each box into a palette colour and finds the nearest palette entry for every possible key.
 * Mapping a picture is then one table read per pixel, with alpha ignored. Samples must be added
 * before build(), since map() reads only the table that build() fills.
 */
#include "Frameworks/Media/GifPalette.h"

#include <algorithm>
#include <limits>

namespace pelorin::media {

namespace {

// One used histogram bin. `channel` takes 0 for red, 1 for green and 2 for blue, and returns 0 to
// 31.
struct Entry {
    uint32_t key;
    uint64_t count;
    int channel(int c) const { return int((key >> (10 - 5 * c)) & 31); }
};

struct Box {
    size_t begin, end;  // range in the entry list
};

// Returns the channel with the largest range in the box; on a tie the earlier one wins. A `span`
// of 0 means there is nothing left to split.
int widestChannel(const std::vector<Entry>& entries, Box b, int& span) {
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    for (size_t i = b.begin; i < b.end; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], entries[i].channel(c));
            hi[c] = std::max(hi[c], entries[i].channel(c));
        }
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
    span = hi[best] - lo[best];
    return best;
}

uint32_t average(const std::vector<Entry>& entries, Box b) {
    uint64_t sum[3] = {0, 0, 0}, total = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
        // A 5-bit value stands for the middle of its 8 levels (0 becomes 4, 31 becomes 252),
        // weighted by its pixel count.
        for (int c = 0; c < 3; ++c) sum[c] += uint64_t(entries[i].channel(c) * 8 + 4) * entries[i].count;
        total += entries[i].count;
    }
    if (!total) return 0xFF000000;
    uint32_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = uint32_t(std::min<uint64_t>(255, sum[c] / total));
    return 0xFF000000 | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

}  // namespace

void GifPalette::addSample(const RgbaImage& image) {
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) ++histogram_[key(p[0], p[1], p[2])];
    }
}

void GifPalette::build() {
    std::vector<Entry> entries;
    for (uint32_t k = 0; k < histogram_.size(); ++k)
        if (histogram_[k]) entries.push_back({k, histogram_[k]});
    // Without samples, one dark bin keeps the box list and the palette non-empty.
    if (entries.empty()) entries.push_back({0, 1});

    std::vector<Box> boxes{{0, entries.size()}};
    while (boxes.size() < 256) {
        // Split the box with the most pixels among those that still have a span.
        int pick = -1, pickChannel = 0;
        uint64_t pickWeight = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            int span = 0;
            const int channel = widestChannel(entries, boxes[i], span);
            if (span == 0) continue;
            uint64_t weight = 0;
            for (size_t e = boxes[i].begin; e < boxes[i].end; ++e) weight += entries[e].count;
            if (weight > pickWeight) {
                pickWeight = weight;
                pick = int(i);
                pickChannel = channel;
            }
        }
        // Every box is down to one colour, so samples with fewer than 256 distinct bins get one
        // entry per bin.
        if (pick < 0) break;
        Box b = boxes[size_t(pick)];
        // Sorting stays inside this box's range, so the ranges of the other boxes remain valid.
        std::sort(entries.begin() + std::ptrdiff_t(b.begin), entries.begin() + std::ptrdiff_t(b.end),
                  [c = pickChannel](const Entry& l, const Entry& r) { return l.channel(c) < r.channel(c); });
        // Median by pixel count, keeping both halves non-empty.
        uint64_t half = pickWeight / 2, acc = 0;
        size_t mid = b.begin;
        while (mid < b.end - 1 && acc + entries[mid].count <= half) acc += entries[mid++].count;
        // A first entry heavier than half stops the loop at once: counts 9, 1, 1 have a half of 5,
        // so the left box takes just the 9.
        if (mid == b.begin) mid = b.begin + 1;
        boxes[size_t(pick)] = {b.begin, mid};
        boxes.push_back({mid, b.end});
    }
    colours_.fill(0xFF000000);
    count_ = int(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) colours_[i] = average(entries, boxes[i]);

    // Every 15-bit colour maps to its nearest palette entry.
    for (uint32_t k = 0; k < lookup_.size(); ++k) {
        const int r = int((k >> 10) & 31) * 8 + 4, g = int((k >> 5) & 31) * 8 + 4, b = int(k & 31) * 8 + 4;
        int best = 0, bestDist = std::numeric_limits<int>::max();
        for (int i = 0; i < count_; ++i) {
            const uint32_t c = colours_[size_t(i)];
            const int dr = r - int((c >> 16) & 0xFF), dg = g - int((c >> 8) & 0xFF), db = b - int(c & 0xFF);
            // Green differences weigh most and blue least. Channels lie between 4 and 252, so the
            // sum is at most 248 * 248 * 9 = 553536 and fits an int.
            const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        // At most 256 boxes exist, so the index fits a byte.
        lookup_[k] = uint8_t(best);
    }
}

void GifPalette::map(const RgbaImage& image, uint8_t* indices, int stride) const {
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* p = image.row(y);
        // `stride` may exceed the width; the bytes past each row's last pixel are left untouched.
        uint8_t* out = indices + size_t(y) * size_t(stride);
        for (int x = 0; x < image.width; ++x, p += 4) out[x] = lookup_[key(p[0], p[1], p[2])];
    }
}

}  // namespace pelorin::media
