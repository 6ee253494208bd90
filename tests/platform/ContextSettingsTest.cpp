/*
 * Exercises the settings an orv::Context holds: language, image file options, raster load limit
 * and the two plug-in library overrides. Separate contexts are shown to keep separate values,
 * while the free functions and the global limit read and write the same values as
 * Context::Default(). Because the default context outlives a test, those that change it hold a
 * DefaultSettingsGuard. The last test follows the settings into CImageFile and
 * ComputeLoadReduction.
 */
#include <gtest/gtest.h>

#include <string>

#include "imageio/ImageFile.h"
#include "platform/Context.h"
#include "platform/Strings.h"
#include "printers/ClientDllPrinter.h"
#include "printers/DriverDllPrinter.h"

namespace {

// The context keeps only the addresses of the plug-ins' tables.
const XjmFunctionTable kClientTable{};
const XjpFunctionTable kDriverTable{};

// An id whose text differs in the three languages used here, so the looked-up text tells which
// language was in force.
constexpr int kSystemErrorId = 57347;

// Puts the default context's settings back as a test found them.
class DefaultSettingsGuard {
public:
    // Takes its snapshot on construction, so it must be created before the test changes a setting.
    DefaultSettingsGuard()
        : m_context(orv::Context::Default()),
          m_language(m_context.CurrentLanguage()),
          m_options(m_context.ImageFileDefaults()),
          m_limit(m_context.RasterLoadLimit()),
          m_client(m_context.ClientLibraryOverride()),
          m_driver(m_context.DriverLibraryOverride()) {}
    // Being a destructor, it also runs when a test returns early or throws, so changed settings do
    // not reach the tests that follow.
    ~DefaultSettingsGuard() {
        m_context.SetLanguage(m_language);
        m_context.SetImageFileDefaults(m_options);
        m_context.SetRasterLoadLimit(m_limit);
        m_context.SetClientLibraryOverride(m_client);
        m_context.SetDriverLibraryOverride(m_driver);
    }
    // A copy would write the old settings back a second time, at the end of its own life.
    DefaultSettingsGuard(const DefaultSettingsGuard&) = delete;
    DefaultSettingsGuard& operator=(const DefaultSettingsGuard&) = delete;

private:
    // Must stay the first member: members are initialised in declaration order, and the others
    // read their values through this reference.
    orv::Context& m_context;
    Language m_language;
    // Held by value, so later changes to the context's options leave the saved ones as they were.
    ImageFileOptions m_options;
    int m_limit;
    const XjmFunctionTable* m_client;
    const XjpFunctionTable* m_driver;
};

// What one context is given the other never sees.
TEST(ContextSettingsTest, TwoContextsKeepTheirOwnSettings) {
    orv::Context first;
    orv::Context second;

    first.SetLanguage(Language::SimplifiedChinese);
    ImageFileOptions keep;
    keep.keepRaster = true;
    keep.packBitsTiff = true;
    first.SetImageFileDefaults(keep);
    first.SetRasterLoadLimit(7);
    first.SetClientLibraryOverride(&kClientTable);
    first.SetDriverLibraryOverride(&kDriverTable);
    // The second context gets a different language and limit but no options or overrides, so a
    // value leaking from the first would show below.
    second.SetLanguage(Language::TraditionalChinese);
    second.SetRasterLoadLimit(3);

    EXPECT_EQ(first.CurrentLanguage(), Language::SimplifiedChinese);
    EXPECT_TRUE(first.ImageFileDefaults().keepRaster);
    EXPECT_TRUE(first.ImageFileDefaults().packBitsTiff);
    EXPECT_FALSE(first.ImageFileDefaults().reducedLoad);
    EXPECT_EQ(first.RasterLoadLimit(), 7);
    EXPECT_EQ(first.ClientLibraryOverride(), &kClientTable);
    EXPECT_EQ(first.DriverLibraryOverride(), &kDriverTable);

    EXPECT_EQ(second.CurrentLanguage(), Language::TraditionalChinese);
    EXPECT_FALSE(second.ImageFileDefaults().keepRaster);
    EXPECT_FALSE(second.ImageFileDefaults().packBitsTiff);
    EXPECT_EQ(second.RasterLoadLimit(), 3);
    EXPECT_EQ(second.ClientLibraryOverride(), nullptr);
    EXPECT_EQ(second.DriverLibraryOverride(), nullptr);

    // Each looks its texts up in its own language.
    EXPECT_EQ(first.LoadString(kSystemErrorId), "系统错误");
    EXPECT_EQ(second.LoadString(kSystemErrorId), "系統錯誤");
    // A context that was given no language answers in English.
    EXPECT_EQ(orv::Context().LoadString(kSystemErrorId), "System Error");
}

// The free functions and global names are the default context's settings;
// a context of its own is not touched by them.
TEST(ContextSettingsTest, FreeFunctionsAndGlobalsServeTheDefaultContext) {
    // Declared before the changes below, and it undoes them when the test ends.
    DefaultSettingsGuard restore;
    orv::Context& fallback = orv::Context::Default();
    orv::Context own;

    // Each setting is written through one route and read through the other, then mostly the
    // reverse, which shows that there is one value and not two kept in step by one side.
    SetLanguage(Language::TraditionalChinese);
    EXPECT_EQ(fallback.CurrentLanguage(), Language::TraditionalChinese);
    EXPECT_EQ(LoadString(kSystemErrorId), "系統錯誤");
    fallback.SetLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(CurrentLanguage(), Language::SimplifiedChinese);
    EXPECT_EQ(own.CurrentLanguage(), Language::English);

    ImageFileOptions preview;
    preview.reducedLoad = true;
    orv::SetDefaultImageFileOptions(preview);
    EXPECT_TRUE(fallback.ImageFileDefaults().reducedLoad);
    ImageFileOptions packed;
    packed.packBitsPreview = true;
    // Setting options replaces the whole structure: packed leaves reducedLoad false, so the flag
    // set through preview is gone afterwards.
    fallback.SetImageFileDefaults(packed);
    EXPECT_TRUE(orv::DefaultImageFileOptions().packBitsPreview);
    EXPECT_FALSE(orv::DefaultImageFileOptions().reducedLoad);
    EXPECT_FALSE(own.ImageFileDefaults().packBitsPreview);

    // The global is assigned like a variable, yet the default context sees 12; after the setter,
    // load() gives 5.
    g_rasterLoadLimit = 12;
    EXPECT_EQ(fallback.RasterLoadLimit(), 12);
    fallback.SetRasterLoadLimit(5);
    EXPECT_EQ(g_rasterLoadLimit.load(), 5);
    // A limit of 0 is what a context starts with.
    EXPECT_EQ(own.RasterLoadLimit(), 0);

    SetClientLibraryOverride(&kClientTable);
    SetDriverLibraryOverride(&kDriverTable);
    EXPECT_EQ(fallback.ClientLibraryOverride(), &kClientTable);
    EXPECT_EQ(fallback.DriverLibraryOverride(), &kDriverTable);
    EXPECT_EQ(own.ClientLibraryOverride(), nullptr);
    EXPECT_EQ(own.DriverLibraryOverride(), nullptr);
}

// A codec made for a context starts from that context's options and reduces
// keep-raster loads to that context's limit, whatever the default says.
TEST(ContextSettingsTest, ACodecReadsItsOwnContext) {
    DefaultSettingsGuard restore;
    ImageFileOptions keep;
    keep.keepRaster = true;
    orv::Context own;
    own.SetImageFileDefaults(keep);
    own.SetRasterLoadLimit(1);
    // The default context gets the opposite options and a far higher limit, so a codec that read
    // the wrong context would give a different answer.
    orv::Context::Default().SetImageFileDefaults(ImageFileOptions{});
    g_rasterLoadLimit = 100;

    const CImageFile mine(own);
    const CImageFile plain;
    EXPECT_TRUE(mine.m_options.keepRaster);
    EXPECT_FALSE(plain.m_options.keepRaster);
    EXPECT_EQ(&mine.GetContext(), &own);
    EXPECT_EQ(&plain.GetContext(), &orv::Context::Default());

    // 4096 x 4096 grey samples are 16 units of 2^20: a limit of 1 halves each side twice.
    EXPECT_EQ(ComputeLoadReduction(4096, 4096, 8, keep, own), 4);
    // With no context argument the default's limit of 100 applies; 16 units lie below it, so the
    // image is loaded at full size, a reduction of 1.
    EXPECT_EQ(ComputeLoadReduction(4096, 4096, 8, keep), 1);
}

}  // namespace
