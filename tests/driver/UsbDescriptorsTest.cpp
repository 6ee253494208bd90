/*
 * Checks the parser that turns raw USB configuration bytes into the first interface and its
 * endpoints. The tests start from a valid configuration made by the simulated bus and then append,
 * insert, overwrite or cut bytes. Tests that change the length also correct byte 2, the low byte
 * of the total length, so that only the intended difference is under test. The damaged cases leave
 * it inconsistent on purpose.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "driver/UsbDescriptors.h"
#include "support/SimUsbBus.h"

namespace orv::driver {
namespace {

using orv::test::SimUsbBus;

TEST(UsbDescriptors, FirstInterfaceListsItsPipesInOrder) {
    // Four pipes give 9 + 9 + 4 * 7 = 46 bytes; the 16 added below make 62, which still fits the
    // single length byte written.
    auto config = SimUsbBus::MakeConfig(4);
    // A second interface after the first must not add pipes.
    const std::vector<std::uint8_t> second = {9, 4, 1, 0, 1, 7, 1, 2, 0, 7, 5, 0x86, 2, 0, 2, 0};
    config.insert(config.end(), second.begin(), second.end());
    config[2] = static_cast<std::uint8_t>(config.size());

    const auto iface = ParseFirstInterface(config);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->configurationValue, 1);
    EXPECT_EQ(iface->interfaceClass, 0xFF);
    ASSERT_EQ(iface->endpoints.size(), 4u);
    EXPECT_EQ(iface->endpoints[0].address, SimUsbBus::kCommandPipe);
    EXPECT_EQ(iface->endpoints[1].address, SimUsbBus::kStatusPipe);
    EXPECT_EQ(iface->endpoints[2].address, SimUsbBus::kDataPipe);
    EXPECT_EQ(iface->endpoints[2].maxPacketSize, 512);
}

TEST(UsbDescriptors, SkipsForeignDescriptorsBetweenInterfaceAndEndpoints) {
    auto config = SimUsbBus::MakeConfig(3);
    const std::vector<std::uint8_t> classSpecific = {5, 0x24, 1, 2, 3};
    // Offset 18 is the end of the 9-byte configuration and 9-byte interface descriptors, so the
    // foreign descriptor sits right before the first endpoint.
    config.insert(config.begin() + 18, classSpecific.begin(), classSpecific.end());
    config[2] = static_cast<std::uint8_t>(config.size());
    const auto iface = ParseFirstInterface(config);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->endpoints.size(), 3u);
}

// One way to spoil a valid configuration: a byte is overwritten first, then the data is cut. Cases
// that only cut write 9 at offset 0, the length a configuration header has anyway.
struct Damage {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    std::size_t keep;  // bytes kept, 0 = all
};

class UsbDescriptorsDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(UsbDescriptorsDamaged, AreRefusedWithoutReadingPastTheData) {
    auto config = SimUsbBus::MakeConfig(3);
    const Damage& d = GetParam();
    if (d.offset < config.size()) {
        config[d.offset] = d.value;
    }
    if (d.keep) {
        // Shrinking a vector keeps its capacity, so the bytes cut off would still lie in valid
        // memory; hence the copy below.
        config.resize(d.keep);
    }
    // Exactly sized, so a read past the end is seen by the address sanitizer.
    std::vector<std::uint8_t> exact(config.begin(), config.end());
    exact.shrink_to_fit();
    EXPECT_FALSE(ParseFirstInterface(exact)) << d.name;
}

// Offsets count into 39 bytes: configuration at 0, interface at 9, endpoints at 18, 25 and 32.
// Keeping 36 leaves 4 bytes of the last endpoint; 60 at offset 9 would end the interface at 69. A
// zero length at 9 matters because a walk that steps by it would never advance.
INSTANTIATE_TEST_SUITE_P(Cases, UsbDescriptorsDamaged,
                         ::testing::Values(Damage{"header too short", 0, 9, 8},
                                           Damage{"wrong type", 1, 4, 0},
                                           Damage{"total below header", 2, 5, 0},
                                           Damage{"zero-length descriptor", 9, 0, 0},
                                           Damage{"interface past the end", 9, 60, 0},
                                           Damage{"short interface", 9, 8, 0},
                                           Damage{"short endpoint", 18, 6, 0},
                                           Damage{"more endpoints announced", 13, 4, 0},
                                           Damage{"cut inside the last endpoint", 0, 9, 36},
                                           Damage{"no interface at all", 10, 0x21, 0}),
                         [](const ::testing::TestParamInfo<Damage>& param) {
                             // Test names may hold only letters, digits and underscores, so "wrong
                             // type" becomes "wrong_type".
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// 9 + 9 + 3 * 7 = 39. Eight bytes are one short of a header, so no length is given although the
// length field itself is present.
TEST(UsbDescriptors, TotalLengthComesFromAValidHeaderOnly) {
    const auto config = SimUsbBus::MakeConfig(3);
    EXPECT_EQ(ConfigurationTotalLength(config), 39);
    EXPECT_FALSE(ConfigurationTotalLength(std::span(config).first(8)));
}

}  // namespace
}  // namespace orv::driver
