/*
 * Answers the widgets' questions about application settings through a registered function, with
 * fixed defaults while no application object exists.
 */
#include "widgets/AppHost.h"

namespace {

// Called afresh on every AppHost() call, so no object pointer is kept here.
IAppHost* (*g_appHostSource)() = nullptr;

}  // namespace

IAppHost* AppHost() {
    return g_appHostSource != nullptr ? g_appHostSource() : nullptr;
}

void SetAppHostSource(IAppHost* (*source)()) {
    g_appHostSource = source;
}

int AppUnitSetting() {
    const IAppHost* app = AppHost();
    return app != nullptr ? app->UnitSetting() : 2;
}

int FieldUnit() {
    const IAppHost* app = AppHost();
    // A unit word of 0x12 gives 2; a 0 stays 0, not the default.
    return app != nullptr ? (app->UnitSetting() & 0xF) : 2;
}

bool AppRulersShown() {
    const IAppHost* app = AppHost();
    return app != nullptr && app->RulersShown();
}

QColor RubberLineColor() {
    static const QColor pens[8] = {Qt::black, Qt::white, Qt::red,     Qt::green,
                                   Qt::blue,  Qt::cyan,  Qt::magenta, Qt::yellow};
    const IAppHost* app = AppHost();
    const int index = app != nullptr ? app->RubberLineSetting() : 0;
    // An index outside 0 to 7, such as 8 or -1, falls back to black.
    return pens[index >= 0 && index < 8 ? index : 0];
}
