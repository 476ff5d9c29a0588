#include "ErrorReport.h"

#include <QMessageBox>

TErrorReport::TErrorReport()
    : Clock([] { return std::chrono::steady_clock::now(); }),
      ShowBox([](const QString& title, const QString& text) {
          QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
          // The message can be selected and copied, to be pasted into a question or a report.
          box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          box.exec();
      })
{
}

QString TErrorReport::BoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void TErrorReport::Report(const QString& message, const std::optional<QString>& input)
{
    if (Showing)
        return;
    if (!input) {
        Show(message);
        return;
    }
    const QString& key = *input;
    const auto now = Clock();
    if (!PendingValid || PendingKey != key) {
        PendingValid = true;
        PendingKey = key;
        PendingSince = now;
    }
    if (ShownValid && ShownKey == key)
        return;
    if (now - PendingSince < SettleTime)
        return;
    ShownValid = true;
    ShownKey = key;
    Show(message);
}

void TErrorReport::InputChanged()
{
    PendingValid = false;
    ShownValid = false;
    PendingKey.clear();
    ShownKey.clear();
}

void TErrorReport::Show(const QString& message)
{
    Showing = true;
    // The box is modal and runs its own event loop; the flag keeps further errors raised
    // meanwhile from opening boxes of their own.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{Showing};
    ShowBox(Title, BoxText(message));
}
