// Printing RIP files from the job list: rows the printer receives against the
// file's decoded chunks placed by the job's geometry, copies and gaps, the
// piece mask, failed checks, the production record, the menu and the
// cut-piece keys, and the watcher on a clock the test drives.

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "RipTestSupport.h"
#include "halftone/IdentityCalibration.h"
#include "platform/Context.h"
#include "platform/File.h"
#include "platform/Profile.h"
#include "platform/StopSignals.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/RipPrintJob.h"
#include "printers/MutohVjPrinter.h"
#include "printers/PrinterRegistry.h"
#include "printers/testing/RecordingPrinter.h"
#include "proddb/ProduceDB.h"
#include "support/Capture.h"
#include "support/DatabaseCalibration.h"
#include "support/LoopbackListener.h"
#include "support/RecordingMessageSink.h"
#include "support/StopSignalsInstalled.h"
#include "support/TempDir.h"

namespace {

using orv::CRipPrintController;
using orv::RipJobRequest;
using orv::RipJobVariant;
using orv::test::Capture;
using orv::test::DatabaseCalibration;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Swaps the process-wide application profile for a fresh one and puts the earlier one back on
// destruction. Settings a test writes through operator-> are therefore seen by code that asks
// AppProfilePtr, and they do not leak into the next test.
class ScopedAppProfile {
public:
    ScopedAppProfile() : m_previous(AppProfilePtr()), m_profile(std::make_shared<CProfile>()) {
        SetAppProfile(m_profile);
    }
    ~ScopedAppProfile() { SetAppProfile(m_previous); }
    CProfile* operator->() const { return m_profile.get(); }

private:
    // Declared first so that it is initialised first: the earlier profile is held before the
    // constructor body replaces it.
    std::shared_ptr<CProfile> m_previous;
    std::shared_ptr<CProfile> m_profile;
};

// The identity calibration with logging switched on: the records it would
// write and the stop reasons asked are kept.
class LoggingCalibration : public CIdentityCalibration {
public:
    struct Record {
        double area;
        std::string file;
        std::string mode;
        int reason;
    };
    // Off unless a test sets `logging`, so tests that do not look at production records leave
    // `records` and `begun` out of account.
    bool IsLoggingOn() const override { return logging; }
    void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) override {
        begun.push_back({materialId, std::string(printNo), operatorId});
    }
    int EndPrintRecord(double area, std::string_view file, std::string_view mode,
                       int reason) override {
        records.push_back({area, std::string(file), std::string(mode), reason});
        return 0;
    }
    struct Begin {
        int material;
        std::string number;
        int op;
    };
    bool logging = false;
    std::vector<Begin> begun;
    std::vector<Record> records;
};

// Stands in for the operator's answers. AskStopReason returns whatever `reason` holds and counts
// the call, so a test can tell a reason that was asked from one the job stored by itself.
class ScriptedStopReason : public orv::IPrintJobPrompt {
public:
    bool AskPrintJob(const orv::PrintJobInfo&, orv::PrintJobChoice&) override { return false; }
    int AskStopReason(CAdoConnection*) override {
        ++asked;
        return reason;
    }
    // The default 4 is also the value the cancelled job's record is compared with. A test that
    // wants another answer sets it before the job ends; -1 plays the operator who gives none.
    int reason = 4;
    int asked = 0;
};

// A clock that moves only when the test says; waiters are woken at each move.
class FakeClock : public orv::IRipJobClock {
public:
    TimePoint Now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // Called with the caller's lock held. It stays held from the moment the deadline is recorded
    // until cv.wait lets it go, so a wake that takes the same mutex cannot fall between the two.
    // The wait has no predicate and no timeout: it may return before the deadline, and the caller
    // has to look at the clock and its own state again.
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline) override {
        {
            // m_mutex is held only for this block. Kept across cv.wait, it would block Now,
            // Advance and AwaitWaiter, and the test could not move the clock that this thread
            // waits on.
            std::lock_guard own(m_mutex);
            // A deadline already reached returns without being recorded, so AwaitWaiter does not
            // report it.
            if (m_now >= deadline) {
                return;
            }
            m_deadlines.push_back(deadline);
        }
        m_changed.notify_all();
        cv.wait(lock);
        std::lock_guard own(m_mutex);
        // Erases one entry only. If two threads wait for the same moment, the other one's entry
        // stays. The entry is there to find, since this call added it and each call removes just
        // one.
        m_deadlines.erase(std::find(m_deadlines.begin(), m_deadlines.end(), deadline));
    }
    void Attach(std::function<void()> wake) override {
        std::lock_guard own(m_mutex);
        m_wake = std::move(wake);
    }
    // After this, Advance finds an empty function and moves the time without calling anybody.
    void Detach() override {
        std::lock_guard own(m_mutex);
        m_wake = nullptr;
    }
    // Blocks until a thread waits for the moment `from start` on.
    void AwaitWaiter(std::chrono::milliseconds fromStart) {
        std::unique_lock own(m_mutex);
        // m_now starts at TimePoint{}, so the argument is counted from the start of the test and
        // not from the present moment. After Advance(1s), a thread that waits one second more is
        // found with AwaitWaiter(2s).
        const TimePoint at = TimePoint{} + fromStart;
        // The 60 s are real time and only end a test that would hang. An ASSERT leaves this
        // function alone, so the calling test goes on after the failure is noted.
        ASSERT_TRUE(m_changed.wait_for(own, 60s,
                                       [&] {
                                           // The match is exact: a thread waiting for a different
                                           // moment does not satisfy it, which is how the tests
                                           // check the length of a pause.
                                           return std::find(m_deadlines.begin(), m_deadlines.end(),
                                                            at) != m_deadlines.end();
                                       }))
            << "nothing waits for " << fromStart.count() << " ms";
    }
    // Moves the time under the lock but calls the wake function after letting it go. WaitUntil
    // takes m_mutex while it holds the caller's lock; waking with m_mutex held could take the two
    // in the opposite order and deadlock.
    void Advance(std::chrono::milliseconds span) {
        std::function<void()> wake;
        {
            std::lock_guard own(m_mutex);
            m_now += span;
            wake = m_wake;
        }
        if (wake) {
            wake();
        }
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    TimePoint m_now{};
    std::vector<TimePoint> m_deadlines;
    std::function<void()> m_wake;
};

// Receives the controller's notices, which may come from a print or watcher thread while the
// test's own thread waits. Writes happen under m_mutex, and the Await methods sleep on m_cv until
// the notice they need has come.
class RecordingHost : public orv::IRipJobHost {
public:
    void JobListChanged(int id, int mode) override {
        std::lock_guard lock(m_mutex);
        changes.emplace_back(id, mode);
    }
    // With a hold set, the print thread stops in its first progress report
    // (before that row is written) until the test releases it.
    void ProgressChanged(int, int, int percent, int) override {
        std::unique_lock lock(m_mutex);
        lastPercent = percent;
        // m_held is not reset, so one host holds at most one progress report, and the reports
        // after Release pass straight through. While it waits, m_cv has m_mutex released, so the
        // test can still call the other methods.
        if (m_hold && !m_held) {
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_hold; });
        }
    }
    // Has to be set before the report it is meant to catch. Jobs printed before the call do not
    // use up the hold, because m_held is set only while m_hold is true.
    void HoldFirstProgress() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    // Once this returns, the print thread is parked in its first report, so whatever the test does
    // next comes before that row is written.
    void AwaitHeld() {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_cv.wait_for(lock, 60s, [&] { return m_held; }));
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_cv.notify_all();
    }
    // One call with true and one with false is counted for a print. The counts run over the host's
    // whole life and are not reset between jobs.
    void PrintingChanged(bool printing) override {
        {
            std::lock_guard lock(m_mutex);
            (printing ? started : ended) += 1;
        }
        m_cv.notify_all();
    }
    void ThreadsEnded() override {
        {
            std::lock_guard lock(m_mutex);
            threadsEnded += 1;
        }
        m_cv.notify_all();
    }
    // Replaces the lines of the job before, so Told gives those of the last job that ended.
    void JobEnded(const std::vector<std::string>& lines) override {
        std::lock_guard lock(m_mutex);
        told = lines;
    }
    std::vector<std::string> Told() {
        std::lock_guard lock(m_mutex);
        return told;
    }
    // Waits for the n-th end since the host was made: a test that prints two jobs asks for 1 and
    // then for 2.
    void AwaitEnded(int n) {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_cv.wait_for(lock, 60s, [&] { return ended >= n; }));
    }
    int Started() {
        std::lock_guard lock(m_mutex);
        return started;
    }
    std::vector<std::pair<int, int>> changes;
    int lastPercent = -1;
    int started = 0;
    int ended = 0;
    int threadsEnded = 0;
    std::vector<std::string> told;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_held = false;
};

