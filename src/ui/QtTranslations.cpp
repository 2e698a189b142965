#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvel::ui {

TQtTranslations::TQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale ukrainian(QLocale::Ukrainian, QLocale::Ukraine);
    Install(ukrainian, folder);
    // The last installed is asked first: the system's language wins where Qt speaks it. English
    // needs no catalogue, and over Ukrainian it would only mix the languages.
    const QLocale system = QLocale::system();
    if (system.language() != QLocale::Ukrainian && system.language() != QLocale::English &&
        system.language() != QLocale::C)
        Install(system, folder);
}

TQtTranslations::~TQtTranslations()
{
    for (const auto& translator : FTranslators)
        QCoreApplication::removeTranslator(translator.get());
}

void TQtTranslations::Install(const QLocale& ALocale, const QString& AFolder)
{
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(ALocale, QStringLiteral("qtbase"), QStringLiteral("_"), AFolder) &&
        QCoreApplication::installTranslator(translator.get()))
        FTranslators.push_back(std::move(translator));
}

}  // namespace korvel::ui
