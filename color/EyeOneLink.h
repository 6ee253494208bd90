#pragma once
// The program's one link to a colour-measuring instrument, as the colour
// picker and the colour books use it: a state word, a count of new
// measurements and the last measured L*, a*, b*. The measuring thread writes
// them and the dialogs' timers read them, so all are atomic. Without an
// instrument (the default link) the state stays 0 and nothing is measured.
//
// CEyeOneMeasureButton is the measure button both dialogs share: what it
// shows, what a click starts and how a new measurement is taken.

#include <atomic>
#include <optional>

#include "color/ColorSetup.h"

// State word bits.
constexpr int kEyeOnePresent = 1;
constexpr int kEyeOneMeasuring = 2;
constexpr int kEyeOneModeSet = 4;
constexpr int kEyeOneCalibrated = 8;

class IEyeOneLink {
public:
    virtual ~IEyeOneLink() = default;

    // Sets single reflectance on an EyeOne-type instrument and the mode bit.
    virtual void SetDefaultMode() = 0;
    // Calibrates on the white tile; the calibrated bit on success.
    virtual void Calibrate() = 0;
    // 1 starts the automatic measuring, 0 stops it.
    virtual void SetAutoMeasure(int on) = 0;

    // The measuring side: stores the colour, then counts it.
    void StoreMeasurement(float L, float a, float b);
    // The dialogs' side: true and the colour when a measurement waits (the
    // count is cleared).
    bool TakeMeasurement(float& L, float& a, float& b);

    std::atomic<int> m_nState{0};
    std::atomic<int> m_nNewMeasurements{0};
    std::atomic<float> m_fL{0.0f};
    std::atomic<float> m_fA{0.0f};
    std::atomic<float> m_fB{0.0f};
};

// The link without an instrument.
class CEyeOneLink : public IEyeOneLink {
public:
    void SetDefaultMode() override {}
    void Calibrate() override {}
    void SetAutoMeasure(int) override {}
};

extern CEyeOneLink g_eyeOneLink;
// The installed link, else g_eyeOneLink.
IEyeOneLink& EyeOneLink();
// Not owned; null restores g_eyeOneLink.
void SetEyeOneLink(IEyeOneLink* link);

// What the measure button looks like.
struct MeasureButtonLook {
    bool visible = false;
    bool enabled = false;
    // Up, pressed and disabled bitmaps 1750, 1748, 1749; otherwise 1749 for all.
    bool liveBitmaps = false;
    bool pushed = false;
};

class CEyeOneMeasureButton {
public:
    explicit CEyeOneMeasureButton(IEyeOneLink& link = EyeOneLink()) : m_link(link) {}

    // The dialog's first paint: with a calibrated instrument present,
    // measuring starts by itself.
    void OnFirstPaint();
    // The one-second timer: follows the state word and hands over a new
    // measurement as 8-bit Lab.
    std::optional<PickerLab> OnTimer();
    // A click (only while an instrument is present) toggles measuring; the
    // timer's work runs at once and may hand over a measurement.
    std::optional<PickerLab> OnClick();

    const MeasureButtonLook& Look() const { return m_look; }
    int ButtonState() const { return m_nButtonState; }

private:
    IEyeOneLink& m_link;
    int m_nButtonState = 0;  // 0 released, -1 pressed
    int m_nLastState = 0;
    MeasureButtonLook m_look;
};

// 8-bit Lab of a measured colour: L x 255 / 100, a + 128, b + 128, each
// rounded half away from zero and kept to 0..255.
PickerLab MeasuredLab(float L, float a, float b);
