#pragma once
// Gives Qt's own button texts (OK, Cancel, Yes, No ... of button boxes and
// message boxes) from the string table, so they follow the program's
// language like every other text rather than the system's Qt translations.

#include <QTranslator>

class CStringTableTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs one translator for the running application (once; later calls do
// nothing). It reads the running language at each look-up.
void InstallStringTableTranslator();
