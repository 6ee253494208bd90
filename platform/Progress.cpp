#include "platform/Progress.h"

#include <climits>

#include "platform/Context.h"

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
        m_indicator = f->Create(range, caption);
    }
}

CProgressWnd::~CProgressWnd() = default;

int CProgressWnd::StepIt(int position) {
    m_position = position;
    return m_indicator ? m_indicator->Step(position) : 0;
}
