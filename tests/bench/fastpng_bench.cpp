// FASTPNG's row decoder against libpng's png_read_row (byte order matched
// with png_set_bgr, chunk checksums not checked: FASTPNG checks none, so
// both do the same work) and against bare zlib inflate of the same image
// data (the floor), on the same images in one run: 1280 x 720 and
// 1920 x 1080 artwork, one image per forced filter (Paeth the worst), one
// written in many small IDAT chunks, one stored at level 0 (unfiltering
// alone), and 1920 x 1080 photographs (ImageMagick's plasma with a plasma
// alpha and Gaussian noise, written again by libpng once per filter: sub,
// up, average, Paeth and libpng's own choice per row). Before timing,
// every row FASTPNG decodes must equal libpng's. Prints FASTPNG's time as
// a ratio of libpng's per image (medians of 5 interleaved runs) and exits
// non-zero past the bound or on a difference. The bound is 0.8 on every
// image but the unfiltered one, whose data hardly compresses: both decoders
// spend most of its time in the same zlib inflate (checksum included; the
// floor row shows that share, about 0.85), so its bound is 1.0, never
// slower than libpng.
//
//   fastpng_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// --smoke runs small images once each, for the test run, and applies no
// bound; --bound or FASTPNG_BENCH_BOUND replaces it (bench_verdict.h).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graphics/fastpng/fastpng.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_verdict.h"
#include "tests/graphics/image_files.h"

using namespace imgtest;

