/*
 * Keeps five stored curves and, in m_control, a working copy of the points being edited. ShowCurve
 * fills the copy from a stored curve, and SelectChannel writes it back into the curve of
 * m_nChannel before it shows another. BuildDensityTable works on the copy, while loading and
 * saving deal with the stored curves. Edits therefore reach the file only after a SelectChannel,
 * and loaded curves reach the control only after a ShowCurve.
 */
#include "printers/DensityCurves.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "core/ops/ImageToolkit.h"
#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"

CDensityCurves::CDensityCurves() {
    ResetAll();
}

void CDensityCurves::SetDefault(int curve) {
    auto& p = m_points[static_cast<std::size_t>(curve)];
    // A straight line through the middle. Since y runs downwards, (0, 100) is the bottom left
    // corner, which the density table turns into 0, and (100, 0) the top right, which becomes
    // 2550.
    p[0] = POINT{0, 100};
    p[1] = POINT{50, 50};
    p[2] = POINT{100, 0};
    m_nPointCount[static_cast<std::size_t>(curve)] = 3;
}

std::filesystem::path CDensityCurves::DefaultPath() const {
    return orv::ProgramFolder() / (m_strColorName + ".cha");
}

void CDensityCurves::LoadCurveFile(const std::filesystem::path& path, std::string_view colorName) {
    // The name must be set before the path, because DefaultPath builds the file name from it. Both
    // stay set even when the file cannot be read.
    m_strColorName.assign(colorName);
    m_strCurveFile = path.empty() ? DefaultPath() : path;
    orv::NamedFileStream in(m_strCurveFile);
    if (!in) {
        return;
    }
    // Five curves of 16 points are a few hundred bytes.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::istringstream words(text);
    // Gives no value at the end of the text, for a word that is not a number and for one outside
    // the 32-bit range.
    auto next = [&words]() -> std::optional<int> {
        std::string w;
        if (!(words >> w)) {
            return std::nullopt;
        }
        const auto v = orv::ParseInt(w);
        if (!v || *v < INT32_MIN || *v > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(*v);
    };
    const auto count = next();
    if (!count || *count != kCurves) {
        return;
    }
    // The file is read into locals, so one that breaks off halfway cannot leave a mix of old and
    // new curves.
    decltype(m_points) points{};
    decltype(m_nPointCount) counts{};
    for (int c = 0; c < kCurves; ++c) {
        const auto n = next();
        // The count is checked before it serves as an index bound for the fixed array of 16
        // points.
        if (!n || *n < 0 || *n > kMaxPoints) {
            return;
        }
        counts[static_cast<std::size_t>(c)] = *n;
        for (int i = 0; i < *n; ++i) {
            const auto x = next();
            const auto y = next();
            if (!x || !y) {
                return;
            }
            points[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = POINT{*x, *y};
        }
    }
    // The control still holds the points from before the load. ShowCurve has to come before the
    // next SelectChannel, which would otherwise copy those old points over the loaded curve.
    m_points = points;
    m_nPointCount = counts;
}

BOOL CDensityCurves::SaveCurveFile(const std::filesystem::path& path) const {
    std::string text = orv::FormatC("%d\n", kCurves);
    for (int c = 0; c < kCurves; ++c) {
        text += orv::FormatC("%d\n", m_nPointCount[static_cast<std::size_t>(c)]);
        for (int i = 0; i < m_nPointCount[static_cast<std::size_t>(c)]; ++i) {
            const POINT& p = m_points[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            text += orv::FormatC("%d\t%d\n", static_cast<int>(p.x), static_cast<int>(p.y));
        }
    }
    try {
        orv::WriteFileAtomic(path.empty() ? DefaultPath() : path, text);
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

void CDensityCurves::SetPoints(const POINT* points, int count) {
    // A stored curve may have up to 16 points, but those after the tenth do not reach the control.
    // The points must not lie in m_control itself, since assign may not read from the vector it
    // fills.
    count = std::clamp(count, 0, kControlPoints);
    m_control.assign(points, points + count);
}

void CDensityCurves::ShowCurve(int curve) {
    curve = std::clamp(curve, 0, kCurves - 1);
    SetPoints(Points(curve), PointCount(curve));
}

void CDensityCurves::SelectChannel(int curve) {
    // The copy back must come before m_nChannel changes, or the edits would land in the newly
    // chosen curve.
    auto& shown = m_points[static_cast<std::size_t>(m_nChannel)];
    const int n = std::min(static_cast<int>(m_control.size()), kMaxPoints);
    std::copy(m_control.begin(), m_control.begin() + n, shown.begin());
    m_nPointCount[static_cast<std::size_t>(m_nChannel)] = n;
    m_nChannel = std::clamp(curve, 0, kCurves - 1);
    ShowCurve(m_nChannel);
}

void CDensityCurves::ResetCurrent() {
    // The stored curve is reset first and then shown, so unsaved edits in the control are dropped.
    SetDefault(m_nChannel);
    ShowCurve(m_nChannel);
}

void CDensityCurves::ResetAll() {
    for (int c = 0; c < kCurves; ++c) {
        SetDefault(c);
    }
    ShowCurve(m_nChannel);
}

int CDensityCurves::BuildDensityTable() {
    const int n = static_cast<int>(m_control.size());
    if (n == 0) {
        return -1;
    }
    std::vector<POINT> scaled(m_control);
    for (POINT& p : scaled) {
        // Points from a file may lie anywhere; outside the graph they only
        // make the spline longer, so they are held to it.
        p.x = std::clamp<LONG>(p.x, 0, 100) * 2550 / 100;
        // Turns percent into table units and flips y to run upwards: the point (50, 30) becomes
        // (1275, 1785). A y down to -100 gives up to 5100 here, and the table limits it to 2550
        // later.
        p.y = 2550 - 2550 * std::clamp<LONG>(p.y, -100, 100) / 100;
    }
    std::vector<POINT> flat(static_cast<std::size_t>(n) * 2550);
    CImageToolkit toolkit;
    const int made =
        toolkit.InterpolateCurve(n, scaled.data(), static_cast<int>(flat.size()), flat.data());
    if (made <= 0) {
        return -1;
    }
    std::vector<int> table(kTableSize, 0);
    const int firstX = std::clamp<int>(flat[0].x, 0, kTableSize - 1);
    const int firstY = std::clamp<int>(flat[0].y, 0, kTableSize - 1);
    // Left of the curve's first point the table holds that point's value.
    for (int i = 0; i < firstX; ++i) {
        table[static_cast<std::size_t>(i)] = firstY;
    }
    int lastX = 0, lastY = 0;
    for (int k = 0; k < made; ++k) {
        lastX = std::clamp<int>(flat[static_cast<std::size_t>(k)].x, 0, kTableSize - 1);
        lastY = std::clamp<int>(flat[static_cast<std::size_t>(k)].y, 0, kTableSize - 1);
        // Where several curve points share an x, the last one counts.
        table[static_cast<std::size_t>(lastX)] = lastY;
    }
    // From the last point to the right end the table keeps the last value.
    for (int i = lastX; i < kTableSize; ++i) {
        table[static_cast<std::size_t>(i)] = lastY;
    }
    // The held table is replaced only now, so each failure above leaves the previous one in place.
    m_densityTable = std::move(table);
    return 0;
}