// The default margin of 13 dots is no whole number of bytes at one or two bits per dot, so the
// content begins inside a byte. Margin and width make 50 dots: 7 bytes at one bit, 13 bytes at
// two.
struct RipShape {
    int bits = 1;
    int channels = 4;
    int rows = 7;
    int width = 37;
    int left = 13;
    int top = 5;
    std::string version = "003";
    std::vector<std::string> inks{"C", "M", "Y", "K"};
};

// Rows of random dots right of the left margin, packed as the file keeps them.
struct RipFixture {
    RipShape shape;
    std::vector<std::vector<Bytes>> rows;  // [row][channel]

    // Counts dots from the start of the packed row, left margin included, highest bits first. With
    // two bits, dot 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4. There is no range
    // check, so the caller keeps `dot` below left + width.
    int Dot(int row, int channel, int dot) const {
        const Bytes& r = rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)];
        const int bit = dot * shape.bits;
        return (r[static_cast<std::size_t>(bit / 8)] >> (8 - shape.bits - bit % 8)) &
               ((1 << shape.bits) - 1);
    }

    // Fills `rows` and writes the same bytes to the file, so the memory copy is what the printed
    // rows are judged against. The seed makes the dots the same on each run. A failed ASSERT
    // returns from Write only, not from the test.
    void Write(const std::filesystem::path& path, unsigned seed) {
        auto h = std::make_unique<RipFileHeader>();
        h->m_strVersion = shape.version;
        h->m_strPrinterName = "OrvaneTestRecorder";
        h->m_strDateTime = "01/02/24_03:04:05";
        h->m_strResolution = "360*360";
        h->m_dHorRes = 360;
        h->m_dVerRes = 360;
        h->m_dWidth = 200;
        h->m_dHeight = 150;
        h->m_dTop = 3;
        h->m_nWidthDots = shape.width;
        h->m_nRows = shape.rows;
        h->m_nLeftDots = shape.left;
        h->m_nTopRows = shape.top;
        h->m_nBitsPerDot = shape.bits;
        h->m_nPreviewWidth = 2;
        h->m_nPreviewHeight = 4;
        h->m_pPreview.assign(24, 77);
        h->m_nChannels = shape.channels;
        // Runs over the ink names and not over `channels`, so a shape that changes one has to
        // change the other, as the five-channel case does.
        for (std::size_t c = 0; c < shape.inks.size(); ++c) {
            h->m_strInkName[c] = shape.inks[c];
        }
        // Rounded up to whole bytes: at two bits, (13 + 37) * 2 = 100 bits, and (100 + 7) / 8 = 13
        // bytes.
        const std::size_t rowBytes =
            static_cast<std::size_t>(((shape.left + shape.width) * shape.bits + 7) / 8);
        std::mt19937 random(seed);
        rows.assign(static_cast<std::size_t>(shape.rows), {});
        for (auto& row : rows) {
            for (int c = 0; c < shape.channels; ++c) {
                Bytes packed(rowBytes, 0);
                // Starts at the margin, so the margin's bits and the padding at the row's end stay
                // 0. ExpectPlaced relies on that when it expects nothing outside the content.
                for (int d = shape.left; d < shape.left + shape.width; ++d) {
                    const int value = static_cast<int>(random() % (1u << shape.bits));
                    const int bit = d * shape.bits;
                    packed[static_cast<std::size_t>(bit / 8)] |=
                        static_cast<std::uint8_t>(value << (8 - shape.bits - bit % 8));
                }
                row.push_back(std::move(packed));
            }
        }
        CRipFile file;
        // The header is moved into the file here; `h` is empty from this line on.
        ASSERT_TRUE(file.Open(path, std::move(h)));
        // Chunks go out row by row and, within a row, in channel order, the order in which Dot
        // looks them up.
        for (const auto& row : rows) {
            for (const auto& chunk : row) {
                file.WriteChunk(std::span<const std::uint8_t>(chunk));
            }
        }
        ASSERT_EQ(file.CloseWrite(), nullptr);
    }
};

// Note the order of the arguments: distance, copies, offset, with both lengths in millimetres.
// Everything else in the request keeps its default, so a test that needs a mask or record data
// sets it afterwards.
RipJobRequest Req(const std::string& file, double distance, double copies, double offset) {
    RipJobRequest r;
    r.file = file;
    r.copyDistance = distance;
    r.copies = copies;
    r.leftOffset = offset;
    return r;
}

