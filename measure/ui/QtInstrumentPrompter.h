#pragma once
// The GUI's instrument prompter: a question asked on another thread is
// queued to the GUI thread as a window-modal box and answered when the user
// closes it; a stop closes the box and answers Cancel (No for Yes/No).

#include <QObject>

#include "measure/MeasureTypes.h"

namespace orv {

class CQtInstrumentPrompter : public QObject, public IInstrumentPrompter {
    Q_OBJECT
public:
    explicit CQtInstrumentPrompter(QObject* parent = nullptr);
    int Ask(std::string_view text, unsigned type, std::stop_token stop) override;
};

}  // namespace orv
