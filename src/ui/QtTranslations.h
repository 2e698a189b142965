#pragma once

// Qt's own texts (the file chooser's "Look in", "Open", "Cancel", the standard buttons) in the
// program's language, Ukrainian, and, over it, in the language of the system's locale where Qt has
// a translation for it. Installed for the life of the object.

#include <QString>

#include <memory>
#include <vector>

class QLocale;
class QTranslator;

namespace korvel::ui {

class TQtTranslations {
public:
    TQtTranslations();
    ~TQtTranslations();
    TQtTranslations(const TQtTranslations&) = delete;
    TQtTranslations& operator=(const TQtTranslations&) = delete;

    // How many of the catalogues were found and installed.
    std::size_t Installed() const { return FTranslators.size(); }

private:
    void Install(const QLocale& ALocale, const QString& AFolder);

    std::vector<std::unique_ptr<QTranslator>> FTranslators;
};

}  // namespace korvel::ui