int DotOf(const Bytes& row, int dot, int bits) {
    const int bit = dot * bits;
    // Dots past the end read as 0, since a printer may hand back fewer bytes than the output width
    // needs. This is the difference from RipFixture::Dot, which expects a dot inside the row.
    if (static_cast<std::size_t>(bit / 8) >= row.size()) {
        return 0;
    }
    return (row[static_cast<std::size_t>(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

// The first `width` dots of a packed row (dots past its end are 0).
std::vector<int> DotsOf(const Bytes& row, int width, int bits) {
    std::vector<int> dots(static_cast<std::size_t>(width));
    for (int d = 0; d < width; ++d) {
        dots[static_cast<std::size_t>(d)] = DotOf(row, d, bits);
    }
    return dots;
}

// What a printer received below the top rows: [job row - top rows][file
// channel][dot of the output row].
using ReceivedDots = std::vector<std::vector<std::vector<int>>>;

// Whole bytes of shift: the content moves by the offset (in printer dots)
// rounded toward the file's margin to a byte of dots.
int ShiftDots(const RipFixture& f, int offsetDots) {
    const int b = f.shape.bits;
    // The division truncates toward zero, for negative values too. With a margin of 13 at one bit,
    // an offset of 14 gives 1 / 8 = 0 and no shift; an offset of 0 gives -13 / 8 = -1, so the
    // content moves left by 8 dots and starts at dot 5. At two bits, an offset of 56 gives 86 / 8
    // = 10 bytes, which is 40 dots.
    return ((offsetDots - f.shape.left) * b / 8) * 8 / b;
}

// Every received dot is the file's dot placed by the geometry: copies a
// period apart, nothing in the gaps, the content shifted by whole bytes.
// A printer that alters bytes on the way (`sent`, on each packed row) is
// judged against the expected row altered the same way.
void ExpectPlaced(const RipFixture& f, const orv::RipJobGeometry& g, int shiftDots,
                  const ReceivedDots& received, const std::function<void(Bytes&)>& sent = {}) {
    const int b = f.shape.bits;
    // The size is checked before any row is looked at: a job that sent too few or too many rows
    // fails here and not as a wrong dot further on.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(g.totalRows - g.topRows));
    for (std::size_t a = 0; a < received.size(); ++a) {
        ASSERT_EQ(received[a].size(), static_cast<std::size_t>(f.shape.channels)) << "row " << a;
        // The row's place within its copy. Values from shape.rows up to the period lie in the gap
        // and expect blank rows; a last partial copy simply ends at the row count.
        const int k = static_cast<int>(a) % g.period;
        for (int channel = 0; channel < f.shape.channels; ++channel) {
            const auto& dots = received[a][static_cast<std::size_t>(channel)];
            ASSERT_GE(dots.size(), static_cast<std::size_t>(g.outputWidth));
            // The expected row is built as packed bytes, not compared dot by dot at once, because
            // `sent` changes whole bytes and so may alter several dots together.
            Bytes packed(static_cast<std::size_t>((g.outputWidth * b + 7) / 8), 0);
            for (int dot = 0; dot < g.outputWidth; ++dot) {
                // Goes back from the output dot to the file's dot. A source left of the margin or
                // right of the content stays 0, and content shifted past either edge of the output
                // is not visited at all.
                const int source = dot - shiftDots;
                if (k < f.shape.rows && source >= f.shape.left &&
                    source < f.shape.left + f.shape.width) {
                    const int bit = dot * b;
                    packed[static_cast<std::size_t>(bit / 8)] |=
                        static_cast<std::uint8_t>(f.Dot(k, channel, source) << (8 - b - bit % 8));
                }
            }
            if (sent) {
                sent(packed);
            }
            for (int dot = 0; dot < g.outputWidth; ++dot) {
                const int expected = DotOf(packed, dot, b);
                ASSERT_EQ(dots[static_cast<std::size_t>(dot)], expected)
                    << "row " << g.topRows + static_cast<int>(a) << " channel " << channel
                    << " dot " << dot;
            }
        }
    }
}

class RipPrintJobTest : public ::testing::Test {
protected:
    // The printer's name and settings have to be in the profile before Make, where the calibration
    // loads them. That is why they are written here and tests change them before they call Make.
    void SetUp() override {
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", 4);
        profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 360);
        profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 360);
        orv::Context::Default().SetMessageSink(&sink);
        orv::Context::Default().SetPrintJobPrompt(&stopPrompt);
    }
    void TearDown() override {
        // The context was given the addresses of fixture members, so they are taken back before
        // those members are destroyed.
        orv::Context::Default().SetMessageSink(nullptr);
        orv::Context::Default().SetPrintJobPrompt(nullptr);
    }
    // Takes effect through the settings Make loads, so it is called before Make in each round of a
    // loop.
    void UseBits(int bits) {
        profile->WriteProfileInt(CRecordingPrinter::kName, "BitsPerDot", bits);
    }
    // Loads the settings first, so that the controller is built on a calibration that already has
    // its printer. The controller uses the fixture's calibration, clock and host, and therefore
    // must not outlive the test body.
    std::unique_ptr<CRipPrintController> Make(RipJobVariant variant = RipJobVariant::Dialog) {
        calibration.LoadSettings();
        auto c = std::make_unique<CRipPrintController>(variant, calibration,
                                                       orv::Context::Default(), clock);
        c->SetHost(&host);
        return c;
    }
    CRecordingPrinter& Recorder() {
        // An unchecked cast: valid only while the profile names the recording printer or one
        // derived from it. Tests that choose another kind of printer go through
        // calibration.Printer().
        return static_cast<CRecordingPrinter&>(*calibration.Printer());
    }
    // Runs the current job's start and print thread body on this thread.
    void PrintHere(CRipPrintController& c) {
        // PrintJob works on the current job, so one has to be selected first. With everything on
        // this thread, the job has ended when the function returns and the test needs no waiting.
        c.SelectNextJob();
        // If the start is refused, the ASSERT returns before PrintLoop, so the loop does not run
        // without a started job.
        ASSERT_EQ(c.PrintJob(), 1);
        c.PrintLoop();
    }

    // Members are built in this order and destroyed in reverse, so the test's profile is in place
    // before the calibration is made and is put back only after the members below are gone.
    ScopedAppProfile profile;
    ScopedRecordingPrinter registration;
    orv::RecordingMessageSink sink;
    ScriptedStopReason stopPrompt;
    LoggingCalibration calibration;
    FakeClock clock;
    RecordingHost host;
    orv::test::TempDir dir;
};

// The two expected counts are written out by hand and not worked out in the test, because the
// rounding of a fractional number of copies is what several cases are about.
struct PlacementCase {
    const char* name;
    int bits;
    double copies;
    double distance;  // mm
    double offset;    // mm
    int expectGaps;
    int expectCopies;
};

TEST(RipJobGeometryTest, CopiesNoJobCanPrintAreRefusedBeforeTheyBecomeCounts) {
    const auto header = orv::test::MakeHeader(7, 2, 40);
    // Reason 0 means accepted. The two sides of the limit are both here: 100000 passes and
    // 100000.5 does not. NaN compares false with every bound, so a plain range check could let it
    // through; an infinite or huge value would overflow when converted to an integer count.
    const struct {
        double copies;
        int reason;
    } cases[] = {{-3, 61493},
                 {-std::numeric_limits<double>::infinity(), 61493},
                 {1e12, 61203},
                 {100000.5, 61203},
                 {std::numeric_limits<double>::infinity(), 61203},
                 {std::numeric_limits<double>::quiet_NaN(), 61203},
                 {100000, 0},
                 {2.5, 0}};
    for (const auto& c : cases) {
        orv::RipJobGeometry g;
        EXPECT_EQ(orv::ComputeRipJobGeometry(RipJobVariant::Dialog, *header, c.copies, 0, 0, 720,
                                             720, 0, 0, nullptr, 0, 0, g),
                  c.reason)
            << c.copies;
    }
}

TEST_F(RipPrintJobTest, EveryReceivedRowIsTheDecodedChunkPlacedByTheGeometry) {
    // A fraction of a copy counts as a further gap only above a small threshold: 3.000001 copies
    // have 2 gaps, as exactly 3 would, while 3.00005 have 3. The number of copies told to the
    // printer is 3 for both, yet 1.5 copies are told as 2.
    const PlacementCase cases[] = {
        {"one copy, offset just right of the file's margin", 1, 1, 0, 1, 0, 1},
        {"two copies 10 mm apart", 1, 2, 10, 0, 1, 2},
        {"one and a half copies", 2, 1.5, 3, 5, 1, 2},
        {"fraction below the threshold", 1, 3.000001, 1, 2, 2, 3},
        {"fraction above the threshold", 2, 3.00005, 1, 2, 3, 3},
        {"offset left of the margin cuts whole bytes", 1, 1, 0, 0, 0, 1},
        {"offset right of the margin shifts the rows", 2, 2, 0, 4, 1, 2},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        UseBits(tc.bits);
        RipFixture fixture;
        fixture.shape.bits = tc.bits;
        const auto path = dir / (std::string(tc.name) + ".rip");
        fixture.Write(path, 7);
        auto c = Make();
        ASSERT_GT(c->AddJob(Req(path.string(), tc.distance, tc.copies, tc.offset)), 0);
        PrintHere(*c);
        // The window is told which RIP file went to which printer.
        const std::vector<std::string> told = host.Told();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0], "RIP file: " + path.string());
        EXPECT_EQ(told[1].rfind("Printed on ", 0), 0u) << told[1];

        const int Rc = fixture.shape.rows;
        const int Tr = fixture.shape.top;
        const int b = tc.bits;
        // Truncated, not rounded: 10 mm at 360 dots per inch is 141.73 and gives 141 rows.
        const int D = static_cast<int>(tc.distance / 25.4 * 360);
        const int X = static_cast<int>(tc.offset / 25.4 * 360);
        // The fraction is cut once, from the whole sum. For one and a half copies 3 mm apart, 7 *
        // 1.5 + 1 * 42 + 5 = 57.5 gives 57 rows; for two copies 10 mm apart, 14 + 141 + 5 = 160.
        const int T = static_cast<int>(Rc * tc.copies + tc.expectGaps * D + Tr);
        if (tc.distance == 10) {
            EXPECT_EQ(D, 141);
        }
        EXPECT_EQ(c->Geometry().gaps, tc.expectGaps);
        EXPECT_EQ(c->Geometry().totalRows, T);
        EXPECT_EQ(Recorder().Copies(), tc.expectCopies);
        const auto rows = Recorder().Rows();
        // The recorder gets nothing for the top rows, and one entry per channel for each row below
        // them: with 160 rows in all, (160 - 5) * 4 = 620 entries.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>((T - Tr) * 4));
        ReceivedDots received(static_cast<std::size_t>(T - Tr));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            // Entries come row by row with the channels in order, so entry 6 is channel 2 of the
            // second row. The numbers start at the top rows, because a row keeps its place in the
            // whole job.
            ASSERT_EQ(r.row, Tr + static_cast<int>(i / 4));
            ASSERT_EQ(r.channel, static_cast<int>(i % 4));
            received[i / 4].push_back(DotsOf(r.bytes, c->Geometry().outputWidth, b));
        }
        ExpectPlaced(fixture, c->Geometry(), ShiftDots(fixture, X), received);
        EXPECT_EQ(c->Jobs().size(), 0u) << "a completed job leaves the list";
        EXPECT_EQ(Recorder().JobsEnded(), 1);
        EXPECT_EQ(g_printerBusy.load(), 0);
    }
}

