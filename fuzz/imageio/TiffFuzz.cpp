// Arbitrary bytes as a .tif file through every reader of the format, and as
// both films of a film merge (its header and row reads).
#include "ImageFileFuzz.h"
#include "imageio/FilmCatalog.h"

namespace {

// Writes the input to one temporary file and names it as both sources of a merge, so the two films
// always agree in size and resolution. The header read decides whether the merge runs at all; both
// files are removed afterwards either way.
void FuzzFilmMerge(const uint8_t* data, size_t size) {
    const std::filesystem::path path = orv::fuzz::FuzzFile(".film.tif");
    const std::filesystem::path dest = orv::fuzz::FuzzFile(".merged.tif");
    {
        // The block closes the stream, which flushes the bytes to disk before ReadInfo opens the
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orv::fuzz::Guarded([&] {
        CImageFile codec;
        codec.ReadInfo(path, kFileTypeTiff);
        // Only pictures a merge of this size may write.
        if (codec.m_nBits != 1 ||
            static_cast<std::int64_t>(codec.m_nWidth) * codec.m_nHeight > 4000000) {
            // Leaves only the lambda, so the removal below still runs. The limit is inclusive:
            // 2000 x 2000 gives exactly 4000000 and is merged, 2001 x 2000 is not.
            return;
        }
        orv::FilmCatalogSettings s;
        s.source1 = s.source2 = path.string();
        s.destFile = dest.string();
        const orv::FilmSource film{codec.m_nWidth, codec.m_nHeight, codec.m_nDpi};
        orv::MergeFilms(s, orv::ComputeFilmLayout(film, film, s));
    });
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(dest, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".tif", {.more = [](const std::filesystem::path& path) {
                                 orv::fuzz::Guarded([&] {
                                     CImageFile codec;
                                     codec.ReadTiffImage(path);
                                 });
                                 // A fresh codec keeps this read free of state from the one
                                 // before.
                                 orv::fuzz::Guarded([&] {
                                     CImageFile codec;
                                     CTiledImage image;
                                     codec.LoadTiffRows(path, image);
                                 });
                             }});
    FuzzFilmMerge(data, size);
    return 0;
}
