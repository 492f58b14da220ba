#pragma once
// The values the standard message codec carries: null, bool, int32, int64, double, string,
// typed lists, lists and maps. Maps keep insertion order and may have any value as key.
// Threads and ownership: a plain value type (owns its contents); use from any thread, no sharing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Ordered by insertion: the codec writes entries in the order they were added.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                      std::vector<double>, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    EncodableValue(const char* s) : EncodableVariant(std::string(s)) {}
    // Whole numbers pick int32 when they fit, else int64, as the codec writes them.
    EncodableValue(int v) : EncodableVariant(int32_t(v)) {}
    EncodableValue(long v) : EncodableVariant(fitInt(v)) {}
    EncodableValue(long long v) : EncodableVariant(fitInt(v)) {}
    EncodableValue(unsigned v) : EncodableVariant(fitInt(int64_t(v))) {}
    EncodableValue(unsigned long v) : EncodableVariant(fitInt(int64_t(v))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    template <class T> const T* getIf() const { return std::get_if<T>(this); }
    template <class T> T* getIf() { return std::get_if<T>(this); }

    // Any whole number (int32 or int64).
    std::optional<int64_t> asInt() const {
        if (auto p = getIf<int32_t>()) return *p;
        if (auto p = getIf<int64_t>()) return *p;
        return std::nullopt;
    }
    // Any number, whole or real.
    std::optional<double> asNumber() const {
        if (auto p = getIf<double>()) return *p;
        if (auto i = asInt()) return double(*i);
        return std::nullopt;
    }
    const std::string* asString() const { return getIf<std::string>(); }
    const EncodableMap* asMap() const { return getIf<EncodableMap>(); }
    const EncodableList* asList() const { return getIf<EncodableList>(); }

    // Map lookup by string key; nullptr when this is no map or the key is absent.
    const EncodableValue* find(const std::string& key) const {
        if (auto m = asMap())
            for (const auto& [k, v] : *m)
                if (auto s = k.asString(); s && *s == key) return &v;
        return nullptr;
    }

private:
    static EncodableVariant fitInt(int64_t v) {
        if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
        return v;
    }
};

}  // namespace pelorin::engine
