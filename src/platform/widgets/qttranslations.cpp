/*
 * Installs Qt's own Brazilian Portuguese translations once per application, finding an earlier
 * install by the translator's object name.
 */
#include "platform/widgets/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace r200 {

bool installQtTranslations()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    const QString name = QStringLiteral("r200QtTranslator");
    // A translator already installed under this name makes a second call return true without
    // loading again.
    if (application->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly))
        return true;
    // Owned by the application: no static QObject may outlive it at unload.
    auto *translator = new QTranslator(application);
    translator->setObjectName(name);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted, so a later call tries again.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace r200
