// The codec's per-format functions: each forwards to the format's reader or
// writer, which works on this codec's members.
#include "imageio/ImageFile.h"
#include "imageio/formats/BmpFormat.h"
#include "imageio/formats/C08Format.h"
#include "imageio/formats/PcxFormat.h"
#include "imageio/formats/PsdFormat.h"
#include "imageio/formats/TiffFormat.h"
#include "imageio/formats/XjfFormat.h"
#include "imageio/formats/XjsFormat.h"
#include "imageio/formats/XjtFormat.h"

// ---- PCX --------------------------------------------------------------------------------------

void CImageFile::ReadPcxInfo(const std::filesystem::path& path) {
    orv::PcxImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadPcx(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    orv::PcxImageReader(*this).Load(path, image, raster);
}

void CImageFile::SavePcx(const std::filesystem::path& path, CTiledImage& image) {
    orv::PcxImageWriter writer(*this);
    orv::SaveByRows(writer, *this, path, image);
}

void CImageFile::ConvertPcxToXjt(const std::filesystem::path& source,
                                 const std::filesystem::path& xjt) {
    orv::PcxImageReader(*this).ConvertToXjt(source, xjt);
}

void CImageFile::BeginPcxRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::PcxImageReader(*this).Open(path);
}

void CImageFile::ReadPcxRow(BYTE* row) {
    orv::PcxImageReader(*this).ReadLine(row);
}

void CImageFile::ReadPcxPlanes(BYTE* row) {
    orv::PcxImageReader(*this).ReadPlanes(row);
}

void CImageFile::ReadPcxTail() {
    orv::PcxImageReader(*this).Finish();
}

void CImageFile::BeginPcxWrite(const std::filesystem::path& path) {
    orv::PcxImageWriter(*this).Begin(path);
}

void CImageFile::WritePcxRow(const BYTE* row) {
    orv::PcxImageWriter(*this).WriteLine(row);
}

void CImageFile::WritePcxPlane(const BYTE* planeStart) {
    orv::PcxImageWriter(*this).WritePlane(planeStart);
}

void CImageFile::EndPcxWrite() {
    orv::PcxImageWriter(*this).End();
}

// ---- BMP --------------------------------------------------------------------------------------

void CImageFile::ReadBmpInfo(const std::filesystem::path& path) {
    orv::BmpImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadBmp(const std::filesystem::path& path, CTiledImage& image,
                         CRasterImage* raster) {
    orv::BmpImageReader(*this).Load(path, image, raster);
}

void CImageFile::SaveBmp(const std::filesystem::path& path, CTiledImage& image) {
    orv::BmpImageWriter writer(*this);
    orv::SaveByRows(writer, *this, path, image);
}

void CImageFile::BeginBmpRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::BmpImageReader(*this).Open(path);
}

void CImageFile::ReadBmpRow(BYTE* row) {
    orv::BmpImageReader(*this).ReadRow(row);
}

void CImageFile::ReadBmpTail() {
    orv::BmpImageReader(*this).Finish();
}

void CImageFile::BeginBmpWrite(const std::filesystem::path& path) {
    orv::BmpImageWriter(*this).Begin(path);
}

void CImageFile::WriteBmpRow(const BYTE* row) {
    orv::BmpImageWriter(*this).WriteRow(row);
}

void CImageFile::EndBmpWrite() {
    orv::BmpImageWriter(*this).End();
}

std::unique_ptr<CRasterImage> CImageFile::LoadBmpRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    return orv::BmpImageReader(*this).ReadRect(path, left, top, right, bottom);
}

// ---- TIFF -------------------------------------------------------------------------------------

void CImageFile::SaveTiff(const std::filesystem::path& path, CTiledImage& image, int compression) {
    orv::TiffImageWriter(*this).Save(path, image, compression);
}

void CImageFile::BeginTiffWrite(const std::filesystem::path& path) {
    orv::TiffImageWriter(*this).Begin(path);
}

void CImageFile::WriteTiffRow(const BYTE* row) {
    orv::TiffImageWriter(*this).WriteRow(row);
}

void CImageFile::EndTiffWrite() {
    orv::TiffImageWriter(*this).End();
}

void CImageFile::ReadTiffInfo(const std::filesystem::path& path) {
    orv::TiffImageReader(*this).ReadInfo(path);
}

void CImageFile::BeginTiffRead(const std::filesystem::path& path, bool /*noBuffer*/) {
    orv::TiffImageReader(*this).Open(path);
}

void CImageFile::ReadTiffRow(BYTE* row) {
    orv::TiffImageReader(*this).ReadRow(row);
}

void CImageFile::ReadTiffPlane(BYTE* planeStart) {
    orv::TiffImageReader(*this).ReadPlane(planeStart);
}

void CImageFile::EndTiffRead() {
    orv::TiffImageReader(*this).Finish();
}

CImageFile::TiffImage CImageFile::ReadTiffImage(const std::filesystem::path& path) {
    return orv::TiffImageReader(*this).ReadImage(path);
}

