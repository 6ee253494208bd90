// Feeds arbitrary bytes to the ink definition reader and checks that the
// tables it builds stay within their bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "halftone/InkDefine.h"
#include "platform/Messages.h"

namespace {

// Answers every message with OK, so loading bad data never stops at a dialog.
class QuietSink : public IMessageSink {
public:
    int Show(std::string_view, std::string_view, unsigned) override { return IDOK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSink sink;
    SetMessageSink(&sink);
    // The stream reads straight from this writable copy, so the copy has to outlive it.
    std::vector<char> bytes(data, data + size);
    FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r");
    if (f == nullptr) {
        return 0;
    }
    CInkDefine ink;
    ink.Load(f);
    std::fclose(f);
    // The listed rows are part of the total, so their count may not exceed it, and the total may
    // not exceed the table.
    if (ink.GetCount() < 0 || ink.GetCount() > CInkDefine::kMaxRows || ink.GetListedCount() < 0 ||
        ink.GetListedCount() > ink.GetCount()) {
        __builtin_trap();
    }
    for (int i = 0; i < ink.GetCount(); ++i) {
        const InkDefineRow& row = ink.GetRows()[i];
        // The terminator is looked for within the array first; only then can strlen run without
        // passing its end.
        if (std::memchr(row.name, '\0', sizeof row.name) == nullptr ||
            std::strlen(row.name) > CInkDefine::kMaxNameBytes) {
            __builtin_trap();
        }
        // The lookups' results are ignored; they run so that a bad memory access on loaded names
        // or ids shows up.
        ink.GetInkId(row.name);
        ink.GetInkName(row.inkId);
    }
    return 0;
}
