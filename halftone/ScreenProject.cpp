/*
 * Keeps the ordered entry list and turns it into the project file's byte layout and back. Save
 * builds each entry's bytes with WriteEntry and passes them to the file; LoadBytes walks one
 * Reader over the contents and appends an entry once it has been read completely. Writing and
 * reading share no description of the layout, so a field added, moved or resized on one side must
 * change on the other too. Loading appends to the list as it stands, so call Clear first to
 * replace it.
 */
#include "halftone/ScreenProject.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <type_traits>

#include "halftone/HalftoneStrings.h"
#include "halftone/Screening.h"
#include "platform/File.h"
#include "platform/Progress.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace {

constexpr char kSignature[4] = {'M', 'S', 'T', 'A'};
// Little-endian reads over the file's bytes; every read reports a short file.
class Reader {
public:
    explicit Reader(std::span<const BYTE> bytes) : m_bytes(bytes) {}
    bool Bytes(void* out, std::size_t n) {
        // Comparing n with the bytes left cannot overflow as m_pos + n could, and it keeps m_pos
        // within the size, so Remaining never wraps. A refused read does not move the position.
        if (n > Remaining()) {
            return false;
        }
        // An empty span may have a null data pointer, which memcpy must not receive even for zero
        // bytes.
        if (n != 0) {
            std::memcpy(out, m_bytes.data() + m_pos, n);
        }
        m_pos += n;
        return true;
    }
    template <class T>
    bool Value(T& out) {
        static_assert(std::is_trivially_copyable_v<T>);
        return Bytes(&out, sizeof out);
    }
    std::size_t Remaining() const { return m_bytes.size() - m_pos; }

private:
    std::span<const BYTE> m_bytes;
    std::size_t m_pos = 0;
};

class Writer {
public:
    template <class T>
    void Value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&v, sizeof v);
    }
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    std::vector<BYTE>& Data() { return m_out; }

private:
    std::vector<BYTE> m_out;
};

// Reader and Writer copy numbers as they lie in memory, without swapping bytes, so a big-endian
// build would produce a different format.
static_assert(std::endian::native == std::endian::little, "the file is little-endian");

// Reads the fields both versions share. With a 5-byte name they take 4 + 5 + 25 + 4 + 8 = 46
// bytes. After a failure e is partly filled and must be dropped.
bool ReadCommon(Reader& in, ScreenProjectEntry& e) {
    std::uint32_t length = 0;
    // Checked before the resize, so a damaged length cannot ask for more than 1 MiB.
    if (!in.Value(length) || length > CScreenProject::kMaxNameBytes) {
        return false;
    }
    e.name.resize(length);
    return in.Bytes(e.name.data(), length) && in.Bytes(e.tag.data(), e.tag.size()) &&
           in.Value(e.number) && in.Bytes(e.value.data(), e.value.size());
}

bool ReadEntryV1(Reader& in, ScreenProjectEntry& e) {
    if (!ReadCommon(in, e)) {
        return false;
    }
    e.SetDefaultCurve();
    e.screening.reset();
    return true;
}

