/*
 * Starts the application, sets its icon and desktop name before building the form, then runs the
 * event loop.
 */
#include <QIcon>

#include "CellForm.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TApplication::setWindowIcon(QIcon(QStringLiteral(":/org.orlenda.Model.png")));
    TApplication::setDesktopFileName(QStringLiteral("org.orlenda.Model"));
    TForm1 form;
    form.show();
    return application.exec();
}
