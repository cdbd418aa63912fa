#pragma once

#include <type_traits>

/// Calls f with std::integral_constant<int, 4> for 4 channels and with
/// std::integral_constant<int, 3> for any other count (the engine accepts 3
/// or 4), so that f can instantiate a template for the channel count.
template <typename F> decltype(auto) WithChannels(int channels, F&& f)
{
    if (channels == 4)
        return f(std::integral_constant<int, 4>{});
    return f(std::integral_constant<int, 3>{});
}
