#include "window/ErrorReport.h"

#include <QMessageBox>

ErrorReport::ErrorReport()
    : Clock([] { return std::chrono::steady_clock::now(); }),
      ShowBox([](const QString& title, const QString& text) {
          QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
          // The message can be selected and copied, to be pasted into a question or a report.
          box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          box.exec();
      })
{
}

QString ErrorReport::BoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void ErrorReport::Report(const QString& message, const std::optional<QString>& input)
{
    if (Showing)
        return;
    if (!input) {
        Show(message);
        return;
    }
    const auto now = Clock();
    if (PendingKey != input) {
        PendingKey = input;
        PendingSince = ChangedAt.value_or(now);
    }
    if (ShownKey == input || now - PendingSince < SettleTime)
        return;
    ShownKey = input;
    Show(message);
}

void ErrorReport::InputChanged()
{
    PendingKey.reset();
    ShownKey.reset();
    ChangedAt = Clock();
}

void ErrorReport::Show(const QString& message)
{
    Showing = true;
    // The box is modal and runs its own event loop; the flag keeps further errors raised
    // meanwhile from opening boxes of their own.
    struct ResetOnExit {
        bool& Flag;
        ~ResetOnExit() { Flag = false; }
    } reset{Showing};
    ShowBox(Title, BoxText(message));
}
