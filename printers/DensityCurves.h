#pragma once
// The density curves of a printer without their window: five curves ("ALL",
// cyan, magenta, yellow, black) of up to 16 control points each, the channel
// curve file (".cha") they are kept in, and the 2551-entry density table of
// the curve the curve control holds. The Density Adjust dialog owns one.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

class CDensityCurves {
public:
    static constexpr int kCurves = 5;
    static constexpr int kMaxPoints = 16;
    // The curve control keeps at most this many of the points it is given.
    static constexpr int kControlPoints = 10;
    static constexpr int kTableSize = 2551;

    CDensityCurves();

    // Stores the path (empty: "<program folder>/<colour name>.cha") and the
    // colour name, then reads the file; a missing or malformed file (first
    // number not 5, a count outside 0 to 16, an early end) leaves the curves.
    void LoadCurveFile(const std::filesystem::path& path, std::string_view colorName);
    // Empty path: "<program folder>/<colour name>.cha", the held path unchanged.
    // FALSE when the file cannot be written.
    BOOL SaveCurveFile(const std::filesystem::path& path) const;

    // The curve control's points (x, y in percent, y measured downwards).
    void SetPoints(const POINT* points, int count);
    const std::vector<POINT>& GetPoints() const { return m_control; }
    // Gives the control the stored points of the curve.
    void ShowCurve(int curve);
    // Copies the control's points back into the shown curve, then shows another.
    void SelectChannel(int curve);
    void ResetCurrent();
    void ResetAll();

    // Builds the table from the control's points: 0, or -1 (no curve; the
    // previous table stays).
    int BuildDensityTable();
    const std::vector<int>& DensityTable() const { return m_densityTable; }

    int PointCount(int curve) const { return m_nPointCount[static_cast<std::size_t>(curve)]; }
    const POINT* Points(int curve) const {
        return m_points[static_cast<std::size_t>(curve)].data();
    }
    int Channel() const { return m_nChannel; }
    const std::filesystem::path& CurveFile() const { return m_strCurveFile; }
    const std::string& ColorName() const { return m_strColorName; }

private:
    void SetDefault(int curve);
    std::filesystem::path DefaultPath() const;

    std::array<std::array<POINT, kMaxPoints>, kCurves> m_points{};
    std::array<int, kCurves> m_nPointCount{};
    int m_nChannel = 0;
    std::filesystem::path m_strCurveFile;
    std::string m_strColorName;
    std::vector<POINT> m_control;
    std::vector<int> m_densityTable;
};
