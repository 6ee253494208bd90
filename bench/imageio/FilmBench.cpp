// The film merge of two 1-bit 20,000 x 30,000 TIFFs (OR, centred, PackBits)
// against the codec copying a TIFF of the destination's size row by row, in
// the same run. Prints the ratio merge / copy at the end; the aim is 1.5 or less.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imageio/FilmCatalog.h"
#include "imageio/ImageFile.h"

namespace {

// Must stay a multiple of 8, because MakeFilm's row buffer holds kWidth / 8 bytes with no part
// byte. One film is 75,000,000 bytes before packing.
constexpr int kWidth = 20000;
constexpr int kHeight = 30000;
constexpr int kDpi = 600;

// Set by main before the first call of File().
std::filesystem::path g_dir;
std::map<std::string, std::vector<double>> g_seconds;

std::filesystem::path File(const std::string& name) {
    return g_dir / name;
}

// A film of text-like strokes and dots: runs of ink and paper of varied length.
void MakeFilm(const std::filesystem::path& path, int seed) {
    // The picture's size, depth and compression have to be set before BeginTiffWrite, which is
    // given just the path. 32773 is TIFF's code for PackBits.
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.m_nWidth = kWidth;
    codec.m_nHeight = kHeight;
    codec.m_nBits = 1;
    codec.m_nDpi = kDpi;
    codec.m_nCompression = 32773;
    codec.BeginTiffWrite(path);
    std::vector<BYTE> row(kWidth / 8, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int i = 0; i < kWidth / 8; ++i) {
            // Blocks are 16 bytes (128 pixels) wide and 40 rows high, and the pattern shifts by
            // one block at each step down. The seed moves the steps: with seed 1 the first comes
            // at y = 33, with seed 2 at y = 26, so the two films don't line up.
            const int band = ((y + seed * 7) / 40 + i / 16) % 5;
            // One block in five is solid, one holds bytes that vary with i and y and so pack
            // badly, and three are zero.
            row[static_cast<std::size_t>(i)] = band == 0 ? 0xFF
                                               : band == 1
                                                   ? static_cast<BYTE>((i * 37 + y + seed) & 0xAA)
                                                   : 0;
        }
        codec.WriteTiffRow(row.data());
    }
    codec.EndTiffWrite();
}

void Record(const std::string& name, std::chrono::steady_clock::time_point start) {
    g_seconds[name].push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void BM_FilmMerge(benchmark::State& state) {
    orv::FilmCatalogSettings s;
    s.source1 = File("film1.tif").string();
    s.source2 = File("film2.tif").string();
    s.destFile = File("merged.tif").string();
    const orv::FilmSource film{kWidth, kHeight, kDpi};
    // The layout is worked out once, outside the measured time.
    const orv::FilmLayout layout = orv::ComputeFilmLayout(film, film, s);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        orv::MergeFilms(s, layout);
        Record("merge", start);
    }
}

void BM_CodecCopy(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CImageFile source;
        source.m_bShowProgress = 0;
        // Opening the source fills in the size and resolution that the copy takes over below, so
        // it must come first.
        source.BeginTiffRead(File("film1.tif"), false);
        CImageFile copy;
        copy.m_bShowProgress = 0;
        copy.m_nWidth = source.m_nWidth;
        copy.m_nHeight = source.m_nHeight;
        copy.m_nBits = 1;
        copy.m_nDpi = source.m_nDpi;
        copy.m_nCompression = 32773;
        copy.BeginTiffWrite(File("copy.tif"));
        std::vector<BYTE> row(static_cast<std::size_t>(source.m_nStoredRowBytes) + 8);
        for (int y = 0; y < source.m_nHeight; ++y) {
            source.ReadTiffRow(row.data());
            copy.WriteTiffRow(row.data());
        }
        // Finishing the file belongs to the measured work, hence Record comes after it.
        copy.EndTiffWrite();
        Record("copy", start);
    }
}

// The fixed count gives three recorded times per benchmark for Best to choose from. Real time
// includes waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_FilmMerge)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CodecCopy)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Returns the shortest time, or 0 if none was recorded. 0 also marks "nothing yet" in the loop:
// 3.2, 2.9, 3.0 gives 3.2, then 2.9, then 2.9.
double Best(const std::string& name) {
    double best = 0;
    for (const double s : g_seconds[name]) {
        best = best == 0 ? s : std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "orv-film-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    if (::mkdtemp(dir.data()) == nullptr) {
        return 1;
    }
    g_dir = dir;
    // The merge writes PackBits films, as the program's 1-bit TIFF option asks.
    ImageFileOptions options = orv::DefaultImageFileOptions();
    options.packBitsTiff = true;
    orv::SetDefaultImageFileOptions(options);
    // Both films must exist before the benchmarks run; the merge reads the two, the codec copy
    // reads the first.
    MakeFilm(File("film1.tif"), 1);
    MakeFilm(File("film2.tif"), 2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double merge = Best("merge");
    const double copy = Best("copy");
    if (merge > 0 && copy > 0) {
        std::printf("\nFilm merge / codec copy, 1-bit %d x %d: %.2f  (%.2f s vs %.2f s; aim 1.5)\n",
                    kWidth, kHeight, merge / copy, merge, copy);
    }
    std::error_code ec;
    // With the error code argument, a failed removal doesn't throw after the results are printed.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
