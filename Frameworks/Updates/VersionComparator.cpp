/*
 * Orders two version texts by cutting each into runs of digits and runs of letters and comparing
 * them pairwise until one pair differs. If one text ends first, the rest of the longer one is
 * weighed alone. Numbers stay strings throughout, so a long digit run cannot overflow.
 */
#include "Frameworks/Updates/VersionComparator.h"

#include <cctype>
#include <string>
#include <vector>

namespace pelorin::updates {

namespace {

struct Part {
    bool numeric;
    std::string text;  // digits without leading zeros, or letters
};

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::vector<Part> split(std::string_view v) {
    std::vector<Part> parts;
    size_t i = 0;
    while (i < v.size()) {
        if (isDigit(v[i])) {
            size_t j = i;
            while (j < v.size() && isDigit(v[j])) ++j;
            std::string digits(v.substr(i, j - i));
            // Keeps at least one digit: "007" becomes "7", and for "000" find_first_not_of gives
            // npos, so min picks 2 and "0" remains.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            parts.push_back({true, digits});
            i = j;
        } else if (isAlpha(v[i])) {
            size_t j = i;
            while (j < v.size() && isAlpha(v[j])) ++j;
            parts.push_back({false, std::string(v.substr(i, j - i))});
            i = j;
        } else {
            ++i;  // separators only split
        }
    }
    return parts;
}

// Relies on split() having removed leading zeros: the longer number is then the larger, so "10"
// beats "9", which a text comparison would reverse.
int compareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// How the remaining part of the longer version weighs against the end of the shorter one.
int weighTail(const std::vector<Part>& longer, size_t from) {
    // Zeros are skipped until a part decides: a tail of "0", "b" weighs -1, a tail of "0", "1"
    // weighs 1.
    for (size_t i = from; i < longer.size(); ++i) {
        if (!longer[i].numeric) return -1;  // pre-release marker
        if (longer[i].text != "0") return 1;
    }
    return 0;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const auto pa = split(a), pb = split(b);
    const size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        const Part& x = pa[i];
        const Part& y = pb[i];
        if (x.numeric && y.numeric) {
            if (int c = compareNumbers(x.text, y.text)) return c;
        } else if (x.numeric != y.numeric) {
            return x.numeric ? 1 : -1;  // "2.0.1" > "2.0b"
        } else if (int c = x.text.compare(y.text)) {
            return c < 0 ? -1 : 1;
        }
    }
    if (pa.size() > common) return weighTail(pa, common);
    // The sign flips because b is the longer one: for "2.0" against "2.0b1" the tail weighs -1, so
    // the result is 1 and a is newer.
    if (pb.size() > common) return -weighTail(pb, common);
    return 0;
}

}  // namespace pelorin::updates
