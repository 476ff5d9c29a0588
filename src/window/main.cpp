#include <QIcon>

#include "window/CellForm.h"
#include "window/ModelApplication.h"

int main(int argc, char** argv)
{
    ModelApplication application(argc, argv);
    ModelApplication::setWindowIcon(QIcon(QStringLiteral(":/org.orlenda.Model.png")));
    ModelApplication::setDesktopFileName(QStringLiteral("org.orlenda.Model"));
    TForm1 form;
    form.show();
    return application.exec();
}
