/*
 * Creates the application object first, since Qt needs it before any widget, then shows the window
 * and runs the event loop.
 */
#include <QIcon>

#include "window/ModelApplication.h"
#include "window/ModelWindow.h"

int main(int argc, char** argv)
{
    ModelApplication application(argc, argv);
    ModelApplication::setWindowIcon(QIcon(QStringLiteral(":/org.orlenda.Model.png")));
    ModelApplication::setDesktopFileName(QStringLiteral("org.orlenda.Model"));
    ModelWindow window;
    window.show();
    return application.exec();
}
