#pragma once
// String-table texts as the colour dialogs show them.

#include <QString>
#include <QStringList>

#include "color/ColorSetupDlgModel.h"
#include "platform/Strings.h"

namespace orv::colorui {

inline QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// A '|'-separated text; part index of it ("" past the end).
inline QString TrPart(int id, int index) {
    const auto parts = SplitResourceList(LoadString(id));
    return index >= 0 && index < static_cast<int>(parts.size())
               ? QString::fromStdString(parts[static_cast<std::size_t>(index)])
               : QString();
}

inline QStringList TrList(int id) {
    QStringList list;
    for (const auto& part : SplitResourceList(LoadString(id))) {
        list << QString::fromStdString(part);
    }
    return list;
}

}  // namespace orv::colorui
