#include "resource_reader.h"

namespace {

class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool overrun() const { return overrun_; }
    size_t offset() const { return offset_; }
    bool atEnd() const { return offset_ >= bytes_.size(); }

    WORD word()
    {
        if (offset_ + 2 > bytes_.size()) {
            overrun_ = true;
            offset_ = bytes_.size();
            return 0;
        }
        WORD value = bytes_[offset_] | bytes_[offset_ + 1] << 8;
        offset_ += 2;
        return value;
    }
    DWORD dword()
    {
        DWORD low = word();
        return low | DWORD(word()) << 16;
    }
    std::string text()  // zero-terminated UTF-16; the catalogue's texts are ASCII
    {
        std::string out;
        for (WORD c = word(); c && !overrun_; c = word())
            out += c < 0x80 ? char(c) : '?';
        return out;
    }
    NameOrOrdinal nameOrOrdinal()
    {
        NameOrOrdinal value;
        WORD first = word();
        if (first == 0xFFFF) {
            value.isOrdinal = true;
            value.ordinal = word();
        } else if (first != 0) {
            offset_ -= 2;
            value.text = text();
        }
        return value;
    }
    void alignTo4() { offset_ = (offset_ + 3) & ~size_t(3); }
    void advance(size_t count) { offset_ += count; }

private:
    const std::vector<uint8_t> &bytes_;
    size_t offset_ = 0;
    bool overrun_ = false;
};

}  // namespace

ResourceBytes readResource(HMODULE module, WORD type, WORD number, WORD language)
{
    ResourceBytes result;
    HRSRC info = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(number), language);
    if (!info)
        return result;
    HGLOBAL data = LoadResource(module, info);
    const uint8_t *bytes = static_cast<const uint8_t *>(LockResource(data));
    DWORD size = SizeofResource(module, info);
    if (!bytes)
        return result;
    result.found = true;
    result.bytes.assign(bytes, bytes + size);
    return result;
}

NameOrOrdinal ordinal(WORD number)
{
    NameOrOrdinal value;
    value.isOrdinal = true;
    value.ordinal = number;
    return value;
}

NameOrOrdinal named(const char *text)
{
    NameOrOrdinal value;
    value.text = text;
    return value;
}

std::string describe(const NameOrOrdinal &value)
{
    if (value.isOrdinal)
        return "#" + std::to_string(value.ordinal);
    return "\"" + value.text + "\"";
}

DialogTemplate parseDialog(const std::vector<uint8_t> &bytes)
{
    DialogTemplate dialog;
    Cursor in(bytes);
    DWORD first = in.dword();
    if ((first & 0xFFFF) == 1 && (first >> 16) == 0xFFFF) {
        dialog.extended = true;
        return dialog;
    }
    dialog.style = first;
    dialog.exStyle = in.dword();
    WORD count = in.word();
    dialog.x = in.word();
    dialog.y = in.word();
    dialog.cx = in.word();
    dialog.cy = in.word();
    dialog.menu = in.nameOrOrdinal();
    dialog.windowClass = in.nameOrOrdinal();
    dialog.caption = in.text();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.word();
        dialog.faceName = in.text();
    }
    for (WORD i = 0; i < count && !in.overrun(); i++) {
        in.alignTo4();
        DialogItem item;
        item.style = in.dword();
        item.exStyle = in.dword();
        item.x = in.word();
        item.y = in.word();
        item.cx = in.word();
        item.cy = in.word();
        item.id = in.word();
        item.windowClass = in.nameOrOrdinal();
        item.text = in.nameOrOrdinal();
        item.creationDataSize = in.word();
        in.advance(item.creationDataSize);
        dialog.items.push_back(item);
    }
    dialog.wellFormed = !in.overrun() && in.offset() == bytes.size();
    return dialog;
}

namespace {

// One level of a menu: entries up to the one flagged MF_END, each popup
// followed by its own level.
void parseMenuLevel(Cursor &in, int depth, std::vector<MenuEntry> &entries)
{
    for (;;) {
        MenuEntry entry;
        entry.depth = depth;
        entry.flags = in.word();
        entry.command = (entry.flags & MF_POPUP) ? 0 : in.word();
        entry.text = in.text();
        if (in.overrun())
            return;
        entries.push_back(entry);
        if (entry.flags & MF_POPUP)
            parseMenuLevel(in, depth + 1, entries);
        if (entry.flags & MF_END)
            return;
    }
}

}  // namespace

MenuTemplate parseMenu(const std::vector<uint8_t> &bytes)
{
    MenuTemplate menu;
    Cursor in(bytes);
    menu.version = in.word();
    menu.headerSize = in.word();
    in.advance(menu.headerSize);
    parseMenuLevel(in, 0, menu.entries);
    menu.wellFormed = !in.overrun() && in.offset() == bytes.size();
    return menu;
}

std::vector<std::string> parseStringBlock(const std::vector<uint8_t> &bytes, bool *wellFormed)
{
    std::vector<std::string> strings;
    Cursor in(bytes);
    for (int i = 0; i < 16; i++) {
        WORD length = in.word();
        std::string text;
        for (WORD c = 0; c < length; c++) {
            WORD ch = in.word();
            text += ch < 0x80 ? char(ch) : '?';
        }
        strings.push_back(text);
    }
    *wellFormed = !in.overrun() && in.offset() == bytes.size();
    return strings;
}

namespace {

int numberOf(LPCSTR name)
{
    return IS_INTRESOURCE(name) ? int(LOWORD(reinterpret_cast<ULONG_PTR>(name))) : -1;
}

BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context)
{
    reinterpret_cast<ResourceEntry *>(context)->languages.push_back(language);
    return TRUE;
}

BOOL CALLBACK collectName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    ResourceEntry entry;
    entry.type = numberOf(type);
    entry.number = numberOf(name);
    EnumResourceLanguagesA(module, type, name, collectLanguage, reinterpret_cast<LONG_PTR>(&entry));
    reinterpret_cast<std::vector<ResourceEntry> *>(context)->push_back(entry);
    return TRUE;
}

BOOL CALLBACK collectType(HMODULE module, LPSTR type, LONG_PTR context)
{
    EnumResourceNamesA(module, type, collectName, context);
    return TRUE;
}

}  // namespace

std::vector<ResourceEntry> listResources(HMODULE module)
{
    std::vector<ResourceEntry> entries;
    EnumResourceTypesA(module, collectType, reinterpret_cast<LONG_PTR>(&entries));
    return entries;
}
