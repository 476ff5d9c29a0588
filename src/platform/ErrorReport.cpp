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
    const auto now = Clock();
    if (PendingKey != input) {
        PendingKey = input;
        PendingSince = now;
    }
    if (ShownKey == input || now - PendingSince < SettleTime)
        return;
    ShownKey = input;
    Show(message);
}

void TErrorReport::InputChanged()
{
    PendingKey.reset();
    ShownKey.reset();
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
