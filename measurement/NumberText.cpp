#include "NumberText.h"

#include <charconv>

QString NumberText(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    // The shortest text that reads back as the same double: the speeds are
    // multiples of 0.5 and 1.8, so this is their exact decimal form.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    const QLatin1StringView text(digits, result.ptr);
    return value < 0 ? QString(text) : QLatin1Char(' ') + text;
}
