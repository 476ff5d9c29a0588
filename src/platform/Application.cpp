/*
 * Gives the application its title and a single route for errors: HandleException passes them to
 * the running instance's report, or to Qt's log when Instance finds no TApplication.
 */
#include "Application.h"

#include <QFileInfo>
#include <QtGlobal>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Report.SetTitle(Title());
}

QString TApplication::Title() const
{
    return QFileInfo(applicationFilePath()).completeBaseName();
}

TApplication* TApplication::Instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::HandleException(const QString& message, const std::optional<QString>& key)
{
    if (TApplication* application = Instance())
        application->Report.Report(message, key);
    else
        qWarning("%s", qPrintable(message));
}
