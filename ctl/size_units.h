// Sizes as tools print them and as --bytes takes them: a whole or decimal
// number, then a unit: B; K, k, KB, kB, M, MB, G, GB, T, TB in powers of
// 1000; KiB, MiB, GiB, TiB in powers of 1024. The letters are taken as
// printed: "mb" is no unit.
#pragma once

#include <cstddef>
#include <string>

// The bytes one unit stands for, or 0 for no unit.
double sizeUnitFactor(const char *unit, size_t length);

// A size as --bytes takes it ("4G", "700MiB", "1048576"): true with the
// whole bytes it comes to.
bool parseSize(const std::string &text, unsigned long long *bytes);
