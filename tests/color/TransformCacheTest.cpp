/*
 * Checks how the transform cache tells requests apart, what it lets go and how a build started
 * ahead joins a later Get. Profiles go in as shared byte buffers, and comparing the returned
 * pointers shows whether two requests met in one entry. Weak pointers watch entries that nobody
 * but the cache still holds.
 */
#include "color/TransformCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ColorTestSupport.h"
#include "color/ColorManager.h"

namespace {

orv::ProfileBytes Shared(const std::vector<std::uint8_t>& bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes);
}

TEST(TransformCacheTest, TheSameProfileSetGetsTheSameTransformAndAnyChangeAnother) {
    orv::TransformCache cache;
    const auto srgb = Shared(orv::test::SrgbBytes());
    const auto wide = Shared(orv::test::WideRgbBytes());
    const auto transform = cache.Get(srgb, kFormatRgb8, wide, kFormatRgb8, 0);
    ASSERT_NE(transform->Get(), nullptr);
    // Equal bytes read anew are the same profile.
    const auto again = cache.Get(Shared(*srgb), kFormatRgb8, Shared(*wide), kFormatRgb8, 0);
    EXPECT_EQ(again, transform);
    EXPECT_EQ(again->Get(), transform->Get());

    // Swapping the two profiles, changing the intent or passing an explicit last argument each has
    // to lead to a different entry.
    EXPECT_NE(cache.Get(wide, kFormatRgb8, srgb, kFormatRgb8, 0), transform);
    EXPECT_NE(cache.Get(srgb, kFormatRgb8, wide, kFormatRgb8, 1), transform);
    EXPECT_NE(cache.Get(srgb, kFormatRgb8, wide, kFormatRgb8, 0, 0), transform);
    auto changed = std::make_shared<std::vector<std::uint8_t>>(*wide);
    // One flipped bit in the last byte leaves the size equal, so a comparison by length alone
    // would miss it.
    changed->back() ^= 1;
    EXPECT_NE(cache.Get(srgb, kFormatRgb8, changed, kFormatRgb8, 0), transform);

    // A profile that does not open gives no transform, and no crash.
    EXPECT_EQ(cache.Get(Shared({1, 2, 3}), kFormatRgb8, wide, kFormatRgb8, 0)->Get(), nullptr);
    EXPECT_EQ(cache.Get(nullptr, kFormatRgb8, wide, kFormatRgb8, 0)->Get(), nullptr);
}

TEST(TransformCacheTest, KeepsWhatIsHeldAndOnlyTheNewestOfTheRest) {
    orv::TransformCache cache;
    const auto srgb = Shared(orv::test::SrgbBytes());
    const auto held = cache.Get(srgb, kFormatRgb8, srgb, kFormatRgb8, 0);
    // A weak pointer, so that the test itself does not keep this entry in use.
    const std::weak_ptr<orv::CachedTransform> oldest =
        cache.Get(srgb, kFormatRgb8, srgb, kFormatRgb8, 1);
    // Never built: the intents only tell the sets apart.
    for (int intent = 2; intent < 2 + static_cast<int>(orv::TransformCache::kKeptUnused);
         ++intent) {
        cache.Get(srgb, kFormatRgb8, srgb, kFormatRgb8, intent);
    }
    // The loop added kKeptUnused newer unused entries, which pushes out intent 1, while intent 0
    // survives because `held` still owns it.
    EXPECT_TRUE(oldest.expired());
    EXPECT_EQ(cache.Get(srgb, kFormatRgb8, srgb, kFormatRgb8, 0), held);
    const std::weak_ptr<orv::CachedTransform> newest =
        cache.Get(srgb, kFormatRgb8, srgb, kFormatRgb8, 2 + 3);
    EXPECT_FALSE(newest.expired());
}

TEST(TransformCacheTest, ABuildStartedAheadIsTheOneRowsGet) {
    orv::TransformCache cache;
    const auto srgb = Shared(orv::test::SrgbBytes());
    const auto wide = Shared(orv::test::WideRgbBytes());
    const auto ahead = cache.Get(srgb, kFormatRgb8, wide, kFormatRgb8, 0);
    ahead->BuildAhead();
    // A second call while the first build may be running must not lead to a second handle.
    ahead->BuildAhead();
    void* const handle = ahead->Get();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ahead->Get(), handle);
    // Ended while a build may still run ahead: it is waited for.
    cache.Get(wide, kFormatRgb8, srgb, kFormatRgb8, 0)->BuildAhead();
}

}  // namespace
