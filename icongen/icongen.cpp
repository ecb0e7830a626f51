// icongen: writes the program's .ico files from the pixel maps in
// res/camera.txt, or checks that committed .ico files match them.
//
//   icongen camera.txt main.ico small.ico          write both files
//   icongen --check camera.txt main.ico small.ico  exit 1 on any difference

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kPaletteChars[] = "KrgymbcLDRGYBMCW";  // index = palette position
const uint8_t kStandardPalette[16][3] = {          // red, green, blue
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
const int kLightGrey = 7;
const int kDarkGrey = 8;

struct PixelMap {
    int size = 0;
    std::vector<int> pixels;  // palette index per pixel, -1 transparent, top row first
};

struct Image {
    PixelMap map;
    int palette[16];  // palette[i] = standard colour stored at position i
};

bool fail(const std::string &message)
{
    std::fprintf(stderr, "icongen: %s\n", message.c_str());
    return false;
}

int pixelIndex(char c)
{
    if (c == '.')
        return -1;
    for (int i = 0; i < 16; i++)
        if (kPaletteChars[i] == c)
            return i;
    return -2;
}

bool readPixelMaps(const std::string &path, std::vector<PixelMap> &maps)
{
    std::ifstream in(path);
    if (!in)
        return fail("cannot read " + path);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (line.compare(0, 6, "image ") == 0) {
            PixelMap map;
            map.size = std::stoi(line.substr(6));
            if (map.size != 16 && map.size != 32)
                return fail(where + "images are 16 or 32 pixels square");
            maps.push_back(map);
            continue;
        }
        if (maps.empty())
            return fail(where + "pixels before the first 'image' line");
        PixelMap &map = maps.back();
        if ((int)line.size() != map.size)
            return fail(where + "row is not " + std::to_string(map.size) + " pixels wide");
        if ((int)map.pixels.size() == map.size * map.size)
            return fail(where + "more rows than the image is high");
        for (char c : line) {
            int index = pixelIndex(c);
            if (index == -2)
                return fail(where + "unknown colour '" + std::string(1, c) + "'");
            map.pixels.push_back(index);
        }
    }
    for (const PixelMap &map : maps)
        if ((int)map.pixels.size() != map.size * map.size)
            return fail(path + ": an image has too few rows");
    return true;
}

void put16(std::string &out, unsigned value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(std::string &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

int rowBytes(int bitsPerRow)
{
    return (bitsPerRow + 31) / 32 * 4;
}

// A 4-bit DIB with its 1-bit mask, rows bottom-up, as icon resources hold it.
std::string encodeImage(const Image &image)
{
    const int size = image.map.size;
    const int colourRow = rowBytes(size * 4);
    const int maskRow = rowBytes(size);
    int position[16];  // where each standard colour sits in this palette
    for (int i = 0; i < 16; i++)
        position[image.palette[i]] = i;

    std::string out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, (colourRow + maskRow) * size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int i = 0; i < 16; i++) {
        const uint8_t *rgb = kStandardPalette[image.palette[i]];
        out += char(rgb[2]);
        out += char(rgb[1]);
        out += char(rgb[0]);
        out += char(0);
    }
    for (int y = size - 1; y >= 0; y--) {
        std::string row(colourRow, '\0');
        for (int x = 0; x < size; x++) {
            int colour = image.map.pixels[y * size + x];
            int value = colour < 0 ? 0 : position[colour];
            row[x / 2] |= char(x % 2 ? value : value << 4);
        }
        out += row;
    }
    for (int y = size - 1; y >= 0; y--) {
        std::string row(maskRow, '\0');
        for (int x = 0; x < size; x++)
            if (image.map.pixels[y * size + x] < 0)
                row[x / 8] |= char(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

std::string encodeIconFile(const std::vector<Image> &images)
{
    std::vector<std::string> encoded;
    for (const Image &image : images)
        encoded.push_back(encodeImage(image));
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, images.size());
    uint32_t offset = 6 + 16 * images.size();
    for (size_t i = 0; i < images.size(); i++) {
        out += char(images[i].map.size);
        out += char(images[i].map.size);
        out += char(16);
        out += char(0);
        put16(out, 1);
        put16(out, 4);
        put32(out, encoded[i].size());
        put32(out, offset);
        offset += encoded[i].size();
    }
    for (const std::string &image : encoded)
        out += image;
    return out;
}

Image withStandardPalette(const PixelMap &map)
{
    Image image;
    image.map = map;
    for (int i = 0; i < 16; i++)
        image.palette[i] = i;
    return image;
}

// Same picture, but dark grey stored at 7 and light grey at 8.
Image withGreysSwapped(const PixelMap &map)
{
    Image image = withStandardPalette(map);
    std::swap(image.palette[kLightGrey], image.palette[kDarkGrey]);
    return image;
}

const PixelMap *findMap(const std::vector<PixelMap> &maps, int size)
{
    for (const PixelMap &map : maps)
        if (map.size == size)
            return &map;
    return nullptr;
}

bool writeOrCheck(const std::string &path, const std::string &bytes, bool check)
{
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (existing != bytes)
            return fail(path + " differs from what the pixel maps give; run tools/icons");
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return out.good() || fail("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check = !args.empty() && args[0] == "--check";
    if (check)
        args.erase(args.begin());
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: icongen [--check] camera.txt main.ico small.ico\n");
        return 2;
    }
    std::vector<PixelMap> maps;
    if (!readPixelMaps(args[0], maps))
        return 1;
    const PixelMap *large = findMap(maps, 32);
    const PixelMap *small = findMap(maps, 16);
    if (!large || !small || maps.size() != 2)
        return fail("need exactly one 32 and one 16 pixel image"), 1;

    std::string mainIcon = encodeIconFile({withStandardPalette(*large), withStandardPalette(*small)});
    std::string smallIcon = encodeIconFile({withGreysSwapped(*small)});
    bool good = writeOrCheck(args[1], mainIcon, check);
    good = writeOrCheck(args[2], smallIcon, check) && good;
    return good ? 0 : 1;
}
