// The codec object as the tiled image keeps it after loading a layer file:
// reads at a position of the open file and the dropping of the work buffers.
// None of it reaches a format or an image, so a tile read on first use runs
// through the file alone.
#include "imageio/ImageFile.h"

#include "platform/Errors.h"

void CImageFile::FreeBuffers() {
    m_buffer.reset();
    m_nBufferCapacity = 0;
    std::vector<BYTE>().swap(m_writeBuffer);
    std::vector<BYTE>().swap(m_lineBuffer);
    m_nWriteFill = 0;
    m_pPalette.reset();
    std::vector<std::uint32_t>().swap(m_stripOffsets);
    std::vector<std::uint32_t>().swap(m_stripByteCounts);
    std::vector<BYTE>().swap(m_wholePicture);
    m_maskRead1.clear();
    m_maskRead2.clear();
    std::vector<BYTE>().swap(m_thumbnail);
    std::vector<BYTE>().swap(m_rowBuffer);
    m_pProgress.reset();
    m_nBufPos = 0;
    m_nBufFill = 0;
}

std::size_t CImageFile::ReadAt(void* out, std::size_t count, std::uint64_t position) const {
    return m_file.ReadAt(out, count, position);
}

void CImageFile::ReadTileBytes(std::uint64_t position, std::span<BYTE> out) const {
    if (m_file.ReadAt(out.data(), out.size(), position) != out.size()) {
        throw CFileException(CFileException::endOfFile, -1, m_strFileName.string());
    }
}

std::uint64_t CImageFile::FileLength() const {
    return m_file.IsOpen() ? m_file.GetLength() : 0;
}