// The row planes of an RTL stream after its set-up block (uncompressed),
// row by row: a row ends with its "W" plane. Empty when the stream is cut.
std::vector<std::vector<Bytes>> RtlRowPlanes(const Bytes& stream) {
    // Built from the iterators, so zero bytes in the stream are kept and positions in `text` are
    // also positions in `stream`.
    const std::string text(stream.begin(), stream.end());
    const std::string start = "\x1b*b0M";
    std::size_t at = text.find(start);
    if (at == std::string::npos) {
        return {};
    }
    at += start.size();
    // Starts with one open row, and each "W" opens the next. After a complete stream the last row
    // is therefore an empty one, which pop_back removes below.
    std::vector<std::vector<Bytes>> rows(1);
    while (text.compare(at, 3, "\x1b*b") == 0) {
        // Reads one transfer: the escape prefix, a decimal length, the letter and then that many
        // bytes. For a length of 7 the digits end at the letter, the data starts one byte later,
        // and the next command follows 8 bytes after the letter.
        std::size_t end = at + 3;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end == at + 3 || end >= text.size() || (text[end] != 'V' && text[end] != 'W')) {
            return {};
        }
        const std::size_t length = std::stoul(text.substr(at + 3, end - at - 3));
        // A length that runs past the end means the stream was cut, and this is checked before the
        // bytes are copied.
        if (end + 1 + length > stream.size()) {
            return {};
        }
        const auto first = stream.begin() + static_cast<std::ptrdiff_t>(end + 1);
        rows.back().emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
        if (text[end] == 'W') {
            rows.emplace_back();
        }
        at = end + 1 + length;
    }
    rows.pop_back();
    // What is left has to be exactly the closing commands, so a truncated end or stray bytes count
    // as a cut stream. The literal is in two pieces because a hex escape takes as many hex digits
    // as follow, and the E would become part of it.
    if (text.substr(at) !=
        "\x1b*rC\x1b"
        "E") {
        return {};
    }
    return rows;
}

// A channel image the printer plug-in wrote: the dot values row by row, as
// libtiff's own tiffinfo decodes the samples (ImageMagick gives the size;
// it reads two-bit min-is-white samples without inverting them, so its
// intensities cannot judge the codes).
std::vector<std::vector<int>> PluginImageDots(const std::filesystem::path& image, int bits) {
    const std::string size = Capture("identify -format '%w %h' '" + image.string() + "' 2>&1");
    int w = 0;
    int h = 0;
    if (std::sscanf(size.c_str(), "%d %d", &w, &h) != 2) {
        // ADD_FAILURE and an empty result are used because the ASSERT macros return without a
        // value and cannot stand in a function that returns one. The caller then stops at its
        // check of the row count.
        ADD_FAILURE() << image << ": " << size;
        return {};
    }
    const std::string dump = Capture("tiffinfo -d '" + image.string() + "' 2>&1");
    if (dump.find("min-is-white") == std::string::npos) {
        ADD_FAILURE() << image << " does not keep ink as the darker value";
        return {};
    }
    Bytes samples;
    // If the dump has no "Strip 0:", find gives npos and min turns that into the end of the text.
    // substr then returns an empty string instead of throwing, and the byte count below reports
    // the failure.
    std::istringstream lines(dump.substr(std::min(dump.find("Strip 0:"), dump.size())));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Strip ", 0) == 0) {
            continue;
        }
        std::istringstream hex(line);
        for (std::string byte; hex >> byte;) {
            samples.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
        }
    }
    // Each image row is padded to whole bytes, so the rounding is done per row and not once for
    // the image.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8;
    // Warnings or missing strips in the tool's output would shift the samples, so the total has to
    // fit the size exactly before it is cut into rows.
    if (samples.size() != rowBytes * static_cast<std::size_t>(h)) {
        ADD_FAILURE() << image << " gave " << samples.size() << " bytes for " << size;
        return {};
    }
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < h; ++y) {
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(rowBytes * y);
        rows.push_back(
            DotsOf(Bytes(first, first + static_cast<std::ptrdiff_t>(rowBytes)), w, bits));
    }
    return rows;
}

struct PrinterCase {
    const char* printer;
    int bits;
    double copies;
    double distance;  // mm
    double offset;    // mm
};

