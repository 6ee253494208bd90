// Table calibration: the grid file, the geometry of the mapping, and grids
// found in pictures that ImageMagick draws, straight and in perspective.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "CutPieceTestSupport.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/StdGrid.h"
#include "cutpiece/StdGridFile.h"
#include "imageio/ImageFile.h"
#include "platform/Paths.h"

namespace {

using orv::test::CutPieceContext;
using orv::test::RecordingOwner;
using orv::test::Shell;

// Nodes are pushed row by row, so node (r, c) sits at index r * columns + c. The y value also
// grows by 0.125 per column, which makes neighbours in a row differ in both coordinates. With
// offset 100, node (1, 2) is (120.5, 109.75).
StdGrid SmallGrid(int columns, int rows, double offset) {
    StdGrid g;
    g.columns = columns;
    g.rows = rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            g.nodes.push_back(DPoint{offset + 10.25 * c, offset + 9.5 * r + 0.125 * c});
        }
    }
    return g;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on to load it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Overwrites sizeof(T) bytes in place, in the machine's own byte order. The string does not grow,
// so at + sizeof(T) must lie within it. Callers name std::int32_t for the counts because T alone
// sets the width.
template <class T>
void Poke(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The seeds field is the number expected after a successful load. A case that must not load
// ignores it and expects the one seed set beforehand to survive.
struct GridFileCase {
    const char* name;
    std::string bytes;
    bool loads;
    std::size_t seeds;
};

// The cases separate two kinds of damage. A bad signature, size or node rejects the file and
// leaves grid and seeds as they were, while an unusable seed section costs only the seeds: the
// grid is still taken and the seed list ends up empty.
TEST(StdGridFileTest, FilesLoadOrKeepThePreviousGrid) {
    const StdGrid grid = SmallGrid(3, 2, 100);
    const std::vector<POINT> three{{1, 2}, {3, 4}, {5, 6}};
    const std::string good = SerializeStdGrid(grid, three);
    // 22 signature bytes and two 4-byte counts make 30, then six nodes of two doubles take 96, so
    // the seed count stands at byte 126.
    const std::size_t seedCountAt = 30 + 6 * 16;
    std::vector<GridFileCase> cases;
    cases.push_back({"version 1.2 with three seeds", good, true, 3});
    // A 1.1 file ends after the nodes. Copying exactly 22 characters replaces the signature
    // without writing the literal's terminating zero over the column count.
    std::string v11 = good.substr(0, seedCountAt);
    std::memcpy(v11.data(), "ZandrelStdGrid.Dat 1.1", 22);
    cases.push_back({"version 1.1", v11, true, 0});
    std::string thirty = good;
    // The count now claims 30 seeds although only three points follow it.
    Poke<std::int32_t>(thirty, seedCountAt, 30);
    cases.push_back({"thirty seeds", thirty, true, 0});
    std::string none = good;
    Poke<std::int32_t>(none, seedCountAt, 0);
    cases.push_back({"zero seeds", none, true, 0});
    // Four bytes less leaves two whole seeds and half of the third. The two whole ones are not
    // kept either.
    cases.push_back({"seeds cut short", good.substr(0, good.size() - 4), true, 0});
    cases.push_back({"no seed count", good.substr(0, seedCountAt), true, 0});
    std::string wide = good;
    // The column count is the 32-bit value right behind the signature, at byte 22; the row count
    // follows at byte 26.
    Poke<std::int32_t>(wide, 22, 1501);
    cases.push_back({"1501 columns", wide, false, 0});
    std::string thin = good;
    // 1 x 5 asks for five nodes and the file holds six, so it is the shape that is refused here
    // and not a lack of data.
    Poke<std::int32_t>(thin, 22, 1);
    Poke<std::int32_t>(thin, 26, 5);
    cases.push_back({"1 x 5", thin, false, 0});
    // Five of the six nodes remain. Unlike a short seed list, a short node list rejects the whole
    // file.
    cases.push_back({"nodes cut short", good.substr(0, 30 + 5 * 16), false, 0});
    std::string nan = good;
    // Byte 70 is the y of the third node: 30 for the header, two nodes of 16 bytes, then 8 for its
    // x. One such value is enough to refuse the grid.
    Poke(nan, 30 + 16 * 2 + 8, std::numeric_limits<double>::quiet_NaN());
    cases.push_back({"a node is NaN", nan, false, 0});
    std::string signature = good;
    // Byte 19 is the first digit of the version, so the signature now ends in 2.2.
    signature[19] = '2';
    cases.push_back({"wrong signature", signature, false, 0});
    cases.push_back({"empty", "", false, 0});

    for (const GridFileCase& c : cases) {
        // A new context for each case keeps the message list down to the one text that this load
        // produces.
        CutPieceContext env;
        RecordingOwner owner;
        CCutPieceModel model(env.context, owner);
        // An output file stream creates no directories, so the folder has to exist before the file
        // is written into it.
        ASSERT_TRUE(CalibrationFolder(env.context));
        WriteBytes(env.Folder() / "1StdGrid.dat", c.bytes);
        // The earlier state differs from any loaded one: 2 columns against 3 in the file, and 1
        // seed against 0 or 3. The checks below can therefore tell a kept grid from a replaced
        // one.
        model.m_grid = SmallGrid(2, 2, 5);
        model.m_seeds = {{7, 7}};
        model.LoadStdGrid();
        ASSERT_EQ(env.Texts().size(), 1u) << c.name;
        if (c.loads) {
            EXPECT_EQ(env.Texts()[0], "网格数据已经读入") << c.name;
            ASSERT_EQ(model.m_grid->columns, 3) << c.name;
            // Index 5 is the last of the 3 x 2 nodes, so it is right only if the nodes before it
            // were read with the proper size.
            EXPECT_EQ(model.m_grid->nodes[5].y, grid.nodes[5].y) << c.name;
            EXPECT_EQ(model.m_seeds.size(), c.seeds) << c.name;
        } else {
            EXPECT_EQ(env.Texts()[0], "标准网格数据不存在，需要重新标定网格") << c.name;
            EXPECT_EQ(model.m_grid->columns, 2) << c.name;
            EXPECT_EQ(model.m_seeds.size(), 1u) << c.name;
        }
    }
}

// Pins the file format itself, then reads the file back into an emptied model. A change made to
// writer and reader alike would pass the round trip but fail the byte checks.
TEST(StdGridFileTest, SaveWritesTheLayoutByteForByte) {
    CutPieceContext env;
    RecordingOwner owner;
    CCutPieceModel model(env.context, owner);
    model.m_grid = SmallGrid(7, 5, 123.0625);
    // A negative coordinate and one above 32767 need signed fields wider than 16 bits.
    model.m_seeds = {{-3, 40000}, {17, 19}};
    model.SaveStdGrid();
    ASSERT_EQ(env.Texts(), std::vector<std::string>{"存好了。"});
    const auto file = env.Folder() / "1StdGrid.dat";
    const std::string bytes = orv::test::ReadText(file);
    // The bytes from offset on, as lower-case hex.
    const auto dump = [&](std::size_t offset, std::size_t length) {
        std::string hex;
        // Stopping at the end of the data makes a short file give a shorter string, which fails
        // the comparison instead of reading past the buffer.
        for (std::size_t i = offset; i < offset + length && i < bytes.size(); ++i) {
            static constexpr char kDigits[] = "0123456789abcdef";
            // Where char is signed, a byte from 0x80 up would shift to a negative index into
            // kDigits. As unsigned, 0xF0 gives 15 and 0, thus "f0".
            const auto byte = static_cast<unsigned char>(bytes[i]);
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        return hex;
    };
    EXPECT_EQ(dump(0, 22),
              "5a616e6472656c53746447726964"
              "2e44617420312e32");
    // Columns come first, then rows, each as a little-endian 32-bit number: 7 and 5.
    EXPECT_EQ(dump(22, 8), "0700000005000000");
    // 35 nodes of 16 bytes after the 30-byte header put the seed count at byte 590.
    EXPECT_EQ(dump(30 + 35 * 16, 4), "02000000");
    // 30 + 560 + 4 + 16 = 610 bytes, so nothing may follow the last seed.
    EXPECT_EQ(std::filesystem::file_size(file), 30u + 35 * 16 + 4 + 2 * 8);
    // The folder is ours alone.
    struct stat info {};
    ASSERT_EQ(::stat(env.Folder().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: all
    // for the owner, none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const StdGrid saved = *model.m_grid;
    // With grid and seeds emptied, what the checks below see can only come from the file.
    model.m_grid.reset();
    model.m_seeds.clear();
    model.LoadStdGrid();
    ASSERT_TRUE(model.m_grid);
    for (std::size_t i = 0; i < saved.nodes.size(); ++i) {
        EXPECT_EQ(model.m_grid->nodes[i].x, saved.nodes[i].x);
        EXPECT_EQ(model.m_grid->nodes[i].y, saved.nodes[i].y);
    }
    ASSERT_EQ(model.m_seeds.size(), 2u);
    EXPECT_EQ(model.m_seeds[0].y, 40000);
}

// One column is too few, and 100 is too many in either direction. Such a save ends silently, with
// neither a message nor a file.
TEST(StdGridFileTest, GridsOutsideTheSavedRangeAreNotSaved) {
    for (const auto& [columns, rows] : {std::pair{1, 5}, std::pair{100, 3}, std::pair{3, 100}}) {
        CutPieceContext env;
        RecordingOwner owner;
        CCutPieceModel model(env.context, owner);
        model.m_grid = SmallGrid(columns, rows, 0);
        model.SaveStdGrid();
        EXPECT_TRUE(env.Texts().empty());
        EXPECT_FALSE(std::filesystem::exists(env.Folder() / "1StdGrid.dat"));
    }
}

// A symbolic link under the calibration folder's name must be refused both by the folder lookup
// and by a save, and the directory it points to must stay empty.
TEST(StdGridFileTest, APlantedLinkIsNotUsed) {
    CutPieceContext env;
    orv::test::TempDir elsewhere;
    // The link can take this name only while the folder does not exist, so it is made before
    // anything asks for the folder.
    std::filesystem::create_directory_symlink(elsewhere.path(), env.Folder());
    EXPECT_FALSE(CalibrationFolder(env.context));
    ASSERT_EQ(env.Texts().size(), 1u);
    RecordingOwner owner;
    CCutPieceModel model(env.context, owner);
    model.m_grid = SmallGrid(3, 3, 0);
    model.SaveStdGrid();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    // The lookup above has already left a text in the list, so the message of the save is the last
    // one.
    EXPECT_EQ(env.Texts().back(), "文件 ~XJSLtmp/1StdGrid.dat 打不开");
}

TEST(StdGridFileTest, WithoutTmpDiskTheFolderLiesInTheProgramFolder) {
    CutPieceContext env;
    env.context.Profile()->WriteProfileString("SystemSetUp", "TmpDisk", "");
    const auto folder = CalibrationFolder(env.context);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, env.program.path() / "~XJSLtmp");
}

// A TmpDisk that other users share, such as the system's temporary folder, is passed over in
// favour of the program folder. Only a folder of the user's own is used as set.
TEST(StdGridFileTest, OnlyAScratchFolderOfTheUsersOwnTakesTheFolder) {
    orv::test::TempDir shared;
    // Full permissions plus the sticky bit give mode 1777, the usual mode of /tmp.
    std::filesystem::permissions(shared.path(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const std::string systemTemp = orv::SystemTempFolder().string();
    struct Case {
        const char* name;
        std::string tmpDisk;  // empty: the scratch folder of the context
        bool inProgramFolder;
    };
    const Case cases[] = {
        {"written by the program at first start", "/tmp/", true},
        {"the system temporary folder", systemTemp, true},
        {"the system temporary folder with a slash", systemTemp + "/", true},
        {"a folder everyone may write to", shared.path().string(), true},
        {"a folder of the user's own", "", false},
    };
    for (const Case& c : cases) {
        CutPieceContext env;
        // Writing nothing for the empty entry leaves the setting that the context came with.
        if (!c.tmpDisk.empty()) {
            env.context.Profile()->WriteProfileString("SystemSetUp", "TmpDisk", c.tmpDisk);
        }
        const auto folder = CalibrationFolder(env.context);
        ASSERT_TRUE(folder) << c.name;
        EXPECT_EQ(*folder,
                  (c.inProgramFolder ? env.program.path() : env.scratch.path()) / "~XJSLtmp")
            << c.name;
    }
    // Being passed over also means that no calibration folder was left behind there.
    EXPECT_TRUE(std::filesystem::is_empty(shared.path()));
}

TEST(StdGridGeometryTest, CollinearCornersGiveTheIdentity) {
    // The three source points lie on the line y = x, so no single affine map is fixed by them.
    const DPoint source[3] = {{0, 0}, {1, 1}, {2, 2}};
    const DPoint target[3] = {{5, 5}, {9, 1}, {3, 7}};
    // Starting from zeros shows that the function itself writes the identity when it fails.
    Affine t{};
    EXPECT_FALSE(AffineFromTriangles(source, target, t));
    EXPECT_EQ(t, kIdentityAffine);
    const DPoint good[3] = {{0, 0}, {4, 0}, {0, 2}};
    ASSERT_TRUE(AffineFromTriangles(good, target, t));
    for (int i = 0; i < 3; ++i) {
        const DPoint p = Apply(t, good[i]);
        EXPECT_NEAR(p.x, target[i].x, 1e-12);
        EXPECT_NEAR(p.y, target[i].y, 1e-12);
    }
    // The second row is twice the first, so the matrix has no inverse.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    const double rhs[3] = {1, 2, 3};
    double x[3];
    EXPECT_FALSE(SolveLinear3(singular, rhs, 3, x));
    EXPECT_FALSE(SolveLinear3(singular, rhs, 4, x));
}

TEST(StdGridGeometryTest, PointsOutsideUseTheBorderCellOfTheNearestNode) {
    // A sheared 3 x 3 grid, 20 camera pixels a cell, 10 mm, 25.4 dpi.
    StdGrid g;
    g.columns = 3;
    g.rows = 3;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Each row is shifted 4 pixels to the right of the one above, so node (1, 2) lies at
            // (144, 70).
            g.nodes.push_back(DPoint{100.0 + 20 * c + 4 * r, 50.0 + 20 * r});
        }
    }
    // Inside: node (1, 1) lands on ((1 + 1) x 10, (1 + 1) x 10) mm = (20, 20) px.
    DPoint inside[1] = {g.Node(1, 1)};
    // At 25.4 dpi one pixel is one millimetre, so the expected values read the same in both units.
    // The return value is the number of points mapped.
    ASSERT_EQ(MapPointsThroughGrid(g, 1, 1, 10, 25.4, 25.4, inside, 1), 1);
    EXPECT_NEAR(inside[0].x, 20, 1e-9);
    EXPECT_NEAR(inside[0].y, 20, 1e-9);
    // Right of the grid, level with the middle row: the cell (column 1, row 1)
    // of node (1, 2) extrapolates, so the shear of that cell carries on.
    DPoint outside[2] = {{g.Node(1, 2).x + 20, g.Node(1, 2).y}, {40, 10}};
    MapPointsThroughGrid(g, 1, 1, 10, 25.4, 25.4, outside, 2);
    // Node (1, 2) maps to (30, 20), and 20 camera pixels further right is one more cell of 10 mm,
    // which gives (40, 20).
    EXPECT_NEAR(outside[0].x, 40, 1e-9);
    EXPECT_NEAR(outside[0].y, 20, 1e-9);
    // Far above-left: node (0, 0) is nearest and cell (0, 0) extrapolates.
    Affine t{};
    const DPoint s[3] = {g.Node(0, 0), g.Node(0, 1), g.Node(1, 0)};
    const DPoint d[3] = {{10, 10}, {20, 10}, {10, 20}};
    ASSERT_TRUE(AffineFromTriangles(s, d, t));
    // In steps of cell (0, 0), the point (40, 10) lies 2 rows up and 2.6 columns left of node (0,
    // 0), so it maps to about (-16, -10). Results outside the target area are not clamped.
    const DPoint expected = Apply(t, DPoint{40, 10});
    EXPECT_NEAR(outside[1].x, expected.x, 1e-9);
    EXPECT_NEAR(outside[1].y, expected.y, 1e-9);
    EXPECT_EQ(MapPointsThroughGrid(g, 1, 1, 10, 25.4, 25.4, outside, 0), 0);
}

// A list of n edges gives n - 1 positions, one between each pair of neighbours. With five edges
// they are plain means, such as (30 + 41) / 2 = 35.5, and the segment's end points have no
// influence.
TEST(StdGridGeometryTest, FewerThanSixEdgesGiveMidpoints) {
    const POINT edges[5] = {{10, 0}, {20, 0}, {30, 2}, {41, 2}, {50, 4}};
    const auto positions = EdgeLinePositions(edges, 5, DPoint{0, 0}, DPoint{60, 4});
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_DOUBLE_EQ(positions[0].x, 15);
    EXPECT_DOUBLE_EQ(positions[1].y, 1);
    EXPECT_DOUBLE_EQ(positions[2].x, 35.5);
    EXPECT_DOUBLE_EQ(positions[3].x, 45.5);
    // From six points on, the ends lean towards the segment's ends.
    const POINT six[6] = {{10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}};
    const auto leaning = EdgeLinePositions(six, 6, DPoint{8, 0}, DPoint{61, 0});
    ASSERT_EQ(leaning.size(), 5u);
    // v = (10 - 2) / 10 = 0.8, h = 3: e(1) = 0.8 - 0.3 / 4.
    EXPECT_NEAR(leaning[0].x, 10 + 10 * (0.8 - 0.3 / 4), 1e-12);
}

// The printed standard grid: a board of 50 mm squares drawn at 2 px/mm
// (100 px a square), 8 x 6 squares from (100, 100) in a 1000 x 800 picture.
constexpr int kSquare = 100;
// Only crossings inside the board become nodes, one fewer than the squares each way, so 8 x 6
// squares give a 7 x 5 grid.
constexpr int kBoardColumns = 8;
constexpr int kBoardRows = 6;

// Squares with an even r + c are black, which includes the top-left one. The drawing and the
// distortion go into a single convert command, and the path of the written picture is returned.
std::filesystem::path DrawBoard(const std::filesystem::path& folder, const std::string& distort) {
    std::string draw;
    for (int r = 0; r < kBoardRows; ++r) {
        for (int c = 0; c < kBoardColumns; ++c) {
            if ((r + c) % 2 == 0) {
                const int x = 100 + c * kSquare;
                const int y = 100 + r * kSquare;
                // The drawn rectangle includes both of its corners. Ending at x + 99 makes it 100
                // pixels wide, so that the next square starts exactly at x + 100.
                draw += " -draw 'rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(x + kSquare - 1) + "," + std::to_string(y + kSquare - 1) +
                        "'";
            }
        }
    }
    const auto file = folder / "board.tif";
    // The virtual pixel setting has to stand before the distortion, which then fills areas from
    // outside the drawing with white. TrueColor keeps the black and white picture from being
    // stored with fewer channels.
    const std::string command = "convert -size 1000x800 xc:white -fill black" + draw +
                                " -virtual-pixel white " + distort + " -type TrueColor '" +
                                file.string() + "'";
    // An ASSERT would not compile here because the function returns a value, so a failed command
    // is only recorded and the path is returned all the same.
    EXPECT_EQ(Shell(command), 0) << command;
    return file;
}

// The homography through four point pairs (as ImageMagick's perspective distortion).
std::array<double, 8> Homography(const std::array<DPoint, 4>& from,
                                 const std::array<DPoint, 4>& to) {
    // Eight equations in eight unknowns, with the right-hand side as the ninth column. The ninth
    // coefficient of the homography is fixed at 1.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
        // From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1): multiplying out and moving the h6 and
        // h7 terms to the left makes the equation linear. The row for v is built likewise.
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::memcpy(a[2 * i], r0, sizeof r0);
        std::memcpy(a[2 * i + 1], r1, sizeof r1);
    }
    for (int j = 0; j < 8; ++j) {
        // Takes the largest entry of the column as pivot. This is more than a matter of precision:
        // the second row starts with three zeros, so without a swap the step for column 1 would
        // divide by zero.
        int p = j;
        for (int i = j + 1; i < 8; ++i) {
            if (std::fabs(a[i][j]) > std::fabs(a[p][j])) {
                p = i;
            }
        }
        std::swap(a[p], a[j]);
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // afterwards.
        for (int i = 0; i < 8; ++i) {
            if (i != j) {
                const double f = a[i][j] / a[j][j];
                for (int k = j; k < 9; ++k) {
                    a[i][k] -= f * a[j][k];
                }
            }
        }
    }
    std::array<double, 8> h{};
    // Only the diagonal and the right-hand side are left, so one division gives each unknown.
    for (int j = 0; j < 8; ++j) {
        h[j] = a[j][8] / a[j][j];
    }
    return h;
}

// Where a point of the drawing lands, as a pixel index: ImageMagick's
// coordinates put pixel i's centre at i + 0.5.
DPoint Through(const std::array<double, 8>& h, DPoint p) {
    const double w = h[6] * p.x + h[7] * p.y + 1;
    return DPoint{(h[0] * p.x + h[1] * p.y + h[2]) / w - 0.5,
                  (h[3] * p.x + h[4] * p.y + h[5]) / w - 0.5};
}

struct BoardCase {
    const char* name;
    std::array<DPoint, 4> corners;  // where the board's corners go (clockwise from top-left)
};

class StdGridPictureTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, since the codec is registered for the whole
    // process.
    static void SetUpTestSuite() { orv::RegisterImageFileCodec(); }
};

// Follows a board from the picture to the output: draw it, load it, place four marks, build the
// grid, then compare each node with the place the homography predicts.
TEST_F(StdGridPictureTest, FourMarksFindTheDrawnCrossings) {
    const std::array<DPoint, 4> board{{{100, 100}, {900, 100}, {900, 700}, {100, 700}}};
    const std::vector<BoardCase> cases = {
        {"straight", board},
        {"perspective", {{{130, 90}, {880, 140}, {920, 690}, {80, 730}}}},
    };
    for (const BoardCase& bc : cases) {
        CutPieceContext env;
        RecordingOwner owner;
        CCutPieceModel model(env.context, owner);
        std::string distort;
        for (int i = 0; i < 4; ++i) {
            // Builds "from to" pairs in corner order, for example "100.000000,100.000000
            // 130.000000,90.000000", the form the Perspective distortion expects.
            distort += (i ? " " : "") + std::to_string(board[i].x) + "," +
                       std::to_string(board[i].y) + " " + std::to_string(bc.corners[i].x) + "," +
                       std::to_string(bc.corners[i].y);
        }
        const auto file = DrawBoard(env.scratch.path(), "-distort Perspective '" + distort + "'");
        model.OnCapturePicture(file);
        ASSERT_EQ(model.m_pCameraImage->width, 1000) << bc.name;
        const auto h = Homography(board, bc.corners);
        // The operator clicks into the corner squares, a quarter square in
        // from the board's corners.
        const std::array<DPoint, 4> inset{{{125, 125}, {875, 125}, {875, 675}, {125, 675}}};
        model.m_nMarks = 4;
        for (int i = 0; i < 4; ++i) {
            model.m_marks[i] = RoundPoint(Through(h, inset[i]));
        }
        model.BuildStdGrid();
        ASSERT_TRUE(model.m_grid) << bc.name;
        const StdGrid& g = *model.m_grid;
        ASSERT_EQ(g.columns, kBoardColumns - 1) << bc.name;

        ASSERT_EQ(g.rows, kBoardRows - 1) << bc.name;
        for (int r = 0; r < g.rows; ++r) {
            for (int c = 0; c < g.columns; ++c) {
                // Node (0, 0) is the crossing one square in from the board's corner, at (200, 200)
                // in the drawing.
                const DPoint drawn =
                    Through(h, DPoint{100.0 + (c + 1) * kSquare, 100.0 + (r + 1) * kSquare});
                EXPECT_NEAR(g.Node(r, c).x, drawn.x, 1.0) << bc.name << " node " << r << "," << c;
                EXPECT_NEAR(g.Node(r, c).y, drawn.y, 1.0) << bc.name << " node " << r << "," << c;
            }
        }
        // Nodes map onto ((c + 1) g, (r + 1) g) x res / 25.4.
        std::vector<DPoint> nodes = g.nodes;
        // Different resolutions across and down would reveal swapped axes: node (0, 0) goes to
        // about (354.3, 708.7).
        MapPointsThroughGrid(g, 1, 1, 50, 180, 360, nodes.data(), int(nodes.size()));
        for (int r = 0; r < g.rows; ++r) {
            for (int c = 0; c < g.columns; ++c) {
                const DPoint& p = nodes[static_cast<std::size_t>(r * g.columns + c)];
                EXPECT_NEAR(p.x, (c + 1) * 50 * 180 / 25.4, 1e-6);
                EXPECT_NEAR(p.y, (r + 1) * 50 * 360 / 25.4, 1e-6);
            }
        }
        // The marks are kept for the next dialog.
        EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRuler", "nWG", 0), 4);
        // The number in the key is the zero-based index of the mark.
        EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRuler", "WGKZ2y", 0),
                  model.m_marks[2].y);
    }
}

// A build that finds too few edges must leave the 3 x 3 grid set beforehand, first on a uniform
// picture and then on one with too few lines.
TEST_F(StdGridPictureTest, SidesWithoutEdgesKeepThePreviousGrid) {
    CutPieceContext env;
    RecordingOwner owner;
    CCutPieceModel model(env.context, owner);
    model.m_pCameraImage = orv::test::Filled(400, 300, 255);
    model.m_grid = SmallGrid(3, 3, 0);
    model.m_nMarks = 4;
    model.m_marks = {POINT{10, 10}, POINT{390, 10}, POINT{390, 290}, POINT{10, 290}, POINT{}};
    model.BuildStdGrid();
    EXPECT_EQ(model.m_grid->columns, 3);
    // A single stripe gives one edge per side: under 2 x 2 nodes, also kept.
    orv::test::FillRect(*model.m_pCameraImage, 200, 0, 400, 300, 0);
    orv::test::FillRect(*model.m_pCameraImage, 0, 150, 400, 300, 0);
    model.BuildStdGrid();
    EXPECT_EQ(model.m_grid->columns, 3);
}

}  // namespace
