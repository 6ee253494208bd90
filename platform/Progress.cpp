/*
 * Connects long operations to the indicator that a context's factory creates, and translates their
 * fixed captions. The constructors all end in the one taking a context, which asks the factory
 * once; StepIt then forwards each position to that indicator. A factory installed later does not
 * reach a window already built.
 */
#include "platform/Progress.h"

#include <climits>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Strings.h"

void SetProgressFactory(IProgressFactory* factory) {
    orv::Context::Default().SetProgressFactory(factory);
}
IProgressFactory* GetProgressFactory() {
    return orv::Context::Default().ProgressFactory();
}

CProgressWnd::CProgressWnd(int range, const char* caption)
    : CProgressWnd(range, caption ? std::string_view(caption) : std::string_view()) {}

CProgressWnd::CProgressWnd(int range, std::string_view caption)
    : CProgressWnd(orv::Context::Default(), range, caption) {}

CProgressWnd::CProgressWnd(orv::Context& context, int range, std::string_view caption)
    : m_range(range == 0 ? INT_MAX : range) {
    if (IProgressFactory* f = context.ProgressFactory()) {
        // The factory gets the caller's range as given: a 0 arrives there as 0, while GetRange
        // reports INT_MAX.
        m_indicator = f->Create(range, caption);
    }
}

CProgressWnd::~CProgressWnd() = default;

int CProgressWnd::StepIt(int position) {
    m_position = position;
    return m_indicator ? m_indicator->Step(position) : 0;
}

std::string ProgressCaptionInLanguage(std::string_view caption) {
    static constexpr struct {
        std::string_view english;
        int id;
        bool named;  // followed by the file's name
    } kCaptions[] = {
        {"Printing...", 67446, false}, {"Loading", 67447, false},  {"Loading...", 67448, false},
        {"Reading", 67449, false},     {"Loading  ", 67450, true}, {"Saving  ", 67451, true},
        {"Prepare  ", 67452, true},
    };
    // The two trailing spaces keep the kinds apart: "Loading  a.txt" equals no plain caption,
    // starts with "Loading  " and leaves "a.txt" as the name.
    for (const auto& c : kCaptions) {
        if (!c.named && caption == c.english) {
            return LoadString(c.id);
        }
        if (c.named && caption.starts_with(c.english)) {
            const std::string name(caption.substr(c.english.size()));
            return orv::FormatC(LoadString(c.id).c_str(), name.c_str());
        }
    }
    return std::string(caption);
}
