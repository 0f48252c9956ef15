#pragma once

// The one way anything in zelk_suite fails with a message: a Result holds either the value
// or the reason it could not be had, and any warnings met on the way (which fail nothing).

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zelk::suite {

// Why something could not be done, in words for the user.
struct Failure {
    std::string reason;
};

inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
    Result(Failure failure) : value_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The reason; only when not ok().
    const std::string& reason() const { return std::get<Failure>(value_).reason; }

    // Warnings: told to the user, failing nothing.
    Result& warn(std::string warning) {
        warnings_.push_back(std::move(warning));
        return *this;
    }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    std::variant<T, Failure> value_;
    std::vector<std::string> warnings_;
};

// A Result with no value: done, or the reason it could not be.
struct Done {};
using Status = Result<Done>;

}  // namespace zelk::suite