bool ReadEntryV2(Reader& in, ScreenProjectEntry& e) {
    // The count says how many of the 16 pairs are in use, hence its range of 0 to 16. The file
    // holds all 16 pairs regardless: 16 * 2 * 4 = 128 bytes.
    if (!ReadCommon(in, e) || !in.Value(e.curvePointCount) || e.curvePointCount < 0 ||
        e.curvePointCount > 16 || !in.Bytes(e.curvePoints.data(), sizeof e.curvePoints) ||
        !in.Bytes(e.curveTable.data(), e.curveTable.size())) {
        return false;
    }
    std::int32_t present = 0;
    if (!in.Value(present) || (present != 0 && present != 1)) {
        return false;
    }
    e.screening.reset();
    if (present == 0) {
        return true;
    }
    // The parameters fill a new object that is attached to the entry at the very end, so a short
    // file leaves no half-read screening. The matrix is not stored and must be built again.
    auto s = std::make_shared<CScreening>();
    std::uint32_t patternLength = 0;
    if (!in.Value(s->autoReverse) || !in.Value(s->angle) || !in.Value(s->lpi) ||
        !in.Value(s->dpiIn) || !in.Value(s->dpiOut) || !in.Value(s->sandSizeMax) ||
        !in.Value(s->sandSizeMin) || !in.Value(s->screenNo) || !in.Value(s->ratioX) ||
        !in.Value(s->ratioY) || !in.Value(s->DotShape) || !in.Value(s->rowCorrection) ||
        !in.Value(s->colCorrection) || !in.Value(patternLength) ||
        patternLength > CScreenProject::kMaxPatternChars) {
        return false;
    }
    s->patternFile.resize(patternLength);
    if (!in.Bytes(s->patternFile.data(), patternLength)) {
        return false;
    }
    e.screening = std::move(s);
    return true;
}

// Mirrors ReadEntryV2 field by field. Without a screening object the entry ends after the zero
// flag.
void WriteEntry(Writer& out, const ScreenProjectEntry& e) {
    out.Value(static_cast<std::uint32_t>(e.name.size()));
    out.Bytes(e.name.data(), e.name.size());
    out.Bytes(e.tag.data(), e.tag.size());
    out.Value(e.number);
    out.Bytes(e.value.data(), e.value.size());
    out.Value(e.curvePointCount);
    out.Bytes(e.curvePoints.data(), sizeof e.curvePoints);
    out.Bytes(e.curveTable.data(), e.curveTable.size());
    const std::int32_t present = e.screening ? 1 : 0;
    out.Value(present);
    if (const CScreening* s = e.screening.get()) {
        out.Value(s->autoReverse);
        out.Value(s->angle);
        out.Value(s->lpi);
        out.Value(s->dpiIn);
        out.Value(s->dpiOut);
        out.Value(s->sandSizeMax);
        out.Value(s->sandSizeMin);
        out.Value(s->screenNo);
        out.Value(s->ratioX);
        out.Value(s->ratioY);
        out.Value(s->DotShape);
        out.Value(s->rowCorrection);
        out.Value(s->colCorrection);
        // The file keeps at most 259 characters of the pattern name.
        const std::size_t n =
            std::min<std::size_t>(s->patternFile.size(), CScreenProject::kMaxPatternChars);
        // The clipped length is written, so it matches the bytes that follow and stays within what
        // ReadEntryV2 accepts: a 300-character name is stored as 259.
        out.Value(static_cast<std::uint32_t>(n));
        out.Bytes(s->patternFile.data(), n);
    }
}

}  // namespace

ScreenProjectEntry::ScreenProjectEntry() {
    SetDefaultCurve();
}