// The same check runs on two quite different routes. The network printer's bytes are caught by a
// listener and parsed with RtlRowPlanes; the plug-in's result is read back from the images it
// wrote. Both are brought into the form ExpectPlaced takes: row, file channel, dot.
TEST_F(RipPrintJobTest, ANetworkPrinterAndThePluginPrinterReceiveTheChunksPlacedByTheGeometry) {
    const PrinterCase cases[] = {
        {"Mutohvj1604", 1, 2, 1, 1},
        {"Mutohvj1604", 2, 1.5, 0.5, 0},
        {"RARAvododa", 1, 2, 1, 1},
        {"RARAvododa", 2, 1.5, 0.5, 0.2},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.printer) + " at " + std::to_string(tc.bits) + " bits");
        const std::string tag = std::string(tc.printer) + std::to_string(tc.bits);
        // The sink keeps messages over all rounds, and each round expects none.
        sink.Clear();
        profile->WriteProfileString("DigitalPrinter", "PrinterName", tc.printer);
        std::unique_ptr<orv::test::LoopbackListener> listener;
        const auto pluginOutput = dir / ("plugin-" + tag);
        // The factory makes the plug-in printer by name; the port model is
        // registered as a site that ships it would.
        std::unique_ptr<orv::ScopedPrinterRegistration> model;
        // Declared outside the branch, `model` and `listener` live to the end of the round, past
        // the point where the printer is made and the received bytes are read.
        if (std::string(tc.printer) == "Mutohvj1604") {
            model = std::make_unique<orv::ScopedPrinterRegistration>(tc.printer, [] {
                return std::make_unique<CMutohVJPrinter>(CMutohVJPrinter::Model::VJ1604);
            });
            listener = std::make_unique<orv::test::LoopbackListener>();
            profile->WriteProfileString(tc.printer, "PrinterPortName", "NIC");
            // RtlRowPlanes understands uncompressed planes only, so compression is switched off
            // here.
            profile->WriteProfileInt(tc.printer, "Compression", 0);
            profile->WriteProfileInt(tc.printer, "Dot", tc.bits);
            profile->WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
            profile->WriteProfileInt("DigitalPrinter", "PrinterPortNumber", listener->Port());
        } else {
            const auto settings = dir / ("plugin-" + tag + ".ini");
            // The shipped settings come first and the test's own lines are appended. The stream is
            // a temporary that closes at the end of the statement, so the file is complete before
            // Make loads the printer.
            std::ofstream(settings)
                << orv::ReadWholeFile(std::filesystem::path(ORV_PROGRAM_DIR) / "plugins" /
                                      "VEDEzozerAvu.ini")
                << "\nBitsPerDot=" << tc.bits << "\nDotSizes=" << (tc.bits == 2 ? 3 : 1)
                << "\nOutputFolder=" << pluginOutput.string() << "\n";
            setenv("VEDEZOZERAVU_CONFIG", settings.c_str(), 1);
        }
        RipFixture fixture;
        fixture.shape.bits = tc.bits;
        const auto path = dir / (tag + ".rip");
        fixture.Write(path, 21);
        auto c = Make();
        ASSERT_NE(calibration.Printer(), nullptr);
        ASSERT_GT(c->AddJob(Req(path.string(), tc.distance, tc.copies, tc.offset)), 0);
        PrintHere(*c);
        ASSERT_EQ(calibration.Printer()->BitsPerDot(), tc.bits);
        // The streamed text is evaluated only when the check fails, and then there is a first
        // message to show.
        EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
        EXPECT_TRUE(c->Jobs().empty()) << "the job completed";
        const orv::RipJobGeometry g = c->Geometry();
        const int res = calibration.Printer()->HorResolution();
        // Uses the printer's own resolution, not the file's 360, since these printers bring their
        // own settings.
        const int X = static_cast<int>(tc.offset / 25.4 * res);
        ASSERT_EQ(g.leftOffsetDots, X);
        const int b = tc.bits;
        ReceivedDots received(static_cast<std::size_t>(g.totalRows - g.topRows));
        // The printer orders its planes by its own ink table.
        std::vector<int> planeOf;
        for (const std::string& ink : fixture.shape.inks) {
            planeOf.push_back(calibration.FindChannel(ink));
            ASSERT_GE(planeOf.back(), 0) << ink;
        }

        if (listener) {
            // The controller goes before the printer it prints on; only then is the printer
            // dropped and the stream complete for reading.
            c.reset();
            calibration.SetPrinter(nullptr);  // closes the connection
            const auto planes = RtlRowPlanes(listener->Received());
            // Here the stream holds the top rows as well, sent as empty planes, unlike the rows
            // the recorder keeps. The comparison below therefore skips g.topRows.
            ASSERT_EQ(planes.size(), static_cast<std::size_t>(g.totalRows));
            for (int n = 0; n < g.topRows; ++n) {
                for (const Bytes& plane : planes[static_cast<std::size_t>(n)]) {
                    EXPECT_TRUE(plane.empty()) << "top row " << n;
                }
            }
            for (std::size_t a = 0; a < received.size(); ++a) {
                const auto& row = planes[static_cast<std::size_t>(g.topRows) + a];
                ASSERT_EQ(row.size(), 4u);
                for (int channel = 0; channel < 4; ++channel) {
                    const int plane = planeOf[static_cast<std::size_t>(channel)];
                    received[a].push_back(
                        DotsOf(row[static_cast<std::size_t>(plane)], g.outputWidth, b));
                }
            }
        } else {
            c.reset();
            calibration.SetPrinter(nullptr);
            unsetenv("VEDEZOZERAVU_CONFIG");
            // The plug-in gets the rows from the left offset the printer was told.
            const int cut = g.printerLeftDots;
            for (int channel = 0; channel < 4; ++channel) {
                std::filesystem::path image;
                for (const auto& entry : std::filesystem::directory_iterator(pluginOutput)) {
                    // The leading "-ch" and the trailing ".tif" enclose the number, so plane 1
                    // does not also match plane 11.
                    if (entry.path().filename().string().ends_with(
                            "-ch" + std::to_string(planeOf[static_cast<std::size_t>(channel)]) +
                            ".tif")) {
                        image = entry.path();
                    }
                }
                ASSERT_FALSE(image.empty()) << "no image of channel " << channel;
                const auto dots = PluginImageDots(image, b);
                ASSERT_EQ(dots.size(), received.size());
                for (std::size_t a = 0; a < dots.size(); ++a) {
                    // Puts the cut dots back as zeros on the left, so that positions count from
                    // the start of the output row again, as ExpectPlaced expects.
                    std::vector<int> row(static_cast<std::size_t>(cut), 0);
                    row.insert(row.end(), dots[a].begin(), dots[a].end());
                    // The larger of the two sizes is used, so the row is only ever lengthened with
                    // zeros and no received dot is dropped.
                    row.resize(
                        std::max<std::size_t>(row.size(), static_cast<std::size_t>(g.outputWidth)));
                    received[a].push_back(std::move(row));
                }
            }
        }
        // The network model lowers the bytes its command language reserves.
        const auto lowered = [](Bytes& row) {
            for (std::uint8_t& byte : row) {
                if (byte == 0x07 || byte == 0x1B || byte == 0x2A) {
                    --byte;
                }
            }
        };
        ExpectPlaced(fixture, g, ShiftDots(fixture, X), received,
                     listener ? std::function<void(Bytes&)>(lowered) : nullptr);
        EXPECT_EQ(g_printerBusy.load(), 0);
    }
}

// A mask of a rectangle: dots [x0, x1) of rows [y0, y1).
class RectMask : public orv::IPieceMask {
public:
    RectMask(int x0, int y0, int x1, int y1) : m_x0(x0), m_y0(y0), m_x1(x1), m_y1(y1) {}
    Box BoundingBox() const override { return {m_x0, m_y0, m_x1, m_y1}; }
    // Writes one bit per dot, whatever the printer's bits per dot, highest bit first. It only sets
    // bits, so the caller has to pass cleared bytes. A non-zero `fill` sets every dot of the row.
    void GetRowBits(int row, int fill, int width, BYTE* out, int) const override {
        for (int d = 0; d < width; ++d) {
            const bool in = row >= m_y0 && row < m_y1 && d >= m_x0 && d < m_x1;
            if (in || fill) {
                out[d / 8] |= static_cast<BYTE>(0x80 >> (d % 8));
            }
        }
    }

private:
    int m_x0, m_y0, m_x1, m_y1;
};

TEST_F(RipPrintJobTest, APieceMaskKeepsOnlyTheDotsInsideThePiece) {
    for (int bits : {1, 2}) {
        SCOPED_TRACE(bits);
        UseBits(bits);
        RipFixture fixture;
        fixture.shape.bits = bits;
        fixture.shape.left = 0;
        fixture.shape.width = 48;
        fixture.shape.rows = 10;
        const auto path = dir / ("piece" + std::to_string(bits) + ".rip");
        fixture.Write(path, 11);
        auto c = Make();
        RipJobRequest request = Req(path.string(), 0, 1, 0);
        // The right and lower bounds are exclusive: dots 8 to 39 of rows 2 to 6 are kept.
        request.pieceMask = std::make_shared<RectMask>(8, 2, 40, 7);
        ASSERT_GT(c->AddJob(request), 0);
        PrintHere(*c);
        const auto& g = c->Geometry();
        // The piece's width runs from dot 0 to the mask's right edge, hence 40 and not 32. The
        // rows likewise run to the lower edge, plus the top rows: 7 + 5 = 12.
        EXPECT_EQ(g.pieceWidth, 40);
        EXPECT_EQ(g.pieceRows, 7 + fixture.shape.top);
        const auto rows = Recorder().Rows();
        // Seven of the file's ten rows are sent. Rows 0 and 1 lie above the piece but still go out
        // blank, to keep the piece in its place, while the three rows below it are left out.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(7 * 4));
        for (const auto& r : rows) {
            const int a = r.row - fixture.shape.top;
            for (int dot = 0; dot < 40; ++dot) {
                // At two bits per dot this also shows that one mask bit covers both bits of a dot:
                // a mask applied bit by bit would spoil values inside the piece.
                const bool inside = a >= 2 && a < 7 && dot >= 8 && dot < 40;
                const int expected = inside ? fixture.Dot(a, r.channel, dot) : 0;
                ASSERT_EQ(DotOf(r.bytes, dot, bits), expected)
                    << "row " << r.row << " channel " << r.channel << " dot " << dot;
            }
        }
    }
}

