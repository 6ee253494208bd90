/*
 * Passes measured colours from the instrument's side to the dialogs and runs the measure button on
 * top of that. StoreMeasurement writes the colour and then raises a count; OnTimer polls the state
 * word, takes the waiting colour through TakeMeasurement and returns it as bytes. OnClick reuses
 * OnTimer, so a click can deliver a colour without waiting for the next tick.
 */
#include "color/EyeOneLink.h"

#include <algorithm>
#include <cmath>

CEyeOneLink g_eyeOneLink;

namespace {
std::atomic<IEyeOneLink*> g_link{nullptr};

BYTE ToByte(double value) {
    return static_cast<BYTE>(std::clamp(std::round(value), 0.0, 255.0));
}
}  // namespace

IEyeOneLink& EyeOneLink() {
    IEyeOneLink* link = g_link.load();
    return link != nullptr ? *link : g_eyeOneLink;
}

void SetEyeOneLink(IEyeOneLink* link) {
    // A button binds its link when constructed, so a later change does not reach existing buttons,
    // and the old link must outlive them.
    g_link.store(link);
}

void IEyeOneLink::StoreMeasurement(float L, float a, float b) {
    m_fL.store(L, std::memory_order_relaxed);
    m_fA.store(a, std::memory_order_relaxed);
    m_fB.store(b, std::memory_order_relaxed);
    // The count publishes the colour stored before it.
    m_nNewMeasurements.fetch_add(1, std::memory_order_release);
}

bool IEyeOneLink::TakeMeasurement(float& L, float& a, float& b) {
    // Clearing the count in one exchange hands a measurement out once. If three were stored since
    // the last call, only the latest colour is returned.
    if (m_nNewMeasurements.exchange(0, std::memory_order_acquire) == 0) {
        return false;
    }
    L = m_fL.load(std::memory_order_relaxed);
    a = m_fA.load(std::memory_order_relaxed);
    b = m_fB.load(std::memory_order_relaxed);
    return true;
}

PickerLab MeasuredLab(float L, float a, float b) {
    // L = 50 gives 127.5 and so 128. Rounding a and b before adding 128 matters for negative
    // halves: -0.5 becomes -1 and then 127, where rounding the sum would give 128.
    return {ToByte(std::round(L * 255.0 / 100.0)), ToByte(std::round(a) + 128.0),
            ToByte(std::round(b) + 128.0)};
}

void CEyeOneMeasureButton::OnFirstPaint() {
    const int state = m_link.m_nState.load();
    if ((state & kEyeOnePresent) != 0 && (state & kEyeOneCalibrated) != 0 && m_nButtonState == 0) {
        // Sets one bit atomically, so bits changed on another thread meanwhile are kept.
        m_link.m_nState.fetch_or(kEyeOneMeasuring);
        m_look.visible = true;
        m_look.enabled = true;
        m_look.liveBitmaps = true;
        m_nButtonState = -1;
    }
    m_look.pushed = m_nButtonState != 0;
}

std::optional<PickerLab> CEyeOneMeasureButton::OnTimer() {
    const int state = m_link.m_nState.load();
    if (state != m_nLastState) {
        m_nLastState = state;
        if ((state & kEyeOnePresent) == 0) {
            m_look.visible = false;
        } else {
            m_look.visible = true;
            m_look.enabled = true;
            m_look.liveBitmaps = (state & kEyeOneModeSet) != 0;
        }
    }
    float L = 0, a = 0, b = 0;
    // While the last state seen is 0, a waiting measurement is left counted rather than taken.
    if (m_nLastState != 0 && m_link.TakeMeasurement(L, a, b)) {
        return MeasuredLab(L, a, b);
    }
    return std::nullopt;
}

std::optional<PickerLab> CEyeOneMeasureButton::OnClick() {
    if ((m_link.m_nState.load() & kEyeOnePresent) == 0) {
        return std::nullopt;
    }
    m_nButtonState = m_nButtonState == 0 ? -1 : 0;
    std::optional<PickerLab> measured;
    if (m_nButtonState != 0) {
        m_link.m_nState.fetch_or(kEyeOneMeasuring);
        if ((m_link.m_nState.load() & kEyeOneModeSet) == 0) {
            m_link.SetDefaultMode();
        }
        // Read again because SetDefaultMode may just have set the mode bit, without which
        // calibration is not tried.
        const int state = m_link.m_nState.load();
        if ((state & kEyeOneModeSet) != 0 && (state & kEyeOneCalibrated) == 0) {
            m_link.Calibrate();
        }
        measured = OnTimer();
        m_link.SetAutoMeasure(1);
    } else {
        m_link.m_nState.fetch_and(~kEyeOneMeasuring);
    }
    m_look.pushed = m_nButtonState != 0;
    return measured;
}
