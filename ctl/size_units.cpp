#include "size_units.h"

#include <cstring>

namespace {

const struct {
    const char *name;
    double factor;
} kUnits[] = {
    {"B", 1},
    {"K", 1e3},  {"k", 1e3},  {"KB", 1e3},  {"kB", 1e3},  {"KiB", 1024.0},
    {"M", 1e6},  {"MB", 1e6},  {"MiB", 1024.0 * 1024},
    {"G", 1e9},  {"GB", 1e9},  {"GiB", 1024.0 * 1024 * 1024},
    {"T", 1e12}, {"TB", 1e12}, {"TiB", 1024.0 * 1024 * 1024 * 1024},
};

// Beyond this a size is taken for a mistake: no file is as big.
const double kLargestSize = 1e18;

}  // namespace

double sizeUnitFactor(const char *unit, size_t length)
{
    if (length == 0 || length > 3)  // no unit is longer: most words are not looked up
        return 0;
    for (const auto &known : kUnits)
        if (strlen(known.name) == length && memcmp(known.name, unit, length) == 0)
            return known.factor;
    return 0;
}

bool parseSize(const std::string &text, unsigned long long *bytes)
{
    size_t i = 0;
    double number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        number = number * 10 + (text[i] - '0');
    if (i == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        size_t digitsFrom = ++i;
        for (double place = 0.1; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, place /= 10)
            number += (text[i] - '0') * place;
        if (i == digitsFrom)
            return false;
    }
    double factor = i == text.size() ? 1 : sizeUnitFactor(text.data() + i, text.size() - i);
    double size = number * factor;
    if (factor == 0 || size < 1 || size > kLargestSize)
        return false;
    *bytes = (unsigned long long)size;
    return true;
}