// Each case spoils one thing and leaves the rest matching the printer, so the message shows which
// check refused the job. The job counts as cancelled and not as waiting; otherwise the next start
// would choose it again.
TEST_F(RipPrintJobTest, AFileThatFailsACheckEndsOnceAsCancelledWithThePrinterFree) {
    struct Case {
        const char* name;
        RipShape shape;
        int printerBits;
        bool removeFile;
        const char* message;
    };
    RipShape twoBits;
    twoBits.bits = 2;
    RipShape fiveChannels;
    fiveChannels.channels = 5;
    fiveChannels.inks = {"C", "M", "Y", "K", "LC"};
    RipShape oldVersion;
    oldVersion.version = "002";
    RipShape strangeInk;
    strangeInk.inks = {"C", "M", "Y", "Gold"};
    const Case cases[] = {
        {"bits per dot", twoBits, 1, false, "Printer Mode is not match the file!"},
        {"channels", fiveChannels, 1, false, "Channel number of file is not match printer's"},
        {"version", oldVersion, 1, false, "Unsupport this file "},
        {"ink", strangeInk, 1, false, "Ink configure error!"},
        {"gone", RipShape{}, 1, true, "open RIP file error!"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sink.Clear();
        UseBits(tc.printerBits);
        RipFixture fixture;
        fixture.shape = tc.shape;
        const auto path = dir / (std::string(tc.name) + ".rip");
        fixture.Write(path, 3);
        if (tc.shape.version != "003") {
            // The writer always writes its own version: change it in the file.
            std::string bytes = orv::ReadWholeFile(path);
            // Replaces the first "003" with text of the same length, so nothing after it in the
            // file moves.
            bytes.replace(bytes.find("003"), 3, tc.shape.version);
            std::ofstream(path, std::ios::binary) << bytes;
        }
        auto c = Make();
        const int id = c->AddJob(Req(path.string(), 0, 1, 0));
        ASSERT_GT(id, 0);
        // Removed only after AddJob, which does not accept a missing file. The case is about a
        // file that disappears while its job waits in the list.
        if (tc.removeFile) {
            std::filesystem::remove(path);
        }
        EXPECT_EQ(c->StartNextJob(), 0);
        EXPECT_EQ(c->GetJobStatus(id), orv::kIdsRipCancel);
        EXPECT_EQ(c->CurrentJobId(), 0);
        EXPECT_EQ(g_printerBusy.load(), 0);
        // Exactly one message: the failure is reported once, and the prefix check leaves room for
        // details after the fixed words.
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0].text.rfind(tc.message, 0), 0u) << sink.Messages()[0].text;
        // Cancelled jobs are skipped: the queue is not blocked by it.
        EXPECT_EQ(c->StartNextJob(), 0);
        EXPECT_EQ(sink.Messages().size(), 1u);
    }
}

TEST_F(RipPrintJobTest, TheProductionRecordCarriesAreaCopiesPercentAndTheStopReason) {
    calibration.logging = true;
    UseBits(1);
    RipFixture fixture;
    const auto path = dir / "logged.rip";
    fixture.Write(path, 5);
    auto c = Make();
    RipJobRequest request = Req(path.string(), 0, 2, 0);
    request.materialId = 3;
    request.printNumber = "P-9";
    request.operatorId = 2;
    const int id = c->AddJob(request);
    PrintHere(*c);
    ASSERT_EQ(calibration.records.size(), 1u);
    ASSERT_EQ(calibration.begun.size(), 1u);
    EXPECT_EQ(calibration.begun[0].number, "P-9");
    EXPECT_EQ(calibration.begun[0].material, 3);
    EXPECT_EQ(calibration.begun[0].op, 2);
    const auto& done = calibration.records[0];
    EXPECT_EQ(done.reason, 1);
    EXPECT_EQ(done.mode, "OrvaneTestRecorder_360*360");
    // A finished job logs its whole area, though its last row's progress is 99 %.
    EXPECT_NEAR(done.area, 0.2 * 0.15 * 2, 1e-12);
    EXPECT_EQ(stopPrompt.asked, 0);
    EXPECT_EQ(c->GetJobStatus(id), 0);

    // A cancelled job asks the reason, stays Waiting, and its next print
    // records its area again.
    const int again = c->AddJob(request);
    c->SelectNextJob();
    ASSERT_EQ(c->PrintJob(), 1);
    // Set after PrintJob and before PrintLoop, so the loop finds the flag as soon as it runs.
    Recorder().SetStopFlag(1);
    c->PrintLoop();
    ASSERT_EQ(calibration.records.size(), 2u);
    EXPECT_EQ(calibration.records[1].reason, 4);
    EXPECT_EQ(stopPrompt.asked, 1);
    EXPECT_EQ(c->GetJobStatus(again), orv::kIdsRipWaiting);
    // The stopped job is still Waiting, so it can be selected again without being added again.
    // This checks that the first attempt did not use up the data for its record.
    PrintHere(*c);
    ASSERT_EQ(calibration.records.size(), 3u);
    EXPECT_GT(calibration.records[2].area, 0.0);
    EXPECT_EQ(calibration.records[2].mode, "OrvaneTestRecorder_360*360");
}

// A logged job that a failure ended is recorded as failed: its printer's
// port failing in a row, or in its last write as the job ends after every
// row went out. The operator is told why and then asked the reason; without
// an answer the record says the job failed (reason 2), with one it keeps
// the operator's. The job stays in the list, to be printed again.
TEST_F(RipPrintJobTest, ALoggedJobThatFailsIsRecordedAsFailed) {
    calibration.logging = true;
    UseBits(1);
    constexpr const char* kFailingPort = "OrvaneTestFailingPort";
    profile->WriteProfileString("DigitalPrinter", "PrinterName", kFailingPort);
    RipFixture fixture;
    const auto path = dir / "failing.rip";
    fixture.Write(path, 5);
    // The two kinds of failure differ in their messages: a failure in a row gives two and one in
    // the last write gives a single one, with the port's error last in both. An answer of -1
    // stands for no reason chosen and is stored as 2, whereas the chosen 3 is kept.
    const struct {
        const char* name;
        int failingRow;
        int answer;
        int stored;
        std::size_t messages;  // the last says why
    } cases[] = {
        {"in a row", fixture.shape.top + 2, -1, 2, 2},
        {"in the last write", CFailingPortPrinter::kAtEnd, -1, 2, 1},
        {"in the last write, a reason chosen", CFailingPortPrinter::kAtEnd, 3, 3, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sink.Clear();
        // The fixture's records and the count of questions go on over all rounds, so they are
        // cleared to let each case expect exactly one.
        calibration.records.clear();
        stopPrompt.asked = 0;
        stopPrompt.reason = tc.answer;
        // The factory holds `tc` by reference, which is valid because the registration ends with
        // this round of the loop. It has to exist before Make, which creates the printer by this
        // name.
        const orv::ScopedPrinterRegistration failing(kFailingPort, [&tc] {
            return std::make_unique<CFailingPortPrinter>(orv::Context::Default(), tc.failingRow);
        });
        auto c = Make();
        const int id = c->AddJob(Req(path.string(), 0, 1, 0));
        PrintHere(*c);
        ASSERT_EQ(calibration.records.size(), 1u);
        EXPECT_EQ(calibration.records[0].reason, tc.stored);
        EXPECT_EQ(stopPrompt.asked, 1);
        ASSERT_EQ(sink.Messages().size(), tc.messages);
        EXPECT_EQ(sink.Messages().back().text, CFailingPortPrinter::kError);
        EXPECT_EQ(c->GetJobStatus(id), orv::kIdsRipWaiting);
        EXPECT_EQ(g_printerBusy.load(), 0);
    }
}

// A printer whose library was refused where it lies: made, but inactive,
// with the library's reason.
class CRefusedLibraryPrinter : public CRecordingPrinter {
public:
    static constexpr const char* kName = "OrvaneTestRefusedLibrary";
    static constexpr const char* kWhy = "libRefused.so lies in a folder other users may write";

    explicit CRefusedLibraryPrinter(orv::Context& context) : CRecordingPrinter(context) {
        // Marks the printer as made but not usable; LoadProblem then supplies the reason the
        // operator is to hear.
        m_active = 0;
    }
    std::optional<orv::Error> LoadProblem() const override {
        return orv::Error(orv::Error::kPlainText, {orv::ErrorArg(kWhy)});
    }
};

// Print on such a printer starts nothing: the operator who asked hears why,
// naming the library, once, and the job waits as it was.
TEST_F(RipPrintJobTest, PrintOnAPrinterWhoseLibraryWasRefusedSaysWhyAndTheJobWaits) {
    UseBits(1);
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CRefusedLibraryPrinter::kName);
    const orv::ScopedPrinterRegistration refused(CRefusedLibraryPrinter::kName, [] {
        return std::make_unique<CRefusedLibraryPrinter>(orv::Context::Default());
    });
    RipFixture fixture;
    const auto path = dir / "refused.rip";
    fixture.Write(path, 1);
    // Both variants have to tell the operator, since the request came from a person and not from
    // the watcher.
    for (const RipJobVariant variant : {RipJobVariant::Dialog, RipJobVariant::Bar}) {
        SCOPED_TRACE(variant == RipJobVariant::Dialog ? "the dialog" : "the bar");
        sink.Clear();
        auto c = Make(variant);
        const int id = c->AddJob(Req(path.string(), 0, 1, 0));
        c->PrintJobNow(id);
        // No print thread may be left behind by a refused start, and the job keeps its Waiting
        // status, so it can be printed once the library loads.
        EXPECT_FALSE(c->PrintThreadRunning());
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_NE(sink.Messages()[0].text.find(CRefusedLibraryPrinter::kWhy), std::string::npos)
            << sink.Messages()[0].text;
        EXPECT_EQ(c->GetJobStatus(id), orv::kIdsRipWaiting);
    }
}

