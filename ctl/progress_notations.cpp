#include "progress_notations.h"

#include "size_units.h"

#include <cmath>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSeparator(char c) { return c == '.' || c == ',' || c == ':'; }

// More digits than this are no count of anything.
const int kMostDigits = 15;

// 1000 and 1024 steps printed side by side ("1024 KB / 1.00 MB") may put
// a done total a little above itself.
const double kMixedUnitsSlack = 1.025;

// Guards a division that should be whole ("29/100") against the last bit.
const double kRoundingSlack = 1e-9;

struct Number {
    const char *end;
    double value;
    bool decimal;
};

// At a digit: the digits, then perhaps a '.' or ',' and digits. False for
// one that runs on into another separator and digit, as a version
// (1.2.3), a grouped size (104,857,600) or a clock (0:00:05) do.
bool numberAt(const char *p, const char *end, Number *number)
{
    unsigned long long whole = 0, fraction = 0, places = 1;
    int digits = 0;
    for (; p < end && isDigit(*p); p++, digits++)
        whole = whole * 10 + (*p - '0');
    number->decimal = p + 1 < end && (*p == '.' || *p == ',') && isDigit(p[1]);
    if (number->decimal)
        for (p++; p < end && isDigit(*p); p++, digits++, places *= 10)
            fraction = fraction * 10 + (*p - '0');
    number->end = p;
    number->value = (double)whole + (double)fraction / (double)places;
    return digits <= kMostDigits && !(p + 1 < end && isSeparator(*p) && isDigit(p[1]));
}

// Whether a number may start a fraction here: not inside a word, a path,
// a longer number or a chain of them.
bool startsApart(const char *line, const char *p)
{
    if (p == line)
        return true;
    switch (p[-1]) {
    case '/':
    case '\\':
    case '.':
    case '_':
    case ',':
    case '-':
    case '+':
        return false;
    case ':':
        return !(p - 1 > line && isDigit(p[-2]));
    default:
        return !isDigit(p[-1]) && !isLetter(p[-1]);
    }
}

// A unit after a number, directly or after one blank: *p moves past it
// and *factor is its bytes. Letters right after the number that are no
// unit put the number inside a word: false.
bool unitAfter(const char **p, const char *end, double *factor)
{
    *factor = 0;
    const char *at = *p < end && isBlank(**p) ? *p + 1 : *p;
    const char *letters = at;
    while (letters < end && isLetter(*letters))
        letters++;
    double unit = sizeUnitFactor(at, letters - at);
    if (unit == 0)
        return at != *p || letters == at;
    *factor = unit;
    *p = letters;
    return true;
}

// The word between numerator and denominator: '/', or " of ".
bool fractionSeparator(const char **p, const char *end)
{
    const char *at = *p;
    bool blankBefore = false;
    for (; at < end && isBlank(*at); at++)
        blankBefore = true;
    if (at < end && *at == '/') {
        at++;
    } else if (blankBefore && end - at > 2 && at[0] == 'o' && at[1] == 'f' && isBlank(at[2])) {
        at += 2;
    } else {
        return false;
    }
    while (at < end && isBlank(*at))
        at++;
    *p = at;
    return at < end && isDigit(*at);
}

// Nothing that carries the denominator on into a date, a path, a clock
// or a word.
bool endsApart(const char *p, const char *end)
{
    if (p == end)
        return true;
    return !isLetter(*p) && !isDigit(*p) && !strchr("/\\_", *p) && !(isSeparator(*p) && p + 1 < end && isDigit(p[1]));
}

// The fraction whose numerator starts at p, as a percent.
bool fractionAt(const char *p, const char *end, int *percent)
{
    Number numerator, denominator;
    double numeratorUnit, denominatorUnit;
    if (!numberAt(p, end, &numerator))
        return false;
    p = numerator.end;
    if (!unitAfter(&p, end, &numeratorUnit) || !fractionSeparator(&p, end) || !numberAt(p, end, &denominator))
        return false;
    p = denominator.end;
    if (!unitAfter(&p, end, &denominatorUnit) || !endsApart(p, end))
        return false;
    // A unit is printed once for both, after the total; a decimal without
    // one is a version.
    if (denominatorUnit == 0 && (numeratorUnit != 0 || numerator.decimal || denominator.decimal))
        return false;
    if (numeratorUnit == 0)
        numeratorUnit = denominatorUnit == 0 ? 1 : denominatorUnit;
    if (denominatorUnit == 0)
        denominatorUnit = 1;
    double done = numerator.value * numeratorUnit, total = denominator.value * denominatorUnit;
    double slack = numeratorUnit == denominatorUnit ? 1 : kMixedUnitsSlack;
    if (total <= 0 || done > total * slack)
        return false;
    double ratio = done >= total ? 1 : done / total;
    *percent = (int)std::floor(ratio * 100 + kRoundingSlack);
    return true;
}

// Where a fraction whose separator ('/', or the 'o' of " of ") stands at
// separator would start: back over blanks, a unit and the numerator's
// digits and decimal separator. Null where no number stands there.
const char *numeratorBefore(const char *line, const char *separator)
{
    const char *p = separator;
    while (p > line && isBlank(p[-1]))
        p--;
    const char *unitEnd = p;
    while (p > line && isLetter(p[-1]) && unitEnd - p < 3)
        p--;
    if (p != unitEnd && p > line && isBlank(p[-1]))
        p--;
    if (p == line || !isDigit(p[-1]))
        return nullptr;
    while (p > line && (isDigit(p[-1]) || (isSeparator(p[-1]) && p - 1 > line && isDigit(p[-2]))))
        p--;
    return p;
}

}  // namespace

// Found from its separators, which few bytes are: a line without a '/' or
// an " of " costs two searches for them. The fraction that starts last wins.
bool lastFractionIn(const char *line, const char *end, int *percent)
{
    const char *last = nullptr;
    for (char mark : {'/', 'o'}) {
        for (const char *p = line; (p = (const char *)memchr(p, mark, end - p)) != nullptr; p++) {
            bool separator = mark == '/' || (p > line && isBlank(p[-1]) && end - p > 2 && p[1] == 'f' && isBlank(p[2]));
            const char *start = separator ? numeratorBefore(line, p) : nullptr;
            int value;
            if (start && start > last && startsApart(line, start) && fractionAt(start, end, &value)) {
                last = start;
                *percent = value;
            }
        }
    }
    return last != nullptr;
}

bool clockAfter(const char *line, const char *end, const char *label, double *seconds)
{
    size_t labelSize = strlen(label);
    for (const char *p = line; end - p > (ptrdiff_t)labelSize; p++) {
        p = (const char *)memchr(p, label[0], end - p - labelSize);
        if (!p)
            return false;
        if (memcmp(p, label, labelSize) != 0)
            continue;
        const char *at = p + labelSize;
        double hours = 0;
        const char *digits = at;
        for (; at < end && isDigit(*at); at++)
            hours = hours * 10 + (*at - '0');
        bool clock = at != digits && end - at >= 6 && at[0] == ':' && isDigit(at[1]) && isDigit(at[2])
            && at[3] == ':' && isDigit(at[4]) && isDigit(at[5]);
        if (!clock)
            return false;
        double total = hours * 3600 + ((at[1] - '0') * 10 + (at[2] - '0')) * 60 + (at[4] - '0') * 10 + (at[5] - '0');
        at += 6;
        if (at + 1 < end && *at == '.' && isDigit(at[1]))
            for (double place = 0.1; ++at < end && isDigit(*at); place /= 10)
                total += (*at - '0') * place;
        *seconds = total;
        return true;
    }
    return false;
}
