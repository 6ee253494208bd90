#pragma once
// The constant tables of the error diffusion: the two published families of
// variable diffusion coefficients, the threshold-modulation strengths and the
// masks that choose when the three-size variant pushes its error along the row.
// Every per-value table has one entry per input value 0..2550.

#include <array>
#include <cstdint>

namespace orv::halftone {

constexpr int kMaxValue = 2550;
constexpr int kValueCount = kMaxValue + 1;
constexpr int kWeightOne = 65535;

// Coefficients (forward, down-back, down) of one intensity level; only their
// ratios matter.
struct Coefficients {
    int forward;
    int downBack;
    int down;
};

// Ostromoukhov, "A Simple and Efficient Error-Diffusion Algorithm", SIGGRAPH
// 2001, levels 0..127 of the symmetric table as printed in the paper.
inline constexpr std::array<Coefficients, 128> kOstromoukhovLevels = {{
    {13, 0, 5},      {13, 0, 5},         {21, 0, 10},       {7, 0, 4},
    {8, 0, 5},       {47, 3, 28},        {23, 3, 13},       {15, 3, 8},
    {22, 6, 11},     {43, 15, 20},       {7, 3, 3},         {501, 224, 211},
    {249, 116, 103}, {165, 80, 67},      {123, 62, 49},     {489, 256, 191},
    {81, 44, 31},    {483, 272, 181},    {60, 35, 22},      {53, 32, 19},
    {237, 148, 83},  {471, 304, 161},    {3, 2, 1},         {481, 314, 185},
    {354, 226, 155}, {1389, 866, 685},   {227, 138, 125},   {267, 158, 163},
    {327, 188, 220}, {61, 34, 45},       {627, 338, 505},   {1227, 638, 1075},
    {20, 10, 19},    {1937, 1000, 1767}, {977, 520, 855},   {657, 360, 551},
    {71, 40, 57},    {2005, 1160, 1539}, {337, 200, 247},   {2039, 1240, 1425},
    {257, 160, 171}, {691, 440, 437},    {1045, 680, 627},  {301, 200, 171},
    {177, 120, 95},  {2141, 1480, 1083}, {1079, 760, 513},  {725, 520, 323},
    {137, 100, 57},  {2209, 1640, 855},  {53, 40, 19},      {2243, 1720, 741},
    {565, 440, 171}, {759, 600, 209},    {1147, 920, 285},  {2311, 1880, 513},
    {97, 80, 19},    {335, 280, 57},     {1181, 1000, 171}, {793, 680, 95},
    {599, 520, 57},  {2413, 2120, 171},  {405, 360, 19},    {2447, 2200, 57},
    {11, 10, 0},     {158, 151, 3},      {178, 179, 7},     {1030, 1091, 63},
    {248, 277, 21},  {318, 375, 35},     {458, 571, 63},    {878, 1159, 147},
    {5, 7, 1},       {172, 181, 37},     {97, 76, 22},      {72, 41, 17},
    {119, 47, 29},   {4, 1, 1},          {4, 1, 1},         {4, 1, 1},
    {4, 1, 1},       {4, 1, 1},          {4, 1, 1},         {4, 1, 1},
    {4, 1, 1},       {4, 1, 1},          {65, 18, 17},      {95, 29, 26},
    {185, 62, 53},   {30, 11, 9},        {35, 14, 11},      {85, 37, 28},
    {55, 26, 19},    {80, 41, 29},       {155, 86, 59},     {5, 3, 2},
    {5, 3, 2},       {5, 3, 2},          {5, 3, 2},         {5, 3, 2},
    {5, 3, 2},       {5, 3, 2},          {5, 3, 2},         {5, 3, 2},
    {5, 3, 2},       {5, 3, 2},          {5, 3, 2},         {5, 3, 2},
    {305, 176, 119}, {155, 86, 59},      {105, 56, 39},     {80, 41, 29},
    {65, 32, 23},    {55, 26, 19},       {335, 152, 113},   {85, 37, 28},
    {115, 48, 37},   {35, 14, 11},       {355, 136, 109},   {30, 11, 9},
    {365, 128, 107}, {185, 62, 53},      {25, 8, 7},        {95, 29, 26},
    {385, 112, 103}, {65, 18, 17},       {395, 104, 101},   {4, 1, 1},
}};

// Zhou and Fang, "Improving Mid-tone Quality of Variable-Coefficient Error
// Diffusion Using Threshold Modulation", SIGGRAPH 2003: their key levels with
// the levels between them interpolated, as the authors published them.
inline constexpr std::array<Coefficients, 128> kZhouFangLevels = {{
    {13, 0, 5},
    {1300249, 0, 499250},
    {214114, 287, 99357},
    {351854, 0, 199965},
    {801100, 0, 490999},
    {606569, 37983, 355446},
    {593140, 75967, 330891},
    {579711, 113951, 306337},
    {283141, 75967, 140891},
    {552853, 189918, 257228},
    {704075, 297466, 303694},
    {76188, 33644, 33025},
    {527209, 243114, 229676},
    {521101, 250719, 228178},
    {514994, 258325, 226679},
    {508886, 265931, 225181},
    {502779, 273537, 223682},
    {496671, 281143, 222184},
    {490564, 288749, 220686},
    {484456, 296355, 219187},
    {478349, 303961, 217689},
    {472242, 311567, 216190},
    {46613, 31917, 21469},
    {467003, 317873, 215123},
    {467872, 316573, 215554},
    {22321, 15013, 10285},
    {469610, 313973, 216416},
    {470479, 312673, 216847},
    {52372, 34597, 24142},
    {472217, 310073, 217709},
    {473086, 308773, 218140},
    {157985, 102491, 72857},
    {47482, 30617, 21900},
    {472921, 298013, 229065},
    {471018, 289853, 239128},
    {469115, 281693, 249191},
    {467211, 273533, 259254},
    {465308, 265374, 269317},
    {463405, 257214, 279380},
    {153834, 83018, 96481},
    {45959, 24089, 29950},
    {452279, 286018, 261701},
    {444960, 331142, 223897},
    {437641, 376266, 186092},
    {43024, 42131, 14826},
    {427011, 421930, 151058},
    {211850, 211235, 76914},
    {210195, 211505, 78299},
    {208540, 211775, 79684},
    {413769, 424091, 162139},
    {410459, 424631, 164909},
    {407148, 425171, 167679},
    {403838, 425711, 170449},
    {400528, 426251, 173219},
    {397217, 426792, 175990},
    {393907, 427332, 178760},
    {195298, 213936, 90765},
    {193643, 214206, 92150},
    {383976, 428953, 187070},
    {380665, 429493, 189841},
    {377355, 430033, 192611},
    {374044, 430573, 195381},
    {370734, 431113, 198151},
    {367424, 431654, 200921},
    {36411, 43219, 20369},
    {366696, 445475, 187828},
    {369279, 458755, 171964},
    {185931, 236018, 78050},
    {374445, 485317, 140236},
    {188514, 249299, 62186},
    {379611, 511879, 108509},
    {382194, 525159, 92645},
    {38477, 53843, 7678},
    {388829, 533848, 77321},
    {392881, 529256, 77861},
    {396933, 524664, 78401},
    {400986, 520072, 78941},
    {40503, 51547, 7948},
    {399240, 493681, 107078},
    {393441, 471883, 134674},
    {38764, 45008, 16227},
    {381845, 428284, 189869},
    {376047, 406484, 217468},
    {370249, 384683, 245066},
    {364451, 362883, 272664},
    {35865, 34108, 30026},
    {356905, 343874, 299219},
    {355157, 346665, 298176},
    {353409, 349456, 297133},
    {351661, 352247, 296090},
    {349913, 355038, 295047},
    {348165, 357829, 294004},
    {346417, 360620, 292961},
    {344669, 363411, 291918},
    {342921, 366202, 290875},
    {34117, 36899, 28983},
    {342623, 367794, 289581},
    {172037, 183297, 144665},
    {345524, 365395, 289079},
    {346975, 364195, 288828},
    {348425, 362996, 288577},
    {174938, 180898, 144163},
    {35132, 36059, 28807},
    {346970, 363719, 289309},
    {342614, 366841, 290543},
    {338258, 369963, 291777},
    {333902, 373085, 293011},
    {16477, 18810, 14712},
    {330357, 376874, 292767},
    {331169, 377542, 291288},
    {331980, 378209, 289810},
    {332791, 378876, 288331},
    {33360, 37954, 28685},
    {334876, 378285, 286838},
    {168074, 188513, 143412},
    {337421, 375767, 286810},
    {338694, 374509, 286796},
    {169983, 186625, 143391},
    {341239, 371991, 286768},
    {342512, 370733, 286754},
    {171892, 184737, 143370},
    {345057, 368215, 286726},
    {346330, 366957, 286712},
    {173801, 182849, 143349},
    {348875, 364439, 286684},
    {175074, 181590, 143335},
    {175710, 180961, 143328},
    {35269, 36066, 28664},
}};

// Threshold-modulation strength in percent for levels 0..127 (255 - i mirrors i).
inline constexpr std::array<std::uint8_t, 128> kModulationStrengthLevels = {
    0,  0,  1,  2,  3,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10,  11,  12,  12,  13,  14,  15, 15,
    16, 17, 18, 18, 19, 20, 21, 21, 22, 23, 24, 24, 25, 26, 27,  27,  28,  29,  30,  31,  32, 33,
    34, 34, 35, 36, 37, 38, 38, 39, 40, 41, 42, 42, 43, 44, 45,  46,  46,  47,  48,  49,  50, 53,
    56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 96, 100, 100, 100, 100, 100, 100, 91, 83,
    75, 66, 58, 50, 41, 33, 25, 17, 21, 26, 31, 35, 40, 45, 50,  54,  58,  62,  66,  70,  71, 73,
    75, 77, 79, 80, 81, 83, 84, 86, 87, 88, 90, 91, 93, 94, 95,  97,  98,  100,
};

// 16.16 weights of one input value: the share sent ahead on the row and the
// share sent down-back; the rest goes straight down.
struct Weights {
    std::int32_t forward;
    std::int32_t downBack;
};

// The three 16.16 weights of a level, floored, the remainder going down.
constexpr std::array<std::int32_t, 3> Normalise(const Coefficients& c) {
    const std::int64_t sum = static_cast<std::int64_t>(c.forward) + c.downBack + c.down;
    const auto f = static_cast<std::int32_t>(std::int64_t{kWeightOne} * c.forward / sum);
    const auto b = static_cast<std::int32_t>(std::int64_t{kWeightOne} * c.downBack / sum);
    return {f, b, kWeightOne - f - b};
}

// Per value: the level min(v, 2550 - v) / 10, so the table is symmetric.
constexpr std::array<Weights, kValueCount> BuildOstromoukhovWeights() {
    std::array<Weights, kValueCount> out{};
    for (int v = 0; v < kValueCount; ++v) {
        const int level = (v < kMaxValue - v ? v : kMaxValue - v) / 10;
        const auto w = Normalise(kOstromoukhovLevels[static_cast<std::size_t>(level)]);
        out[static_cast<std::size_t>(v)] = {w[0], w[1]};
    }
    return out;
}

// Per value: tenths of a level interpolate between neighbouring levels; the
// upper half mirrors blocks of ten values, each block kept ascending.
constexpr std::array<Weights, kValueCount> BuildZhouFangWeights() {
    std::array<Weights, kValueCount> out{};
    for (int v = 0; v < 1280; ++v) {
        const int k = v / 10;
        const int j = v % 10;
        const auto lo = Normalise(kZhouFangLevels[static_cast<std::size_t>(k)]);
        if (k >= 127) {
            out[static_cast<std::size_t>(v)] = {lo[0], lo[1]};
            continue;
        }
        const auto hi = Normalise(kZhouFangLevels[static_cast<std::size_t>(k + 1)]);
        out[static_cast<std::size_t>(v)] = {lo[0] + (hi[0] - lo[0]) * j / 10,
                                            lo[1] + (hi[1] - lo[1]) * j / 10};
    }
    for (int v = 1280; v < kValueCount; ++v) {
        out[static_cast<std::size_t>(v)] =
            out[static_cast<std::size_t>(10 * (255 - v / 10) + v % 10)];
    }
    return out;
}

// The modulation level of a value: v / 10, the upper half mirrored onto the lower.
constexpr int ModulationLevel(int v) {
    const int level = v / 10;
    return level < 128 ? level : 255 - level;
}

constexpr std::array<std::uint8_t, kValueCount> BuildModulationLevels() {
    std::array<std::uint8_t, kValueCount> out{};
    for (int v = 0; v < kValueCount; ++v) {
        out[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(ModulationLevel(v));
    }
    return out;
}

constexpr std::array<std::uint8_t, kValueCount> BuildModulationStrength() {
    std::array<std::uint8_t, kValueCount> out{};
    for (int v = 0; v < kValueCount; ++v) {
        out[static_cast<std::size_t>(v)] =
            kModulationStrengthLevels[static_cast<std::size_t>(ModulationLevel(v))];
    }
    return out;
}

// Which switch bytes send the error along the row, per input value: bit
// (byte & 31) of the mask; the masks grow denser towards the middle tones.
constexpr std::uint32_t SwitchMaskLowerHalf(int v) {
    if (v <= 400 || (v <= 800 && v % 2 == 0)) {
        return 0x0000FFFF;
    }
    if (v < 800) {
        struct Range {
            int last;
            std::uint32_t mask;
        };
        constexpr Range kOdd[] = {
            {459, 0x01010100}, {509, 0x02082080}, {559, 0x04210820}, {599, 0x04442210},
            {639, 0x11111110}, {669, 0x09224488}, {699, 0x12492248}, {729, 0x15249248},
            {759, 0x15252524}, {789, 0x2A94A528}, {799, 0x2AA54AA4},
        };
        for (const Range& r : kOdd) {
            if (v <= r.last) {
                return r.mask;
            }
        }
    }
    struct Range {
        int last;
        std::uint32_t mask;
    };
    constexpr Range kAll[] = {
        {819, 0x2AA54AA4},  {849, 0x2AAAA554},  {879, 0x55555554},  {909, 0x3AAAB554},
        {939, 0x3AB55AB4},  {969, 0x3AD6B5AC},  {999, 0x3B5B5B5A},  {1029, 0x3B6DB6DA},
        {1059, 0x7B6DBB6C}, {1089, 0x7BB76EDC}, {1119, 0x7BBBBBBA}, {1149, 0x7DEEF77A},
        {1169, 0x7EF7BEF6}, {1189, 0x7F7DFBEE}, {1209, 0x7FBFBFBE}, {1229, 0x7FF7FEFE},
        {1249, 0x7FFFBFFE}, {1269, 0x7FFFFFFE}, {1275, 0x7FFFFFFF},
    };
    for (const Range& r : kAll) {
        if (v <= r.last) {
            return r.mask;
        }
    }
    return 0x7FFFFFFF;
}

constexpr std::array<std::uint32_t, kValueCount> BuildSwitchMasks() {
    std::array<std::uint32_t, kValueCount> out{};
    for (int v = 0; v < kValueCount; ++v) {
        out[static_cast<std::size_t>(v)] = SwitchMaskLowerHalf(v <= 1275 ? v : kMaxValue - v);
    }
    return out;
}

inline constexpr std::array<Weights, kValueCount> kOstromoukhovWeights = BuildOstromoukhovWeights();
inline constexpr std::array<Weights, kValueCount> kZhouFangWeights = BuildZhouFangWeights();
inline constexpr std::array<std::uint8_t, kValueCount> kModulationLevel = BuildModulationLevels();
inline constexpr std::array<std::uint8_t, kValueCount> kModulationStrength =
    BuildModulationStrength();
inline constexpr std::array<std::uint32_t, kValueCount> kSwitchMasks = BuildSwitchMasks();

// What the three-size loop reads per input value, side by side so one
// look-up serves the pixel: the weights, the switch mask and the mask of the
// error that goes down (all of it but the forward share, as the pixel does not
// send its error along the row).
struct ThreeSizeValue {
    std::int32_t forward;
    std::int32_t downBack;
    std::uint32_t switchMask;
    std::int32_t keepDown;
};

// Entry kAlongTheRow, past the values, is what a pixel that sends its whole
// error along the row uses instead: half of it ahead (exactly d >> 1 through
// the same product), the rest two places on, nothing down. It sits in the
// same table so one base address serves both.
constexpr std::size_t kAlongTheRow = kValueCount;

constexpr std::array<ThreeSizeValue, kValueCount + 1> BuildThreeSizeValues() {
    std::array<ThreeSizeValue, kValueCount + 1> out{};
    for (std::size_t v = 0; v < kValueCount; ++v) {
        out[v] = {kOstromoukhovWeights[v].forward, kOstromoukhovWeights[v].downBack,
                  kSwitchMasks[v], -1};
    }
    out[kAlongTheRow] = {32768, 0, 0, 0};
    return out;
}

inline constexpr std::array<ThreeSizeValue, kValueCount + 1> kThreeSizeValues =
    BuildThreeSizeValues();

// The same for the two-level loop: its weights and its modulation strength.
struct TwoLevelValue {
    std::int32_t forward;
    std::int32_t downBack;
    std::uint32_t strength;
    std::int32_t unused;
};

constexpr std::array<TwoLevelValue, kValueCount> BuildTwoLevelValues() {
    std::array<TwoLevelValue, kValueCount> out{};
    for (std::size_t v = 0; v < out.size(); ++v) {
        out[v] = {kZhouFangWeights[v].forward, kZhouFangWeights[v].downBack, kModulationStrength[v],
                  0};
    }
    return out;
}

inline constexpr std::array<TwoLevelValue, kValueCount> kTwoLevelValues = BuildTwoLevelValues();

}  // namespace orv::halftone
