#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string_view>

// A text handed out through a C entry: into the caller's buffer of `size`
// bytes, cut where it must be, always with its zero.
inline void CopyText(std::string_view text, char *buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}
