// Reads resources of a module loaded as a data file, as another program
// would, and parses the standard templates.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ResourceBytes {
    bool found = false;
    std::vector<uint8_t> bytes;
};

// The resource of a type and number in exactly that language.
ResourceBytes readResource(HMODULE module, WORD type, WORD number, WORD language);

// A name or number as resource templates store them (0xFFFF, ordinal / text).
struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
    bool operator==(const NameOrOrdinal &o) const
    {
        return isOrdinal == o.isOrdinal && (isOrdinal ? ordinal == o.ordinal : text == o.text);
    }
};
NameOrOrdinal ordinal(WORD number);
NameOrOrdinal named(const char *text);
std::string describe(const NameOrOrdinal &value);

struct DialogItem {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    NameOrOrdinal windowClass, text;
    WORD creationDataSize = 0;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu, windowClass;
    std::string caption;
    WORD pointSize = 0;
    std::string faceName;
    std::vector<DialogItem> items;
    bool wellFormed = false;  // every byte accounted for, nothing read past the end
};
DialogTemplate parseDialog(const std::vector<uint8_t> &bytes);

struct MenuEntry {
    int depth;
    WORD flags;
    WORD command;  // 0 for popups
    std::string text;
};
struct MenuTemplate {
    WORD version = 0xFFFF, headerSize = 0xFFFF;
    std::vector<MenuEntry> entries;
    bool wellFormed = false;
};
MenuTemplate parseMenu(const std::vector<uint8_t> &bytes);

// The sixteen strings of a string block.
std::vector<std::string> parseStringBlock(const std::vector<uint8_t> &bytes, bool *wellFormed);

// Every type (numbers only, -1 for a named one) and every resource of each.
struct ResourceEntry {
    int type;     // -1: named
    int number;   // -1: named
    std::vector<WORD> languages;
};
std::vector<ResourceEntry> listResources(HMODULE module);
