/*
 * Sends errors to the application's one ErrorReport, whose boxes are titled with the executable's
 * base name.
 */
#include "window/ModelApplication.h"

#include <QFileInfo>
#include <QtGlobal>

ModelApplication::ModelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Report.SetTitle(Title());
}

QString ModelApplication::Title() const
{
    return QFileInfo(applicationFilePath()).completeBaseName();
}

ModelApplication* ModelApplication::Instance()
{
    return qobject_cast<ModelApplication*>(QCoreApplication::instance());
}

void ModelApplication::ReportError(const QString& message, const std::optional<QString>& key)
{
    // The cast gives null when no application exists or it is of another class; the message then
    // goes to Qt's log.
    if (ModelApplication* application = Instance())
        application->Report.Report(message, key);
    else
        qWarning("%s", qPrintable(message));
}
