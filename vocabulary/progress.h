#pragma once

#include <cstdint>
#include <functional>

// Told now and then how far a long run has come (bytes done of bytes in all),
// every few MiB; an empty hook costs nothing.
using ProgressHook = std::function<void(std::uint64_t done, std::uint64_t total)>;

// How many bytes a run moves between two calls of its progress hook.
inline constexpr std::uint64_t ProgressStep = 8 * 1024 * 1024;
