#pragma once

#include <exception>
#include <string>
#include <utility>

// The framework's one error type, thrown by framework code. Each error says what kind of failure it
// was and carries a complete sentence that can be shown to the user as it is.
class VantryError : public std::exception {
public:
    enum class Kind {
        invalid, // input that was refused: a request, a file or a selection that breaks a rule
        storage, // a value that could not be read from or written to local storage
        service, // a failure of the maker's web service or of the connection to it
    };

    VantryError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static VantryError invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
    static VantryError storage(std::string message) { return {Kind::storage, std::move(message)}; }
    static VantryError service(std::string message) { return {Kind::service, std::move(message)}; }

    Kind kind() const noexcept { return kind_; }
    // The message, unchanged.
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const VantryError& a, const VantryError& b) noexcept {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    Kind kind_;
    std::string message_;
};
