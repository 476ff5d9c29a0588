#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <functional>

// Shows errors raised inside events in a modal error box, without a storm of boxes while a
// timer keeps raising the same error: never more than one box at a time; an error tied to
// an input (a key) waits until that input has stood unchanged for a while (counted from its
// last change) and is shown once for it; an error tied to no input is shown at once.
class ErrorReport {
public:
    using TimeSource = std::function<std::chrono::steady_clock::time_point()>;
    using BoxDisplay = std::function<void(const QString& title, const QString& text)>;

    static constexpr std::chrono::milliseconds SettleTime{1000};

    ErrorReport();

    void SetTitle(const QString& title) { Title = title; }
    const QString& GetTitle() const { return Title; }

    // Test seams: where the time comes from and how the box is shown.
    // Times from another clock do not compare with this one's: a new clock forgets them.
    void SetClock(TimeSource clock)
    {
        Clock = std::move(clock);
        ChangedAt.reset();
    }
    void SetShowBox(BoxDisplay showBox) { ShowBox = std::move(showBox); }

    void Report(const QString& message, const std::optional<QString>& key);

    // The input behind keyed errors has changed: its next error starts waiting afresh.
    void InputChanged();

    bool BoxOpen() const { return Showing; }

    // The box's text: the message, with a full stop when its last character sorts after '.'.
    static QString BoxText(const QString& message);

private:
    void Show(const QString& message);

    QString Title;
    TimeSource Clock;
    BoxDisplay ShowBox;
    bool Showing = false;
    // When the input last changed, the input whose error is waiting to settle, since when
    // (its last change, or its first error when it has not changed), and the input last shown.
    std::optional<std::chrono::steady_clock::time_point> ChangedAt;
    std::optional<QString> PendingKey;
    std::chrono::steady_clock::time_point PendingSince{};
    std::optional<QString> ShownKey;
};
