#include "PortSettings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Longer than any valid text ("COM256,4000000,N,8,1.5" is 22 characters).
constexpr std::size_t maxTextLength = 32;
constexpr int maxPortNumber = 256;
constexpr int maxBaudRate = 4'000'000;

// A plain decimal number in [min, max]: no sign, no leading zero, no blanks.
std::optional<int> parseNumber(std::string_view field, int min, int max)
{
    if (field.empty() || (field.size() > 1 && field.front() == '0'))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<int> parsePort(std::string_view field)
{
    if (!field.starts_with("COM"))
        return std::nullopt;
    return parseNumber(field.substr(3), 1, maxPortNumber);
}

std::optional<PortSettings::Parity> parseParity(std::string_view field)
{
    using Parity = PortSettings::Parity;
    if (field == "N") return Parity::None;
    if (field == "E") return Parity::Even;
    if (field == "O") return Parity::Odd;
    if (field == "M") return Parity::Mark;
    if (field == "S") return Parity::Space;
    return std::nullopt;
}

std::optional<PortSettings::StopBits> parseStopBits(std::string_view field)
{
    using StopBits = PortSettings::StopBits;
    if (field == "1") return StopBits::One;
    if (field == "1.5") return StopBits::OneAndHalf;
    if (field == "2") return StopBits::Two;
    return std::nullopt;
}

// Splits off the text up to the next comma (or the end) and the comma itself.
std::string_view nextField(std::string_view &rest)
{
    const auto comma = rest.find(',');
    const auto field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return field;
}

} // namespace

std::optional<PortSettings> parsePortSettings(const char *text)
{
    if (!text)
        return std::nullopt;
    const std::size_t length = strnlen(text, maxTextLength + 1);
    if (length > maxTextLength)
        return std::nullopt;

    std::string_view rest(text, length);
    if (std::count(rest.begin(), rest.end(), ',') != 4)
        return std::nullopt;

    const auto port = parsePort(nextField(rest));
    const auto baud = parseNumber(nextField(rest), 50, maxBaudRate);
    const auto parity = parseParity(nextField(rest));
    const auto dataBits = parseNumber(nextField(rest), 5, 8);
    const auto stopBits = parseStopBits(nextField(rest));
    if (!port || !baud || !parity || !dataBits || !stopBits)
        return std::nullopt;
    return PortSettings{*port, *baud, *parity, *dataBits, *stopBits};
}

std::string portSettingsText(const PortSettings &settings)
{
    static constexpr char parity[] = {'N', 'E', 'O', 'M', 'S'};
    static constexpr const char *stopBits[] = {"1", "1.5", "2"};
    return "COM" + std::to_string(settings.portNumber) + ',' + std::to_string(settings.baudRate) + ','
           + parity[static_cast<int>(settings.parity)] + ',' + std::to_string(settings.dataBits) + ','
           + stopBits[static_cast<int>(settings.stopBits)];
}
