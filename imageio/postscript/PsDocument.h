#pragma once
// The document record of a PostScript import: the path, the unpacked
// temporary copy of a gzip or bzip2 document, the file's length and time at
// the scan, and its DSC parser state. OpenPsDocument opens and scans it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "imageio/postscript/DscParser.h"
#include "platform/Messages.h"

namespace orv::ps {

// Shows one of the import's messages and returns its answer. Empty: the
// program's message boxes; a rendering for printing collects them instead,
// to stop its job with the reason.
using PsMessageFunction = std::function<int(std::string_view text, unsigned type)>;
int ShowPsMessage(const PsMessageFunction& say, std::string_view text, unsigned type = MB_OK);

// A read-only file with the few operations the import needs.
class PsFile {
public:
    PsFile() = default;
    ~PsFile() { Close(); }
    PsFile(const PsFile&) = delete;
    PsFile& operator=(const PsFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // Bytes read; 0 at the end or on an error.
    std::size_t Read(void* out, std::size_t count);
    bool Seek(std::uint64_t position);
    std::uint64_t Length() const;
    std::int64_t Time() const;  // last-write time, nanoseconds

private:
    std::FILE* m_file = nullptr;
};

struct PsDocument {
    std::string name;
    std::string tempName;  // the unpacked copy, empty when none
    PsFile file;
    std::int64_t time = 0;
    std::uint64_t length = 0;
    std::unique_ptr<CDscParser> parser;
    bool locked = false;
    int currentPage = 1;
    bool gzip = false;
    bool bzip2 = false;
    bool pdf = false;

    PsDocument() = default;
    ~PsDocument();
    PsDocument(const PsDocument&) = delete;
    PsDocument& operator=(const PsDocument&) = delete;

    // The file that is actually read: the unpacked copy when there is one.
    const std::string& FileName() const;
    int PageCount() const { return parser ? parser->PageCount() : 0; }
};

struct PsDocumentSettings {
    // Unpacking stops beyond this many bytes.
    std::uint64_t maxUnpackedBytes = 4ULL << 30;
    // Folder of the temporary copies; empty: the system's temporary folder.
    std::filesystem::path tempFolder;
    // Installed on the parser of every scan (tests record the messages).
    DscMessageFunction dscMessages;
    // The main window's status line ("Uncompressing ... to temporary file ...").
    std::function<void(const std::string&)> status;
    // Where the messages of the opening and the rendering go.
    PsMessageFunction say;
};

// Opens and scans a document; null on failure (its message has been shown).
std::unique_ptr<PsDocument> OpenPsDocument(const std::string& path,
                                           const PsDocumentSettings& settings);
// 1 opened, 0 failed.
int DscScan(PsDocument& document, const PsDocumentSettings& settings);
// Closes the file, deletes the temporary copy and frees the parser.
void ClosePsDocument(PsDocument& document);

// Unpacks into a new private temporary file; its path, or empty on failure.
std::string UncompressGzipToTemp(const std::string& path, const PsDocumentSettings& settings);
std::string UncompressBzip2ToTemp(const std::string& path, const PsDocumentSettings& settings);

}  // namespace orv::ps