// Since y is 100 - output, (0, 100) maps input 0 to output 0 and (100, 0) maps 100 to 100. The
// table holds the same straight line for byte levels.
void ScreenProjectEntry::SetDefaultCurve() {
    curvePointCount = 3;
    curvePoints = {};
    curvePoints[0] = {0, 100};
    curvePoints[1] = {50, 50};
    curvePoints[2] = {100, 0};
    for (int i = 0; i < 256; ++i) {
        curveTable[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
    }
}

CScreenProject::CScreenProject() {
    for (std::size_t i = 0; i < slotTable.size(); ++i) {
        slotTable[i] = static_cast<BYTE>(i);
    }
    m_wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void CScreenProject::Clear() {
    m_entries.clear();
}

int CScreenProject::Append(ScreenProjectEntry entry) {
    m_entries.push_back(std::move(entry));
    return GetCount() - 1;
}

int CScreenProject::RemoveAt(int n) {
    if (n < 0 || n >= GetCount()) {
        return n;
    }
    m_entries.erase(m_entries.begin() + n);
    return GetCount();
}

// The pointer leads into the vector, so adding, removing or moving entries can leave it dangling.
ScreenProjectEntry* CScreenProject::GetAt(int n) {
    return n < 0 || n >= GetCount() ? nullptr : &m_entries[static_cast<std::size_t>(n)];
}

const ScreenProjectEntry* CScreenProject::GetAt(int n) const {
    return n < 0 || n >= GetCount() ? nullptr : &m_entries[static_cast<std::size_t>(n)];
}

void CScreenProject::Move(int from, int to) {
    if (from < 0 || to < 0 || from >= GetCount() || to >= GetCount() || from == to) {
        return;
    }
    // The target is the index in the finished list, so it needs no adjustment after the erase.
    // With A B C D, Move(0, 2) first leaves B C D, then gives B C A D.
    ScreenProjectEntry e = std::move(m_entries[static_cast<std::size_t>(from)]);
    m_entries.erase(m_entries.begin() + from);
    m_entries.insert(m_entries.begin() + to, std::move(e));
}

CScreenProject& CScreenProject::Assign(const CScreenProject& other) {
    // Without this test Clear would empty the source before it is copied.
    if (&other == this) {
        return *this;
    }
    Clear();
    for (const ScreenProjectEntry& e : other.m_entries) {
        Append(e);
    }
    return *this;
}

int CScreenProject::Save(const std::filesystem::path& path) const {
    try {
        CProgressWnd progress(100, LoadString(kIdsSavingProject));
        // Each step pauses 50 ms, so three entries make 5 + 3 = 8 steps and 400 ms. Calling an
        // empty m_wait would throw and fail the save, hence the test.
        const auto step = [&](int position) {
            progress.StepIt(position);
            if (m_wait) {
                m_wait(50);
            }
        };
        orv::SafeFileWriter file(path);
        // The part before the first entry takes 4 + 4 + 4 + 21 + 4 = 37 bytes, in the order
        // LoadBytes reads it.
        Writer head;
        head.Bytes(kSignature, 4);
        head.Value(kVersion2);
        file.Write(head.Data().data(), head.Data().size());
        step(5);
        file.Write(&headerValue, sizeof headerValue);
        step(10);
        file.Write(slotTable.data(), slotTable.size());
        step(15);
        const std::int32_t count = GetCount();
        file.Write(&count, sizeof count);
        step(20);
        int position = 20;
        for (const ScreenProjectEntry& e : m_entries) {
            Writer w;
            WriteEntry(w, e);
            file.Write(w.Data().data(), w.Data().size());
            position += 5;
            step(position);
        }
        file.Commit();
        step(100);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int CScreenProject::Load(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = orv::ReadWholeFile(path);
    } catch (const std::exception&) {
        return 0;
    }
    return LoadBytes(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
}

int CScreenProject::LoadBytes(std::span<const BYTE> bytes) {
    Reader in(bytes);
    char signature[4];
    std::uint32_t word = 0;
    if (!in.Bytes(signature, 4) || !in.Value(word) || std::memcmp(signature, kSignature, 4) != 0) {
        return 0;
    }
    // The version is the upper half of the word: 0x20000 >> 16 is 2. The lower 16 bits are
    // ignored.
    const std::uint32_t version = word >> 16;
    if (version != 1 && version != 2) {
        return 1;
    }
    std::int32_t count = 0;
    if (!in.Value(headerValue) || !in.Bytes(slotTable.data(), slotTable.size()) ||
        !in.Value(count)) {
        return 0;
    }
    if (count < 0) {
        return 0;
    }
    // A count beyond the data is not refused up front: the complete entries
    // stay, and the first short entry ends the load. Nothing is allocated
    // from the count itself.
    for (std::int32_t i = 0; i < count; ++i) {
        ScreenProjectEntry e;
        const bool ok = version == 1 ? ReadEntryV1(in, e) : ReadEntryV2(in, e);
        if (!ok) {
            return 0;
        }
        Append(std::move(e));
    }
    return 1;
}
