// Feeds card records built from arbitrary bytes to the colour plates, then
// runs the operations that walk the loaded records and groups.
#include <cstdint>
#include <cstring>

#include "core/ops/ColorPlates.h"
#include "platform/Errors.h"

namespace {

// Hands out the input byte by byte and starts again at the front when it runs out, so a short
// input still fills every field. An empty input yields zeros, which also avoids a modulo by zero.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Next() { return m_size == 0 ? 0 : m_data[m_pos++ % m_size]; }
    int16_t Next16() { return static_cast<int16_t>(Next() | (Next() << 8)); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    static ColorCardInfo info;
    // The record is static and keeps its contents between runs; without this reset a result would
    // depend on earlier inputs and could not be reproduced from one.
    info = ColorCardInfo{};
    info.status = static_cast<int8_t>(in.Next());
    info.colorCount = in.Next();
    info.groupCount = in.Next16();
    const int blocks = 1 + in.Next() % 128;
    for (int i = 0; i < blocks; ++i) {
        // The index comes from the input, so a later pass may overwrite a block already filled.
        CardBlockRecord& b = info.blocks[in.Next()];
        // About 200 in 256 members are small, 0 to 255; the rest take any 16-bit value, negatives
        // included.
        for (auto& m : b.members)
            m = in.Next() < 200 ? static_cast<int16_t>(in.Next()) : in.Next16();
        b.opacity = in.Next() * 0.45;  // mostly a percent, sometimes beyond
        b.memberCount = in.Next();
        b.visible = in.Next() & 1;
        b.paletteIndex = in.Next16();
        // The byte is sign-extended, so 0xFF becomes -1 and positions run from -128 to 127.
        b.listPosition = static_cast<int16_t>(static_cast<int8_t>(in.Next()));
        PlateColorEntry& e = info.colorTable[in.Next()];
        e.channels = in.Next() % 24;
        e.amounts[in.Next() % 20] = in.Next();
    }
    UpdateMaxPlateCount(&info);
    CColorPlates plates;
    plates.Create(8, 3, 8, 4);
    for (int y = 0; y < 3; ++y) {
        BYTE row[8];
        for (BYTE& p : row)
            p = in.Next();
        plates.PutRow(row, y);
    }
    try {
        plates.LoadFromCardInfo(&info);
    } catch (const ErrorId& e) {
        // Bad data is the one ErrorId a load may raise. After such a refusal the plates are not
        // used further.
        if (e.id() != kErrFileBadData)
            __builtin_trap();
        return 0;
    }
    for (int k = 0; k < 6; ++k) {
        // Signed, so the operations also meet negative indexes, down to -128.
        const int a = static_cast<int8_t>(in.Next());
        const int b = in.Next();
        switch (in.Next() % 8) {
            case 0:
                plates.Select(a);
                break;
            case 1:
                plates.MoveOrder(a, b % 70);
                break;
            case 2:
                plates.SoloOrRestore(a, b & 1);
                break;
            case 3:
                // The last argument stays within 64 to 254.
                plates.SetGroupMembers(a, b, 64 + b % 191);
                break;
            case 4:
                (void)plates.FindGroup(a, b);
                break;
            case 5:
                plates.RecolorGroups(a, (b & 1) != 0);
                break;
            case 6:
                (void)plates.GetColor(a);
                break;
            default:
                plates.SetVisible(a, b % 3);
                break;
        }
    }
    plates.Compact();
    return 0;
}
