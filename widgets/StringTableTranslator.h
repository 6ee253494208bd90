#pragma once
// Gives Qt's own button texts (OK, Cancel, Yes, No ... of button boxes and
// message boxes) from the string table, so they follow the program's
// language like every other text rather than the system's Qt translations;
// the rest of Qt's own dialogs (file, print, page set-up) speak the running
// language through Qt's translations of it.

#include <QTranslator>

class CStringTableTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Qt's own translations of the two Chinese interfaces, the one of the
// running language answering; empty for English or where Qt's translations
// are not installed.
class CQtLanguageTranslator : public QTranslator {
public:
    explicit CQtLanguageTranslator(QObject* parent = nullptr);
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    QTranslator m_simplified;
    QTranslator m_traditional;
};

// Installs Qt's translations and, in front of them, the string table's for
// the running application (once; later calls do nothing). Both read the
// running language at each look-up.
void InstallStringTableTranslator();