// The program is told to end (the session closes) while a RIP job prints
// from the window: the job stops at its next row as a cancel does, and its
// record ends with no reason, asked of nobody.
TEST_F(RipPrintJobTest, ASignalToEndTheProgramStopsTheJobAndAsksNoReason) {
    calibration.logging = true;
    UseBits(1);
    RipFixture fixture;
    const auto path = dir / "ended.rip";
    fixture.Write(path, 5);
    auto c = Make();
    const int id = c->AddJob(Req(path.string(), 0, 2, 0));
    c->SelectNextJob();
    ASSERT_EQ(c->PrintJob(), 1);
    // Has to be installed before the signal is raised: by default SIGTERM ends the process, and
    // the test with it. raise returns only after the handler has run, so PrintLoop starts with the
    // request already made.
    orv::test::StopSignalsInstalled handlers;
    ASSERT_EQ(::raise(SIGTERM), 0);
    c->PrintLoop();
    // The stop is noticed before the first row, so none reaches the printer.
    EXPECT_TRUE(Recorder().Rows().empty());
    ASSERT_EQ(calibration.records.size(), 1u);
    EXPECT_EQ(calibration.records[0].reason, -1);
    EXPECT_EQ(stopPrompt.asked, 0);
    EXPECT_EQ(c->GetJobStatus(id), orv::kIdsRipWaiting);
}

class AskedConnection : public ScriptedStopReason {
public:
    int AskStopReason(CAdoConnection* connection) override {
        askedOn = connection;
        // Goes on to the base class so that the count and the scripted answer still work.
        return ScriptedStopReason::AskStopReason(connection);
    }
    CAdoConnection* askedOn = nullptr;
};

TEST_F(RipPrintJobTest, ADataDbKeepsTheJobsChoicesAreaAndStopReason) {
    UseBits(1);
    const auto dbFolder = dir / "program";
    std::filesystem::create_directories(dbFolder);
    CProduceDB db(*profile.operator->(), &sink, dbFolder);
    ASSERT_TRUE(db.CreateDatabase());
    ASSERT_TRUE(db.m_connection.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {"Ann"}));
    ASSERT_TRUE(
        db.m_connection.Execute("INSERT INTO Meterial (MeterialName) VALUES (?)", {"Silk"}));
    ASSERT_TRUE(
        db.m_connection.Execute("INSERT INTO StopReason (Reason) VALUES (?)", {"Head strike"}));
    AskedConnection prompt;
    prompt.reason = 3;
    // Replaces the fixture's prompt with a local one. It is put back further down, before the
    // local object goes out of scope, because the context holds only its address.
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    DatabaseCalibration logging(db);
    logging.LoadSettings();
    // Built by hand and not with Make, because it has to use the calibration that logs to the
    // database. For the same reason the printer is reached through `logging` below and not through
    // Recorder().
    CRipPrintController c(RipJobVariant::Dialog, logging, orv::Context::Default(), clock);
    c.SetHost(&host);

    RipFixture fixture;
    const auto path = dir / "logged.rip";
    fixture.Write(path, 5);
    RipJobRequest request = Req(path.string(), 0, 2, 0);
    request.materialId = 1;
    request.printNumber = "P-9";
    request.operatorId = 2;
    c.AddJob(request);
    c.SelectNextJob();
    ASSERT_EQ(c.PrintJob(), 1);
    c.PrintLoop();
    EXPECT_EQ(prompt.asked, 0) << "a completed job asks no reason";

    // A second job stopped after its first row: the reason is asked on the
    // database's connection.
    request.copies = 1;
    request.printNumber = "P-10";
    c.AddJob(request);
    c.SelectNextJob();
    ASSERT_EQ(c.PrintJob(), 1);
    // The flag has to be set after the job began but before its first row is finished. The loop
    // therefore runs on its own thread and is held in its first report, so the stop falls at the
    // same row on each run.
    host.HoldFirstProgress();
    std::thread printing([&] { c.PrintLoop(); });
    host.AwaitHeld();
    static_cast<CRecordingPrinter&>(*logging.Printer()).SetStopFlag(1);
    host.Release();
    printing.join();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(prompt.askedOn, &db.m_connection);
    orv::Context::Default().SetPrintJobPrompt(&stopPrompt);

    // Read with the sqlite3 program and not through the connection under test, so only what really
    // reached the database file counts. Fields come separated by "|", in the order of the expected
    // text.
    const std::string rows =
        Capture("sqlite3 -batch '" + (dbFolder / CProduceDB::kFileName).string() +
                "' \"SELECT MeterialID, OperatorID, StopReasonID, PrintNo, PrintFiles, PrintParam, "
                "printf('%.6f', PrintArea) FROM PrintRecord ORDER BY PrintID\" 2>&1");
    const double completedArea = 0.2 * 0.15 * 2;
    // The stopped job's progress is that of its first row.
    const int T2 = fixture.shape.rows + fixture.shape.top;
    // The first row printed is row 5 of 12, and the integer division gives 500 / 12 = 41 per cent.
    // The record then holds 0.03 * 0.41 = 0.0123 square metres.
    const double stoppedArea = 0.2 * 0.15 * 1 * (fixture.shape.top * 100 / T2) / 100.0;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "1|2|1|P-9|%s|OrvaneTestRecorder_360*360|%.6f\n"
                  "1|2|3|P-10|%s|OrvaneTestRecorder_360*360|%.6f\n",
                  path.c_str(), completedArea, path.c_str(), stoppedArea);
    EXPECT_EQ(rows, expected);
}

TEST_F(RipPrintJobTest, MenuUpgradeAndSelectionFollowTheStatuses) {
    RipFixture fixture;
    const auto path = dir / "list.rip";
    fixture.Write(path, 1);
    auto c = Make();
    for (int i = 0; i < 3; ++i) {
        // Ids count up from 1 in the order the jobs are added; the missing file below gives 0
        // instead of an id.
        ASSERT_EQ(c->AddJob(Req(path.string(), 12.5, 2.5, 0)), i + 1);
    }
    EXPECT_EQ(c->AddJob(Req((dir / "missing.rip").string(), 0, 1, 0)), 0);
    const auto job = c->FindJob(1);
    ASSERT_TRUE(job);
    // The texts are in centimetres while the header and the request are in millimetres: 200 by 150
    // becomes 20.00 by 15.00, the file's top of 3 becomes 0.30, and the distance 12.5 becomes
    // 1.25.
    EXPECT_EQ(job->sizeText, "20.00cm*15.00cm");
    EXPECT_EQ(job->offsetText, "X:0.00cm  Y:0.30cm");
    EXPECT_EQ(orv::RipJobDistanceText(job->copyDistance, c->UnitFactor(), c->UnitName()), "1.25cm");
    EXPECT_EQ(orv::RipJobCopiesText(job->copies), "2.50");
    EXPECT_EQ(c->Jobs().front().id, 3) << "newest first";

    // Job 1 is already the next to print, so there is nothing to swap it with and it has to stay
    // as it is.
    c->MoveJobUp(1);
    EXPECT_TRUE(c->FindJob(1));
    EXPECT_EQ(c->FindJob(1)->file, path.string());
    c->SetJobStatus(3, orv::kIdsRipCancel);
    // Moving up swaps the jobs' contents between neighbouring ids, so the cancelled status is
    // found under id 2 afterwards. Code that remembers an id across a move then means a different
    // job.
    c->MoveJobUp(3);
    EXPECT_EQ(c->GetJobStatus(2), orv::kIdsRipCancel) << "ids 3 and 2 swapped";
    EXPECT_EQ(c->GetJobStatus(3), orv::kIdsRipWaiting);

    struct MenuCase {
        int status;
        bool del, cancel, cont, upgrade;
    };
    for (const MenuCase& m : {MenuCase{orv::kIdsRipWaiting, true, true, false, true},
                              MenuCase{orv::kIdsRipCancel, true, false, true, true},
                              MenuCase{orv::kIdsRipPrinting, false, false, false, false}}) {
        // The status is forced on the same job, so only the status can account for the difference
        // between the menus.
        c->SetJobStatus(1, m.status);
        const auto menu = c->MenuFor(1);
        EXPECT_TRUE(menu.shown);
        EXPECT_EQ(menu.deleteEnabled, m.del);
        EXPECT_EQ(menu.cancelEnabled, m.cancel);
        EXPECT_EQ(menu.continueEnabled, m.cont);
        EXPECT_EQ(menu.upgradeEnabled, m.upgrade);
        EXPECT_TRUE(menu.printEnabled);
    }
    EXPECT_FALSE(c->MenuFor(99).shown);
    EXPECT_FALSE(c->RemoveJob(1)) << "a printing job stays";
    c->SetJobStatus(1, orv::kIdsRipWaiting);
    // The list shows the newest job first, but printing takes the lowest waiting id.
    c->SelectNextJob();
    EXPECT_EQ(c->CurrentJobId(), 1);
    EXPECT_TRUE(c->RemoveJob(1));
    // Removing the current job also clears the current id, so it does not point at a job that is
    // gone.
    EXPECT_EQ(c->CurrentJobId(), 0);
    c->SelectNextJob();
    EXPECT_EQ(c->CurrentJobId(), 3) << "the cancelled id 2 is skipped";
}

