// The notations of progress that --find-progress reads in a whole line
// besides a percent, each as real tools print it. Each takes the line
// without its end.
#pragma once

// A fraction, size or count of a total, the line's last one:
// "[12/345]", "123/456: crate", "1.8/1.8 MB", "2.00 MB / 10.9 MB",
// "Saving 7.64 MB of 7.76 MB", "16131 of 28710". Never a date
// (12/19/2026), a path (src/2/x), a version (1.2/3.4), a numerator above
// its denominator, a zero denominator, or a fraction inside a word.
bool lastFractionIn(const char *line, const char *end, int *percent);

// A clock after its label, as a media converter prints its length
// ("Duration: 00:10:00.00") and how far it has got ("time=00:01:23.45").
bool clockAfter(const char *line, const char *end, const char *label, double *seconds);
