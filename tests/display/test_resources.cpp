// The module's resources, read from ZivoRiz.exe loaded as a data file.
#include "display_fixture.h"
#include "resource_reader.h"

#include <algorithm>
#include <cstring>

namespace {

const WORD kChineseTraditional = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);  // 0x0404
const WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);                          // 0x0400

HMODULE g_module;

HMODULE module()
{
    if (!g_module)
        g_module = LoadLibraryExA(builtProgram("ZivoRiz.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ok(g_module != nullptr, "ZivoRiz.exe loads as a data file (error %lu)", GetLastError());
    return g_module;
}

std::vector<uint8_t> resource(WORD type, WORD number, WORD language)
{
    ResourceBytes found = readResource(module(), type, number, language);
    ok(found.found, "resource type %u number %u in language 0x%04x exists", type, number, language);
    return found.bytes;
}

WORD word(const std::vector<uint8_t> &b, size_t at)
{
    return at + 2 <= b.size() ? WORD(b[at] | b[at + 1] << 8) : 0;
}

DWORD dword(const std::vector<uint8_t> &b, size_t at)
{
    return word(b, at) | DWORD(word(b, at + 2)) << 16;
}

// Exactly these resources, each in exactly one language, nothing named.
void test_catalogue_is_complete()
{
    struct Expected {
        WORD type;
        WORD number;
        WORD language;
    };
    const Expected expected[] = {
        {(WORD)(ULONG_PTR)RT_ICON, 1, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_ICON, 2, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_ICON, 3, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_MENU, 109, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_DIALOG, 103, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_DIALOG, 110, kNeutral},
        {(WORD)(ULONG_PTR)RT_STRING, 7, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_ACCELERATOR, 109, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_GROUP_ICON, 107, kChineseTraditional},
        {(WORD)(ULONG_PTR)RT_GROUP_ICON, 108, kChineseTraditional},
    };
    std::vector<ResourceEntry> found = listResources(module());
    ok(found.size() == sizeof expected / sizeof expected[0], "%u resources, not %u",
       (unsigned)(sizeof expected / sizeof expected[0]), (unsigned)found.size());
    for (const ResourceEntry &entry : found) {
        ok(entry.type >= 0 && entry.number >= 0, "resource type %d number %d is addressed by number",
           entry.type, entry.number);
        auto match = std::find_if(std::begin(expected), std::end(expected), [&](const Expected &e) {
            return e.type == entry.type && e.number == entry.number;
        });
        ok(match != std::end(expected), "type %d number %d belongs to the catalogue", entry.type, entry.number);
        if (match == std::end(expected))
            continue;
        ok(entry.languages.size() == 1 && entry.languages[0] == match->language,
           "type %d number %d: one language, 0x%04x, not %u languages (first 0x%04x)", entry.type,
           entry.number, match->language, (unsigned)entry.languages.size(),
           entry.languages.empty() ? 0 : entry.languages[0]);
    }
}

// Language-neutral loads find every resource whatever the user's language.
void test_loads_find_resources()
{
    HMODULE m = module();
    struct Case {
        LPCSTR type;
        WORD number;
    };
    const Case cases[] = {
        {RT_MENU, 109}, {RT_ACCELERATOR, 109}, {RT_DIALOG, 103}, {RT_DIALOG, 110},
        {RT_GROUP_ICON, 107}, {RT_GROUP_ICON, 108}, {RT_STRING, 7},
    };
    for (const Case &c : cases)
        ok(FindResourceA(m, MAKEINTRESOURCEA(c.number), c.type) != nullptr,
           "FindResourceA finds type %u number %u", (unsigned)(ULONG_PTR)c.type, c.number);

    struct StringCase {
        UINT number;
        int bufferSize;
        const char *text;
    };
    const StringCase strings[] = {
        {103, 100, "ZivoRiz"}, {106, 100, "Hello World!"}, {109, 100, "ZIVORIZ"},
        {106, 6, "Hello"},  // cut to the buffer less one
        {104, 100, ""},
    };
    for (const StringCase &s : strings) {
        char buffer[100];
        std::memset(buffer, 'x', sizeof buffer);
        int length = LoadStringA(m, s.number, buffer, s.bufferSize);
        ok(length == (int)std::strlen(s.text) && std::strcmp(buffer, s.text) == 0,
           "string %u with a buffer of %d: \"%s\" (%d), not \"%s\" (%d)", s.number, s.bufferSize, s.text,
           (int)std::strlen(s.text), length > 0 ? buffer : "", length);
    }
}

void test_string_block()
{
    std::vector<uint8_t> bytes = resource((WORD)(ULONG_PTR)RT_STRING, 7, kChineseTraditional);
    bool wellFormed = false;
    std::vector<std::string> strings = parseStringBlock(bytes, &wellFormed);
    ok(wellFormed, "the block holds 16 counted strings and nothing else (%u bytes)", (unsigned)bytes.size());
    for (int i = 0; i < 16; i++) {
        int number = 96 + i;
        const char *expected = number == 103 ? "ZivoRiz" : number == 106 ? "Hello World!"
                             : number == 109 ? "ZIVORIZ" : "";
        ok(strings[i] == expected, "string %d is \"%s\", not \"%s\"", number, expected, strings[i].c_str());
    }
}

void test_menu_template()
{
    MenuTemplate menu = parseMenu(resource((WORD)(ULONG_PTR)RT_MENU, 109, kChineseTraditional));
    ok(menu.version == 0 && menu.headerSize == 0, "standard menu header 0, 0, not %u, %u", menu.version,
       menu.headerSize);
    const MenuEntry expected[] = {
        {0, MF_POPUP, 0, "&File"},
        {1, 0, 105, "E&xit"},
        {1, 0, 0, ""},
        {1, MF_END, 32771, "Status..."},
        {0, MF_POPUP | MF_END, 0, "&Help"},
        {1, MF_END, 104, "&About ..."},
    };
    const size_t count = sizeof expected / sizeof expected[0];
    ok(menu.wellFormed, "the template ends after its last entry");
    ok(menu.entries.size() == count, "%u entries, not %u", (unsigned)count, (unsigned)menu.entries.size());
    for (size_t i = 0; i < count && i < menu.entries.size(); i++) {
        const MenuEntry &e = expected[i], &f = menu.entries[i];
        ok(f.depth == e.depth && f.flags == e.flags && f.command == e.command && f.text == e.text,
           "entry %u: level %d flags 0x%04x command %u \"%s\", not level %d flags 0x%04x command %u \"%s\"",
           (unsigned)i, e.depth, e.flags, e.command, e.text.c_str(), f.depth, f.flags, f.command, f.text.c_str());
    }
}

void test_accelerator_table()
{
    std::vector<uint8_t> bytes = resource((WORD)(ULONG_PTR)RT_ACCELERATOR, 109, kChineseTraditional);
    const WORD expected[8] = {0x0010, '?', 104, 0, 0x0090, '/', 104, 0};
    ok(bytes.size() == 16, "16 bytes, not %u", (unsigned)bytes.size());
    for (int i = 0; i < 8; i++)
        ok(word(bytes, i * 2) == expected[i], "word %d is 0x%04x, not 0x%04x", i, expected[i], word(bytes, i * 2));
}

struct ExpectedItem {
    NameOrOrdinal windowClass;
    WORD id;
    NameOrOrdinal text;
    DWORD style;
    short x, y, cx, cy;
};

struct ExpectedDialog {
    WORD number;
    WORD language;
    DWORD style;
    short x, y, cx, cy;
    const char *caption;
    WORD pointSize;
    const char *faceName;
    std::vector<ExpectedItem> items;
};

void checkDialog(const ExpectedDialog &e)
{
    DialogTemplate d = parseDialog(resource((WORD)(ULONG_PTR)RT_DIALOG, e.number, e.language));
    ok(!d.extended, "dialog %u is a standard template", e.number);
    ok(d.wellFormed, "dialog %u: every byte parsed, none missing", e.number);
    ok(d.style == e.style, "dialog %u style 0x%08lx, not 0x%08lx", e.number, e.style, d.style);
    ok(d.exStyle == 0, "dialog %u extended style 0, not 0x%08lx", e.number, d.exStyle);
    ok(d.x == e.x && d.y == e.y && d.cx == e.cx && d.cy == e.cy,
       "dialog %u at %d,%d size %dx%d, not %d,%d size %dx%d", e.number, e.x, e.y, e.cx, e.cy, d.x, d.y, d.cx, d.cy);
    ok(d.menu == NameOrOrdinal() && d.windowClass == NameOrOrdinal(), "dialog %u has no menu (%s) and no class (%s)",
       e.number, describe(d.menu).c_str(), describe(d.windowClass).c_str());
    ok(d.caption == e.caption, "dialog %u caption \"%s\", not \"%s\"", e.number, e.caption, d.caption.c_str());
    ok(d.pointSize == e.pointSize && d.faceName == e.faceName, "dialog %u font %u \"%s\", not %u \"%s\"", e.number,
       e.pointSize, e.faceName, d.pointSize, d.faceName.c_str());
    ok(d.items.size() == e.items.size(), "dialog %u has %u controls, not %u", e.number, (unsigned)e.items.size(),
       (unsigned)d.items.size());
    for (size_t i = 0; i < e.items.size() && i < d.items.size(); i++) {
        const ExpectedItem &w = e.items[i];
        const DialogItem &f = d.items[i];
        ok(f.windowClass == w.windowClass && f.id == w.id && f.text == w.text,
           "dialog %u control %u: class %s id %u text %s, not class %s id %u text %s", e.number, (unsigned)i + 1,
           describe(w.windowClass).c_str(), w.id, describe(w.text).c_str(), describe(f.windowClass).c_str(), f.id,
           describe(f.text).c_str());
        ok(f.style == w.style && f.exStyle == 0 && f.creationDataSize == 0,
           "dialog %u control %u: style 0x%08lx, extended 0, no data; not 0x%08lx, 0x%08lx, %u", e.number,
           (unsigned)i + 1, w.style, f.style, f.exStyle, f.creationDataSize);
        ok(f.x == w.x && f.y == w.y && f.cx == w.cx && f.cy == w.cy,
           "dialog %u control %u at %d,%d size %dx%d, not %d,%d size %dx%d", e.number, (unsigned)i + 1, w.x, w.y,
           w.cx, w.cy, f.x, f.y, f.cx, f.cy);
    }
}

void test_about_box_template()
{
    const NameOrOrdinal staticAtom = ordinal(0x0082);
    ExpectedDialog about = {103, kChineseTraditional, 0x00C800C0, 22, 17, 230, 75, "About", 8, "System",
        {
            {staticAtom, 2, ordinal(107), 0x50000003, 14, 9, 16, 16},
            {staticAtom, 0xFFFF, named("ZivoRiz Version 1.0"), 0x50020080, 49, 10, 119, 8},
            {staticAtom, 0xFFFF, named("Copyright (C) 2026"), 0x50020000, 49, 20, 119, 8},
            {ordinal(0x0080), IDOK, named("OK"), 0x50030001, 195, 6, 30, 11},
        }};
    checkDialog(about);
}

void test_progress_window_template()
{
    const NameOrOrdinal staticAtom = ordinal(0x0082);
    ExpectedDialog progress = {110, kNeutral, 0x80C000C0, 0, 0, 230, 55, "VizeZur", 8, "MS Sans Serif",
        {
            {staticAtom, 0xFFFF, named("Loading AVI..."), 0x50020080, 10, 10, 71, 8},
            {named("msctls_progress32"), 1001, named("Progress1"), 0x50800001, 10, 25, 210, 14},
            {staticAtom, 1003, named("0%"), 0x50020001, 100, 10, 30, 8},
        }};
    checkDialog(progress);
}

const uint8_t kStandardPalette[16][3] = {
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
    {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
    {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

struct DecodedIcon {
    int size = 0;
    std::vector<int> colours;  // standard palette index per pixel, -1 transparent
    std::vector<int> palette;  // standard index at each palette position, -1 if not standard
};

DecodedIcon decodeIcon(const std::vector<uint8_t> &b, int size)
{
    DecodedIcon icon;
    icon.size = size;
    const size_t paletteAt = 40, colourAt = 40 + 64;
    const size_t colourRow = (size * 4 + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
    const size_t maskAt = colourAt + colourRow * size;
    for (int i = 0; i < 16; i++) {
        int standard = -1;
        for (int s = 0; s < 16; s++)
            if (b[paletteAt + i * 4 + 2] == kStandardPalette[s][0] && b[paletteAt + i * 4 + 1] == kStandardPalette[s][1]
                && b[paletteAt + i * 4] == kStandardPalette[s][2] && b[paletteAt + i * 4 + 3] == 0)
                standard = s;
        icon.palette.push_back(standard);
    }
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            size_t row = size - 1 - y;  // bottom-up
            int value = b[colourAt + row * colourRow + x / 2];
            value = x % 2 ? value & 15 : value >> 4;
            bool transparent = b[maskAt + row * maskRow + x / 8] & (0x80 >> (x % 8));
            ok(!transparent || value == 0, "transparent pixel %d,%d has colour 0, not %d", x, y, value);
            icon.colours.push_back(transparent ? -1 : icon.palette[value]);
        }
    }
    return icon;
}

void test_icon_groups()
{
    struct Entry {
        WORD group, index;
        BYTE size;
        DWORD bytes;
        WORD image;
    };
    const Entry entries[] = {
        {107, 0, 32, 744, 1},
        {107, 1, 16, 296, 2},
        {108, 0, 16, 296, 3},
    };
    for (WORD group : {107, 108}) {
        std::vector<uint8_t> dir = resource((WORD)(ULONG_PTR)RT_GROUP_ICON, group, kChineseTraditional);
        WORD count = group == 107 ? 2 : 1;
        ok(dir.size() == 6u + 14u * count, "group %u is %u bytes, not %u", group, 6 + 14 * count,
           (unsigned)dir.size());
        ok(word(dir, 0) == 0 && word(dir, 2) == 1 && word(dir, 4) == count,
           "group %u header 0, 1, %u; not %u, %u, %u", group, count, word(dir, 0), word(dir, 2), word(dir, 4));
    }
    for (const Entry &e : entries) {
        std::vector<uint8_t> dir = resource((WORD)(ULONG_PTR)RT_GROUP_ICON, e.group, kChineseTraditional);
        size_t at = 6 + 14 * e.index;
        if (dir.size() < at + 14)
            continue;
        ok(dir[at] == e.size && dir[at + 1] == e.size && dir[at + 2] == 16 && dir[at + 3] == 0
               && word(dir, at + 4) == 1 && word(dir, at + 6) == 4 && dword(dir, at + 8) == e.bytes
               && word(dir, at + 12) == e.image,
           "group %u entry %u: %ux%u, 16 colours, 1 plane, 4 bits, %lu bytes, image %u; found %ux%u, %u, %u, %u, "
           "%lu, %u",
           e.group, e.index + 1, e.size, e.size, e.bytes, e.image, dir[at], dir[at + 1], dir[at + 2],
           word(dir, at + 4), word(dir, at + 6), dword(dir, at + 8), word(dir, at + 12));

        std::vector<uint8_t> image = resource((WORD)(ULONG_PTR)RT_ICON, e.image, kChineseTraditional);
        ok(image.size() == e.bytes, "image %u is %lu bytes, not %u", e.image, e.bytes, (unsigned)image.size());
        if (image.size() != e.bytes)
            continue;
        ok(dword(image, 0) == 40 && (LONG)dword(image, 4) == e.size && (LONG)dword(image, 8) == e.size * 2
               && word(image, 12) == 1 && word(image, 14) == 4 && dword(image, 16) == 0,
           "image %u header: 40, %u, %u, 1 plane, 4 bits, uncompressed; found %lu, %ld, %ld, %u, %u, %lu", e.image,
           e.size, e.size * 2, dword(image, 0), (LONG)dword(image, 4), (LONG)dword(image, 8), word(image, 12),
           word(image, 14), dword(image, 16));
    }
}

// The small icon looks like the main icon's 16x16 image, with its greys
// exchanged in palette and pixels; the picture uses the camera's colours.
void test_icon_images()
{
    std::vector<uint8_t> large = resource((WORD)(ULONG_PTR)RT_ICON, 1, kChineseTraditional);
    std::vector<uint8_t> main16 = resource((WORD)(ULONG_PTR)RT_ICON, 2, kChineseTraditional);
    std::vector<uint8_t> small16 = resource((WORD)(ULONG_PTR)RT_ICON, 3, kChineseTraditional);
    if (large.size() != 744 || main16.size() != 296 || small16.size() != 296) {
        ok(false, "icon images have their sizes");
        return;
    }
    DecodedIcon images[3] = {decodeIcon(large, 32), decodeIcon(main16, 16), decodeIcon(small16, 16)};
    for (int i = 0; i < 3; i++) {
        for (int p = 0; p < 16; p++) {
            int expected = (i == 2 && p == 7) ? 8 : (i == 2 && p == 8) ? 7 : p;
            ok(images[i].palette[p] == expected, "image %d palette entry %d is standard colour %d, not %d", i + 1, p,
               expected, images[i].palette[p]);
        }
        const int picture[] = {0, 6, 7, 8, 15};  // black, dark cyan, light grey, dark grey, white
        for (int colour : picture)
            ok(std::count(images[i].colours.begin(), images[i].colours.end(), colour) > 0,
               "image %d shows standard colour %d", i + 1, colour);
        for (int colour : images[i].colours)
            ok(colour == -1 || std::find(std::begin(picture), std::end(picture), colour) != std::end(picture),
               "image %d uses only the camera's colours, not %d", i + 1, colour);
    }
    ok(images[1].colours == images[2].colours, "the two 16x16 images show the same picture");
    ok(main16 != small16, "the two 16x16 images differ in their bytes");
    ok(std::count(images[1].colours.begin(), images[1].colours.end(), 6) == 2,
       "the small camera's lens is two dark cyan pixels");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"catalogue_is_complete", test_catalogue_is_complete},
        {"loads_find_resources", test_loads_find_resources},
        {"string_block", test_string_block},
        {"menu_template", test_menu_template},
        {"accelerator_table", test_accelerator_table},
        {"about_box_template", test_about_box_template},
        {"progress_window_template", test_progress_window_template},
        {"icon_groups", test_icon_groups},
        {"icon_images", test_icon_images},
    });
}