TEST_F(RipPrintJobTest, CutPieceKeysAddJobsPauseAndStop) {
    RipFixture fixture;
    const auto path = dir / "keys.rip";
    fixture.Write(path, 2);
    auto c = Make();
    c->PieceCommand(20, std::make_shared<RectMask>(0, 0, 8, 8), 1, 2);
    EXPECT_TRUE(c->Jobs().empty()) << "no Browse values kept yet";
    c->SetPieceTemplate(Req(path.string(), 0, 1, 0));
    // The template alone is not enough: a job is added only when Browse values and a mask are both
    // there.
    c->PieceCommand(20, nullptr);
    EXPECT_TRUE(c->Jobs().empty()) << "no mask handed over";
    c->PieceCommand(20, std::make_shared<RectMask>(0, 0, 8, 8), 1, 0);
    ASSERT_EQ(c->Jobs().size(), 1u);
    EXPECT_TRUE(c->Jobs()[0].pieceMask);
    EXPECT_EQ(c->Jobs()[0].pieceX, 1);

    // 24 starts it; 22 pauses the print thread between rows, 23 stops it.
    host.HoldFirstProgress();
    c->PieceCommand(24);
    host.AwaitHeld();
    c->PieceCommand(22);
    host.Release();
    // A paused print thread waits 500 ms at a time on the clock. The time is still 0 here, so
    // finding that deadline proves that the thread has reached its pause.
    clock.AwaitWaiter(500ms);
    EXPECT_EQ(Recorder().RowCount(), 4u) << "paused after its first row";
    // Stopping has to work from within the pause: the test does not move the clock, and the row
    // count stays at four, one entry per channel.
    c->PieceCommand(23);
    host.AwaitEnded(1);
    EXPECT_EQ(Recorder().RowCount(), 4u);
    EXPECT_EQ(c->GetJobStatus(1), orv::kIdsRipWaiting);
    // 25 removes the current job once nothing prints.
    c->SelectNextJob();
    c->PieceCommand(25);
    EXPECT_TRUE(c->Jobs().empty());
}

TEST_F(RipPrintJobTest, TheDialogsWatcherStartsTheFirstJobAtOnceAndTheNextAfterTwentySeconds) {
    RipFixture fixture;
    const auto path = dir / "watch.rip";
    fixture.Write(path, 9);
    auto c = Make();
    c->SetContinuous(true);
    c->StartWatcher();
    clock.AwaitWaiter(1s);  // the empty list polled every second
    // Both jobs are added while the clock stands still, so the watcher sees them together when the
    // second is over.
    c->AddJob(Req(path.string(), 0, 1, 0));
    c->AddJob(Req(path.string(), 0, 1, 0));
    clock.Advance(1s);
    host.AwaitEnded(1);
    EXPECT_EQ(host.Started(), 1);
    // The job was started at 1 s and the watcher looks again a second later. At 2 s it finds the
    // print ended and begins the pause, hence the deadline 2 + 20 = 22 s.
    clock.AwaitWaiter(2s);
    clock.Advance(1s);
    clock.AwaitWaiter(22s);
    EXPECT_EQ(host.Started(), 1) << "the next job waits 20 s";
    clock.Advance(20s);
    host.AwaitEnded(2);
    EXPECT_EQ(host.Started(), 2);
    EXPECT_TRUE(c->Jobs().empty());
    // RequestClose comes first and FinishClose completes it; by then the host has to have heard
    // exactly once that the threads ended.
    c->RequestClose();
    c->FinishClose();
    EXPECT_EQ(host.threadsEnded, 1);
}

TEST_F(RipPrintJobTest, TheBarsWatcherPausesAfterEveryJobAndWaitsForABusyPrinter) {
    RipFixture fixture;
    const auto path = dir / "bar.rip";
    fixture.Write(path, 4);
    auto c = Make(RipJobVariant::Bar);
    ASSERT_EQ(c->AddJob(Req(path.string(), 0, 1, 0)), 1);
    EXPECT_EQ(c->FindJob(1)->area, 0) << "the bar keeps no production data";
    // Another output holds the printer: the bar leaves its job waiting.
    {
        // The busy flag is changed under its lock, as another output taking the printer would do
        // it.
        std::lock_guard lock(g_printerLock);
        g_printerBusy = 1;
    }
    c->SetContinuous(true);
    c->StartWatcher();
    // The watcher waiting for its next second shows that it has looked at the busy printer and
    // gone on, so the check for no begun job is not merely too early.
    clock.AwaitWaiter(1s);
    EXPECT_EQ(Recorder().JobsBegun(), 0);
    {
        std::lock_guard lock(g_printerLock);
        g_printerBusy = 0;
    }
    clock.Advance(1s);
    host.AwaitEnded(1);
    EXPECT_EQ(Recorder().JobsBegun(), 1);
    // After a job the watcher pauses 20 s even with continuous printing off.
    c->SetContinuous(false);
    clock.AwaitWaiter(2s);
    clock.Advance(1s);
    // The clock stays at 2 s and does not reach this deadline, so the close that follows has to
    // end the watcher in the middle of its pause.
    clock.AwaitWaiter(22s);
    c->RequestClose();
    c->FinishClose();
}

TEST_F(RipPrintJobTest, CancelCurrentPausesTheThreadWhileTheQuestionIsOpen) {
    RipFixture fixture;
    // Many more rows than the one expected, so a thread that did not pause or stop would show in
    // the row count.
    fixture.shape.rows = 50;
    const auto path = dir / "cancel.rip";
    fixture.Write(path, 6);
    auto c = Make(RipJobVariant::Bar);
    c->AddJob(Req(path.string(), 0, 1, 0));
    c->SetContinuous(true);
    std::size_t rowsWhileAsked = 0;
    host.HoldFirstProgress();
    ASSERT_EQ(c->StartNextJob(), 1);
    host.AwaitHeld();
    // The question is passed as a function and runs while the print thread is asked to pause. The
    // hold is released only inside it: the thread finishes its first row, finds the pause and
    // waits, and the count taken then is the one that must not change. Returning true confirms the
    // cancel.
    c->CancelCurrent([&] {
        host.Release();
        clock.AwaitWaiter(500ms);
        rowsWhileAsked = Recorder().RowCount();
        return true;
    });
    host.AwaitEnded(1);
    EXPECT_EQ(rowsWhileAsked, 4u);
    EXPECT_EQ(Recorder().RowCount(), rowsWhileAsked) << "no row after the question";
    EXPECT_FALSE(c->Continuous()) << "the bar's cancel stops continuous printing";
    EXPECT_EQ(c->GetJobStatus(1), orv::kIdsRipWaiting);
}

}  // namespace
