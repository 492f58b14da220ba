#pragma once
// Errors as values: a Result holds either a value or an Error.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pelorin {

struct Error {
    std::string domain;       // e.g. "Letterbox", "Capture", "Posix"
    int code = 0;
    std::string description;  // the human-readable text ("localized description")
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }
    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> v_;
};

// For operations that return nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status okStatus() { return Unit{}; }

}  // namespace pelorin
