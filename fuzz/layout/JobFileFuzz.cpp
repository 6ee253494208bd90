// Feeds arbitrary bytes to the job and template readers the way the shell
// opens them, then writes the layout back. Images come from a fake loader and
// every file is served from memory, so no path named by the input is opened.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "layout/LayoutModel.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "tests/support/LayoutFakes.h"

namespace {

class SilentSink : public IMessageSink {
public:
    int Show(std::string_view, std::string_view, unsigned) override { return IDCANCEL; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentSink sink;
    SetMessageSink(&sink);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool isTemplate : {false, true}) {
        CProfile profile;
        CNullLayoutHost host;
        orv::test::FakeImageLoader loader;
        loader.readRealFiles = false;
        loader.defaultPicture = {8, 4, 8, 300};
        loader.files["/fuzz/input"] = bytes;
        CLayoutModel model(&host, &loader, &profile);
        try {
            model.Files().OpenJobFile("/fuzz/input", isTemplate);
            (void)model.Files().FormatJob();
        } catch (const ErrorId&) {
        } catch (const CFileException&) {
        } catch (const std::bad_alloc&) {
        }
    }
    SetMessageSink(nullptr);
    return 0;
}