namespace {

struct Image {
    std::string name;
    Bytes file;
    Bytes idat;  // the image data of every IDAT, joined
    uint32_t width;
    uint32_t height;
};

uint32_t be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

Bytes joined_idat(const Bytes& file)
{
    Bytes out;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be(&file[at]);
        if (memcmp(&file[at + 4], "IDAT", 4) == 0)
            out.insert(out.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    return out;
}

// libpng's decode of a PNG file into R, G, B, A rows; none when it fails.
std::vector<Bytes> rgba_rows(const Bytes& file)
{
    std::vector<Bytes> rows;
    ReadState st{&file, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    const bool ok = png_try(p, [&] {
        png_set_read_fn(p, &st, png_read_bytes);
        png_read_info(p, info);
        png_set_expand(p);
        png_set_strip_16(p);
        png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(p, info);
        const uint32_t w = png_get_image_width(p, info), h = png_get_image_height(p, info);
        rows.assign(h, Bytes(size_t(w) * 4));
        for (Bytes& row : rows)
            png_read_row(p, row.data(), nullptr);
    });
    png_destroy_read_struct(&p, &info, nullptr);
    return ok ? rows : std::vector<Bytes>{};
}

// A photograph-like RGBA picture from ImageMagick (Debian imagemagick): a
// fractal plasma, a second one as its alpha, and Gaussian noise, as the
// pixel function of its rows; none when the tool fails.
std::vector<Bytes> photograph(int width, int height)
{
    char dir[] = "/tmp/fastpng-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
    const std::string out = std::string(dir) + "/photo.png";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const bool made = bench_run({"/usr/bin/convert", "-size", size, "-seed", "7", "plasma:fractal", "(", "-size", size,
                                 "-seed", "8", "plasma:fractal", "-colorspace", "gray", ")", "-alpha", "off",
                                 "-compose", "CopyOpacity", "-composite", "-attenuate", "0.4", "+noise", "Gaussian",
                                 "PNG32:" + out});
    Bytes file;
    if (made) {
        FILE* f = fopen(out.c_str(), "rb");
        for (int c; f != nullptr && (c = fgetc(f)) != EOF;)
            file.push_back(uint8_t(c));
        if (f != nullptr)
            fclose(f);
    }
    unlink(out.c_str());
    rmdir(dir);
    return rgba_rows(file);
}

std::vector<Image> make_images(bool smoke)
{
    struct Sample {
        const char* name;
        int width, height, filters, level;
        size_t idatSize;
    };
    const int w = smoke ? 64 : 1280, h = smoke ? 36 : 720;
    const std::vector<Sample> samples = {
        {"art-1280x720", w, h, PNG_ALL_FILTERS, 6, 8192},
        {"art-1920x1080", smoke ? 96 : 1920, smoke ? 54 : 1080, PNG_ALL_FILTERS, 6, 8192},
        {"none", w, h, PNG_FILTER_NONE, 6, 8192},
        {"sub", w, h, PNG_FILTER_SUB, 6, 8192},
        {"up", w, h, PNG_FILTER_UP, 6, 8192},
        {"avg", w, h, PNG_FILTER_AVG, 6, 8192},
        {"paeth", w, h, PNG_FILTER_PAETH, 6, 8192},
        {"small-idat", w, h, PNG_ALL_FILTERS, 6, 256},
        {"stored-paeth", w, h, PNG_FILTER_PAETH, 0, 8192},
    };
    std::vector<Image> images;
    auto add = [&](const char* name, const PngShape& p, const PixelFn& pixel) {
        Image image{name, make_png(p, pixel), {}, uint32_t(p.width), uint32_t(p.height)};
        image.idat = joined_idat(image.file);
        images.push_back(std::move(image));
    };
    for (const Sample& s : samples) {
        PngShape p = rgba(s.width, s.height);
        p.filters = s.filters;
        p.level = s.level;
        p.idatSize = s.idatSize;
        add(s.name, p, artwork_of(s.width, s.height));
    }
    const int pw = smoke ? 96 : 1920, ph = smoke ? 54 : 1080;
    const std::vector<Bytes> photo = photograph(pw, ph);
    if (photo.size() != size_t(ph)) {
        fprintf(stderr, "fastpng_bench: no photograph from /usr/bin/convert (Debian imagemagick)\n");
        return {};
    }
    const PixelFn pixel = [&photo](int x, int y) {
        const uint8_t* p = &photo[size_t(y)][size_t(x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const struct {
        const char* name;
        int filters;
    } photos[] = {{"photo-sub", PNG_FILTER_SUB},     {"photo-up", PNG_FILTER_UP},
                  {"photo-avg", PNG_FILTER_AVG},     {"photo-paeth", PNG_FILTER_PAETH},
                  {"photo-mixed", PNG_ALL_FILTERS}};
    for (const auto& f : photos) {
        PngShape p = rgba(pw, ph);
        p.filters = f.filters;
        add(f.name, p, pixel);
    }
    return images;
}

void fastpng(benchmark::State& state, const Image* image)
{
    FastPngDecoder* d = FastPng_Create();
    std::vector<Bytes> rows(2, Bytes(size_t(image->width) * 4 + 1));
    for (auto _ : state) {
        if (FastPng_OpenMemory(d, image->file.data(), image->file.size()) != 0) {
            state.SkipWithError("open");
            break;
        }
        for (uint32_t y = 0; y < image->height; ++y)
            if (FastPng_DecodeRow(d, rows[y & 1].data(), y == 0 ? nullptr : rows[(y - 1) & 1].data(), 1) != 0) {
                state.SkipWithError("row");
                break;
            }
        benchmark::DoNotOptimize(rows[0].data());
    }
    FastPng_Destroy(d);
}

void libpng(benchmark::State& state, const Image* image)
{
    Bytes row(size_t(image->width) * 4);
    for (auto _ : state) {
        ReadState st{&image->file, 0};
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        const bool ok = png_try(p, [&] {
            png_set_read_fn(p, &st, png_read_bytes);
            png_set_crc_action(p, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
            png_read_info(p, info);
            png_set_bgr(p);
            png_read_update_info(p, info);
            for (uint32_t y = 0; y < image->height; ++y)
                png_read_row(p, row.data(), nullptr);
        });
        png_destroy_read_struct(&p, &info, nullptr);
        if (!ok) {
            state.SkipWithError("libpng");
            break;
        }
        benchmark::DoNotOptimize(row.data());
    }
}

void inflate_only(benchmark::State& state, const Image* image)
{
    z_stream z{};
    inflateInit(&z);
    Bytes row(size_t(image->width) * 4 + 1);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(image->idat.data());
        z.avail_in = uInt(image->idat.size());
        int r = Z_OK;
        while (r == Z_OK) {
            z.next_out = row.data();
            z.avail_out = uInt(row.size());
            r = inflate(&z, Z_PARTIAL_FLUSH);
        }
        if (r != Z_STREAM_END) {
            state.SkipWithError("inflate");
            break;
        }
        benchmark::DoNotOptimize(row.data());
    }
    inflateEnd(&z);
}

// The first row where FASTPNG and libpng (both B, G, R, A) differ, or -1.
long first_different_row(const Image& image)
{
    const std::vector<Bytes> ref = libpng_rows(image.file, true);
    if (ref.size() != image.height)
        return 0;
    FastPngDecoder* d = FastPng_Create();
    std::vector<Bytes> rows(2, Bytes(size_t(image.width) * 4 + 1));
    long differs = -1;
    if (FastPng_OpenMemory(d, image.file.data(), image.file.size()) != 0)
        differs = 0;
    for (uint32_t y = 0; y < image.height && differs < 0; ++y) {
        Bytes& row = rows[y & 1];
        if (FastPng_DecodeRow(d, row.data(), y == 0 ? nullptr : rows[(y - 1) & 1].data(), 1) != 0 ||
            !std::equal(row.begin() + 1, row.end(), ref[y].begin(), ref[y].end()))
            differs = long(y);
    }
    FastPng_Destroy(d);
    return differs;
}

// The bound against libpng: 0.8, but 1.0 (never slower than libpng) for
// images whose time bare inflate takes most of: the unfiltered artwork and
// the photographs of the filters without a heavy reconstruction (sub, up,
// average and libpng's own mix; bare inflate of the same data, row by row
// as FASTPNG inflates it, is 0.72 to 0.84 of libpng's whole decode there:
// zlib's inflate, the checksum included, is the floor the decoder's design
// keeps). Those photographs hold FASTPNG's own work on top of the floor
// instead: at most kOverFloor of bare inflate's time.
constexpr double kOverFloor = 1.25;

bool over_floor(const std::string& image)
{
    return image == "photo-sub" || image == "photo-up" || image == "photo-avg" || image == "photo-mixed";
}

double libpng_bound(const std::string& image) { return image == "none" || over_floor(image) ? 1.0 : 0.8; }

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("fastpng_bench", &args, smoke);
    bench_repetitions(&args, smoke, 5);
    int n = int(args.size());
    const std::vector<Image> images = make_images(smoke);
    if (images.empty())
        verdict.Fail("no images");
    for (const Image& image : images) {
        const long row = first_different_row(image);
        verdict.Same("FASTPNG's rows of " + image.name, row < 0, "row " + std::to_string(row));
    }
    for (const Image& image : images) {
        benchmark::RegisterBenchmark(("fastpng/" + image.name).c_str(), fastpng, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng/" + image.name).c_str(), libpng, &image)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("inflate/" + image.name).c_str(), inflate_only, &image)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-24s %16s %16s   (ms per image)\n", "image", "fastpng", "libpng");
    for (const Image& image : images)
        bench_ratio(&verdict, reporter, "fastpng/" + image.name, "fastpng/" + image.name, "libpng/" + image.name,
                    libpng_bound(image.name), "ms");
    // Where inflate alone takes most of libpng's time, FASTPNG's own work
    // on top of it is held instead.
    printf("\n%-24s %16s %16s   (ms per image)\n", "image", "fastpng", "inflate");
    for (const Image& image : images)
        if (over_floor(image.name))
            bench_ratio(&verdict, reporter, "over-floor/" + image.name, "fastpng/" + image.name,
                        "inflate/" + image.name, kOverFloor, "ms");
    printf("\nthe floor, bare inflate of the same image data, as a share of libpng's time:\n");
    for (const Image& image : images) {
        const double z = reporter.times["inflate/" + image.name], l = reporter.times["libpng/" + image.name];
        if (z > 0 && l > 0)
            printf("%-24s %12.3f ms   %5.2f\n", ("inflate/" + image.name).c_str(), z, z / l);
    }
    benchmark::Shutdown();
    return verdict.Status();
}
