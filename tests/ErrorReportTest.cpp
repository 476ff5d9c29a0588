#include <gtest/gtest.h>

#include <QStringList>

#include "window/ErrorReport.h"

namespace {

using namespace std::chrono_literals;

// An error report with a hand-moved clock that records the boxes instead of showing them.
struct ErrorReportTest : testing::Test {
    ErrorReportTest()
    {
        report.SetTitle(QStringLiteral("orlenda-model"));
        report.SetClock([this] { return now; });
        report.SetShowBox([this](const QString& title, const QString& text) {
            EXPECT_EQ(title, QStringLiteral("orlenda-model"));
            EXPECT_TRUE(report.BoxOpen());
            boxes << text;
            if (onShow)
                onShow();
        });
    }

    ErrorReport report;
    std::chrono::steady_clock::time_point now{};
    QStringList boxes;
    std::function<void()> onShow;
};

TEST_F(ErrorReportTest, BoxTextGetsAFullStopWhenTheLastCharacterSortsAfterIt)
{
    struct Case { QString message, text; };
    for (const Case& c : {Case{"'4.5' ist kein gültiger Gleitkommawert",
                               "'4.5' ist kein gültiger Gleitkommawert."},
                          Case{"Gleitkommaüberlauf", "Gleitkommaüberlauf."},
                          Case{"done.", "done."}, Case{"what?", "what?."}, Case{"a-", "a-"},
                          Case{"", ""}})
        EXPECT_EQ(ErrorReport::BoxText(c.message), c.text);
}

TEST_F(ErrorReportTest, AnErrorWithoutInputIsShownAtOnce)
{
    report.Report(QStringLiteral("Fehler"), std::nullopt);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Fehler.")});
}

TEST_F(ErrorReportTest, AKeyedErrorWaitsForItsInputToSettleAndIsShownOnce)
{
    const QString message = QStringLiteral("'x' ist kein gültiger Gleitkommawert");
    for (int tick = 0; tick < 3000; ++tick) {
        report.Report(message, QStringLiteral("x"));
        now += 1ms;
        if (tick == 998) {
            EXPECT_TRUE(boxes.isEmpty());
        }
    }
    EXPECT_EQ(boxes, QStringList{message + u'.'});

    // New input starts the wait afresh, even for the same text.
    report.InputChanged();
    report.Report(message, QStringLiteral("x"));
    EXPECT_EQ(boxes.size(), 1);
    now += 1s;
    report.Report(message, QStringLiteral("x"));
    EXPECT_EQ(boxes.size(), 2);
}

// The wait counts from when the input last changed, not from its first error: a text typed
// while nothing reads it is reported at the first error after it has stood long enough.
TEST_F(ErrorReportTest, AKeyedErrorWaitsFromTheInputsLastChange)
{
    const QString message = QStringLiteral("'y' ist kein gültiger Gleitkommawert");
    report.InputChanged();
    now += 5s;
    report.Report(message, QStringLiteral("y"));
    EXPECT_EQ(boxes, QStringList{message + u'.'});

    // Changed again only just now: it still waits its full time.
    report.InputChanged();
    now += 999ms;
    report.Report(message, QStringLiteral("y"));
    EXPECT_EQ(boxes.size(), 1);
    now += 1ms;
    report.Report(message, QStringLiteral("y"));
    EXPECT_EQ(boxes.size(), 2);
}

TEST_F(ErrorReportTest, TextsThatKeepChangingRaiseNoBox)
{
    for (QString text : {"", "-", "-x", "-xy"}) {
        report.Report(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text), text);
        now += 500ms;
    }
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ErrorReportTest, NoSecondBoxWhileOneIsOpen)
{
    // Errors raised while the box's own event loop runs are dropped.
    onShow = [this] {
        report.Report(QStringLiteral("other"), std::nullopt);
        now += 5s;
        report.Report(QStringLiteral("keyed"), QStringLiteral("k"));
    };
    report.Report(QStringLiteral("first"), std::nullopt);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("first.")});
    EXPECT_FALSE(report.BoxOpen());
}

}  // namespace