// ---- XJT --------------------------------------------------------------------------------------

void CImageFile::ReadXjtInfo(const std::filesystem::path& path) {
    orv::XjtImageReader(*this).ReadInfo(path);
}

void CImageFile::OpenXjt(const std::filesystem::path& path) {
    orv::XjtImageReader(*this).Open(path);
}

void CImageFile::CloseXjt() {
    orv::XjtImageReader(*this).Finish();
}

std::unique_ptr<CRasterImage> CImageFile::LoadXjtRect(const std::filesystem::path& path, int left,
                                                      int top, int right, int bottom) {
    return orv::XjtImageReader(*this).ReadRect(path, left, top, right, bottom);
}

void CImageFile::SaveRaster(const std::filesystem::path& path, const CRasterImage& raster) {
    orv::XjtImageWriter(*this).SaveRaster(path, raster);
}

// ---- XJF --------------------------------------------------------------------------------------

void CImageFile::ReadXjfInfo(const std::filesystem::path& path) {
    orv::XjfImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadXjf(const std::filesystem::path& path, CTiledImage& image) {
    orv::XjfImageReader(*this).Load(path, image, nullptr);
}

void CImageFile::SaveXjf(const std::filesystem::path& path, CTiledImage& image, int mode) {
    orv::XjfImageWriter(*this).SaveLayer(path, image, mode);
}

// ---- C08 ----------------------------------------------------------------------------------

void CImageFile::ReadC08Info(const std::filesystem::path& path) {
    orv::C08ImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadC08(const std::filesystem::path& path, CTiledImage& image) {
    orv::C08ImageReader(*this).Load(path, image, nullptr);
}

void CImageFile::SaveC08(const std::filesystem::path& path, CTiledImage& image) {
    orv::C08ImageWriter(*this).Save(path, image, m_options);
}

void CImageFile::BeginC08Read(const std::filesystem::path& path) {
    orv::C08ImageReader(*this).Open(path);
}

void CImageFile::ReadC08Row(BYTE* row) {
    orv::C08ImageReader(*this).ReadRow(row);
}

void CImageFile::EndC08Read() {
    orv::C08ImageReader(*this).Finish();
}

void CImageFile::BeginC08Write(const std::filesystem::path& path) {
    orv::C08ImageWriter(*this).Begin(path);
}

void CImageFile::WriteC08Row(const BYTE* row) {
    orv::C08ImageWriter(*this).WriteRow(row);
}

void CImageFile::EndC08Write() {
    orv::C08ImageWriter(*this).End();
}

// ---- XJS ----------------------------------------------------------------------------------

void CImageFile::ReadXjsInfo(const std::filesystem::path& path) {
    orv::XjsImageReader(*this).ReadInfo(path);
}

void CImageFile::LoadXjs(const std::filesystem::path& path, CTiledImage& image) {
    orv::XjsImageReader(*this).Load(path, image, nullptr);
}

void CImageFile::SaveXjs(const std::filesystem::path& path, CTiledImage& image, int compression) {
    m_bGrayRamp = GrayRampFlag(image);
    orv::XjsImageWriter(*this).Save(path, image, compression);
}

void CImageFile::BeginXjsRead(const std::filesystem::path& path, bool noBuffer) {
    orv::XjsImageReader(*this).Begin(path, noBuffer);
}

void CImageFile::ReadXjsRowRaw(BYTE* row) {
    orv::XjsImageReader(*this).ReadRowRaw(row);
}

void CImageFile::ReadXjsRow(BYTE* row) {
    orv::XjsImageReader(*this).ReadRow(row);
}

void CImageFile::ReadXjsPlaneRow(BYTE* row) {
    orv::XjsImageReader(*this).ReadPlaneRow(row);
}

void CImageFile::ReadXjsRowInks(BYTE* row) {
    orv::XjsImageReader(*this).ReadRowInks(row);
}

void CImageFile::EndXjsRead() {
    orv::XjsImageReader(*this).Finish();
}

void CImageFile::BeginXjsWrite(const std::filesystem::path& path) {
    orv::XjsImageWriter(*this).Begin(path);
}

void CImageFile::WriteXjsRow(const BYTE* row) {
    orv::XjsImageWriter(*this).WriteRow(row);
}

void CImageFile::WriteXjsPlaneRow(const BYTE* row) {
    orv::XjsImageWriter(*this).WritePlaneRow(row);
}

void CImageFile::EndXjsWrite() {
    orv::XjsImageWriter(*this).End();
}

void CImageFile::ConvertXjsToXjt(const std::filesystem::path& xjs,
                                 const std::filesystem::path& xjt) {
    orv::XjsImageReader(*this).ConvertToXjt(xjs, xjt);
}

// ---- PSD ----------------------------------------------------------------------------------

void CImageFile::LoadPsd(const std::filesystem::path& path, CTiledImage& image) {
    orv::PsdImageReader(*this).Load(path, image, nullptr);
}
