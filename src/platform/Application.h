#pragma once

#include <QApplication>
#include <exception>

#include "ErrorReport.h"
#include "Errors.h"

// The application object. Every event handler of ours is dispatched through Dispatch, which
// catches what the handler raises and hands it to the error report; the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // The title, formed from the program file's name.
    QString Title() const;

    TErrorReport& ErrorReport() { return Report; }

    // The running application object, or null when there is none of this kind.
    static TApplication* Instance();

    template <typename Handler>
    static void Dispatch(Handler&& handler)
    {
        try {
            handler();
        } catch (const EError& error) {
            HandleException(error.Message, error.Key);
        } catch (const std::exception& error) {
            HandleException(QString::fromLocal8Bit(error.what()), std::nullopt);
        }
    }

    // Hands the error to the running application's report; without one it is only logged.
    static void HandleException(const QString& message, const std::optional<QString>& key);

private:
    TErrorReport Report;
};
