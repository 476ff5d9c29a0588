#pragma once

#include <QApplication>
#include <exception>

#include "window/ErrorReport.h"
#include "text/InputErrors.h"

// The application object. Every event handler of ours is dispatched through Dispatch, which
// catches what the handler raises and hands it to the error report; the program goes on.
class ModelApplication : public QApplication {
    Q_OBJECT
public:
    ModelApplication(int& argc, char** argv);

    // The title, formed from the program file's name.
    QString Title() const;

    ErrorReport& Errors() { return Report; }

    // The running application object, or null when there is none of this kind.
    static ModelApplication* Instance();

    template <typename Handler>
    static void Dispatch(Handler&& handler)
    {
        try {
            handler();
        } catch (const InputError& error) {
            ReportError(error.Message, error.Key);
        } catch (const std::exception& error) {
            ReportError(QString::fromLocal8Bit(error.what()), std::nullopt);
        }
    }

    // Hands the error to the running application's report; without one it is only logged.
    static void ReportError(const QString& message, const std::optional<QString>& key);

private:
    ErrorReport Report;
};
