// Feeds arbitrary templates to the mark field expansion: the first byte picks
// the unit and the mark kind, the rest is the template. The result must keep
// the length rule whatever the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layout/LayoutModel.h"
#include "layout/MarkText.h"
#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static CProfile profile;
    static CNullLayoutHost host;
    static CLayoutModel model(&host, nullptr, &profile);
    PrintBlock block, head;
    block.m_pszFile = std::make_shared<const std::string>("/pictures/a.tif");
    block.m_dWidth = 10;
    block.m_dHeight = 5;
    block.m_pHeadMark = &head;
    MarkFieldSources sources;
    const int unit = data[0] & 0x0F;
    sources.unit = [unit] { return unit; };
    sources.now = [] {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mday = 1;
        return t;
    };
    sources.resolution = [first = data[0]]() -> std::optional<PrinterResolution> {
        if ((first & 0x40) != 0) {
            return std::nullopt;
        }
        return PrinterResolution{};
    };
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string out = ExpandMarkFields(model, block, text, (data[0] & 0x80) ? 2 : 1, sources);
    if (out.size() > kMaxMarkText) {
        std::abort();
    }
    (void)MarkTemplateFields(text);
    return 0;
}
