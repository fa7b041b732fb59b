// Checks a panel picture of an install run (the PNG the simulated board
// writes) against the installer's progress screen, pixel by pixel: light
// bars at the top and bottom, the blue field, the text box with text of the
// text colour inside its text area and nowhere else, the lower error box
// (--error) and the row of green blocks. The 720-pixel wide screen of
// --height lines (480 by default) is taken to fill the picture, each
// picture pixel showing the screen pixel its position scales to.
//
//   panel-check PICTURE [--height LINES] [--blocks N] [--error]
//
// Prints what it found and "accepted" (exit 0) or "rejected" (exit 1);
// exit 2 when the picture cannot be read.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 720;
constexpr int kBar = 40;
constexpr uint32_t kBarColour = 0xf0f0f0, kFieldColour = 0x0066ff, kBoxColour = 0x99ccff, kTextColour = 0x000000,
                   kBlockColour = 0x00ff00;
constexpr int kBlockStep = 30, kBlockY = 300, kBlockWidth = 20, kBlockHeight = 80;
constexpr int kMaxBlocks = kScreenWidth / kBlockStep - 1;  // x = 30 .. 690
constexpr int kMinTextPixels = 100;                         // of the text colour, in picture pixels
constexpr int kReportedFaults = 10;

struct Rect {
    int x, y, w, h;
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

constexpr Rect intersection(const Rect& a, const Rect& b)
{
    const int x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const int x1 = a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w;
    const int y1 = a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// A box of the screen and the part of it its text is drawn in (the error
// text's area reaches out of its box; glyphs belong only inside).
struct Box {
    const char* name;
    Rect box, text;
};
constexpr Rect kMessage{80, 80, 560, 100}, kError{10, 200, 700, 100};
constexpr Box kMessageBox{"text box", kMessage, intersection(kMessage, {100, 100, 500, 80})};
constexpr Box kErrorBox{"error box", kError, intersection(kError, {20, 200, 700, 80})};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool read_picture(const char* path, Picture* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    out->width = int(image.width);
    out->height = int(image.height);
    out->rgb.resize(size_t(out->width) * size_t(out->height));
    for (size_t i = 0; i < out->rgb.size(); ++i)
        out->rgb[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return true;
}

struct Options {
    const char* picture = nullptr;
    int height = 480;
    int blocks = -1;  // -1: any count
    bool error = false;
};

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (strcmp(argv[i], "--height") == 0 && value)
            o->height = atoi(argv[++i]);
        else if (strcmp(argv[i], "--blocks") == 0 && value)
            o->blocks = atoi(argv[++i]);
        else if (strcmp(argv[i], "--error") == 0)
            o->error = true;
        else if (argv[i][0] != '-' && o->picture == nullptr)
            o->picture = argv[i];
        else
            return false;
    }
    return o->picture != nullptr && o->height > 2 * kBar && o->blocks >= -1 && o->blocks <= kMaxBlocks;
}

class Checker {
public:
    Checker(const Picture& p, const Options& o) : p_(p), o_(o) {}

    bool run()
    {
        blocks_ = count_blocks();
        for (int y = 0; y < p_.height; ++y)
            for (int x = 0; x < p_.width; ++x)
                check_pixel(x, y);
        printf("picture %dx%d, screen %dx%d\n", p_.width, p_.height, kScreenWidth, o_.height);
        report_text(kMessageBox, text_[0]);
        if (o_.error)
            report_text(kErrorBox, text_[1]);
        printf("blocks: %d\n", blocks_);
        if (o_.blocks >= 0 && blocks_ != o_.blocks)
            fault("%d blocks, not %d", blocks_, o_.blocks);
        if (faults_ > kReportedFaults)
            printf("... %d faults in all\n", faults_);
        return faults_ == 0;
    }

private:
    // The screen pixel a picture pixel shows.
    int screen_x(int x) const { return int(int64_t(x) * kScreenWidth / p_.width); }
    int screen_y(int y) const { return int(int64_t(y) * o_.height / p_.height); }
    // The picture pixel at the middle of a screen pixel.
    uint32_t shown(int sx, int sy) const
    {
        return p_.at(int((2 * int64_t(sx) + 1) * p_.width / (2 * kScreenWidth)),
                     int((2 * int64_t(sy) + 1) * p_.height / (2 * o_.height)));
    }

    // Blocks from the left of the row: as long as each block's middle is green.
    int count_blocks() const
    {
        int n = 0;
        const int middle = kBlockY + kBlockHeight / 2;
        while (n < kMaxBlocks && shown(kBlockStep * (n + 1) + kBlockWidth / 2, middle) == kBlockColour)
            ++n;
        return n;
    }

    void check_pixel(int x, int y)
    {
        const int sx = screen_x(x), sy = screen_y(y);
        const uint32_t v = p_.at(x, y);
        const Box* boxes[2] = {&kMessageBox, o_.error ? &kErrorBox : nullptr};
        for (int i = 0; i < 2; ++i) {
            // Glyphs, of any shade between the text and the box colour.
            if (boxes[i] != nullptr && boxes[i]->text.holds(sx, sy)) {
                text_[i] += v == kTextColour;
                return;
            }
        }
        const uint32_t want = expected(sx, sy);
        if (v != want)
            fault("pixel %d,%d (screen %d,%d) is %06x, not %06x", x, y, sx, sy, v, want);
    }

    // The colour of a screen pixel outside the text areas.
    uint32_t expected(int sx, int sy) const
    {
        if (sy < kBar || sy >= o_.height - kBar)
            return kBarColour;
        if (kMessageBox.box.holds(sx, sy) || (o_.error && kErrorBox.box.holds(sx, sy)))
            return kBoxColour;
        for (int n = 0; n < blocks_; ++n)
            if (Rect{kBlockStep * (n + 1), kBlockY, kBlockWidth, kBlockHeight}.holds(sx, sy))
                return kBlockColour;
        return kFieldColour;
    }

    void report_text(const Box& b, int pixels)
    {
        printf("%s: %d text pixels\n", b.name, pixels);
        if (pixels < kMinTextPixels)
            fault("%s: %d pixels of the text colour, fewer than %d", b.name, pixels, kMinTextPixels);
    }

    __attribute__((format(printf, 2, 3))) void fault(const char* format, ...)
    {
        if (++faults_ > kReportedFaults)
            return;
        va_list args;
        va_start(args, format);
        printf("fault: ");
        vprintf(format, args);
        printf("\n");
        va_end(args);
    }

    const Picture& p_;
    const Options& o_;
    int blocks_ = 0;
    int text_[2] = {};
    int faults_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr, "usage: panel-check PICTURE [--height LINES] [--blocks N] [--error]\n");
        return 2;
    }
    Picture p;
    if (!read_picture(o.picture, &p)) {
        fprintf(stderr, "panel-check: can not read %s as a PNG picture\n", o.picture);
        return 2;
    }
    const bool ok = Checker(p, o).run();
    printf("%s\n", ok ? "accepted" : "rejected");
    return ok ? 0 : 1;
}
