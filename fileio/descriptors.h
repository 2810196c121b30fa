#pragma once

#include <cstddef>

// How many of wanted descriptors the process may open now and still keep
// kept free for what else it opens: its soft limit less those open (listed
// in /proc; without it, the standard streams are taken as the only ones),
// less kept. At least 1, at most wanted (which is 1 or more).
std::size_t SpareDescriptors(std::size_t kept, std::size_t wanted);
