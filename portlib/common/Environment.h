#pragma once

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

// A number from an environment variable, in plain notation whatever the
// locale; nothing when the variable is unset, empty or not wholly a number.
template <typename Number>
std::optional<Number> environmentNumber(const char *name)
{
    const char *value = std::getenv(name);
    const std::string_view text = value ? value : "";
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}
