/*
 * Renders the chart to an image and checks pixels at computed positions, beside its list of
 * drawing elements and its number of paint events. The fixture shows the chart and starts the list
 * with a pen move to the origin; each Step then adds a red line and asks for it to be shown.
 * Expected positions follow from the plot rectangle and the two scales. A separate test checks the
 * tick computation without a widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include "SignLimit.h"
#include "window/LineChart.h"
#include "text/ScaleTicks.h"

namespace {

const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);

// Counts the chart's paint events.
class CountingChart : public LineChart {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++Paints;
        LineChart::paintEvent(event);
    }
};

// The chart of the main window: 369 × 320, scales 0 to 1000 and 0 to 10, list restarted.
struct LineChartTest : testing::Test {
    LineChartTest()
    {
        chart.resize(369, 320);
        chart.SetCaption(QStringLiteral("Maximalwert"));
        chart.show();
        chart.XScale.SetRangeLow(0);
        chart.XScale.SetRangeHigh(1000);
        chart.YScale.SetRangeLow(0);
        chart.YScale.SetRangeHigh(10);
        chart.ClearDrawing();
        chart.MovePenTo(0, 0);
        // Handles the events that show() has queued, so a test starts with a chart already laid
        // out.
        QApplication::processEvents();
    }

    void Step(double x, double y)
    {
        chart.SetDataColor(BgrRed);
        chart.DrawLineTo(x, y);
        chart.ShowDrawing();
    }

    // grab() renders the widget itself, so pending screen updates don't matter. The fixed 32-bit
    // format makes pixel() comparable with the qRgb constants.
    QImage Screen() { return chart.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive loops. The area must lie within the image.
    static int CountOf(const QImage& image, QRgb colour, QRect area)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixel(x, y) == colour;
        return count;
    }

    CountingChart chart;
};

TEST_F(LineChartTest, EmptyPlotHasItsFrameTitleAndScales)
{
    // Columns 50 to 349 and rows 20 to 280: 299 pixels span 0 to 1000 across, and 260 pixels span
    // 0 to 10 upwards, or 26 a unit. The value 4 therefore lies at row 280 - 104 = 176.
    EXPECT_EQ(chart.PlotRect(), QRect(50, 20, 300, 261));
    const QImage screen = Screen();
    for (QPoint p : {QPoint(50, 20), QPoint(349, 20), QPoint(50, 280), QPoint(349, 280),
                     QPoint(200, 20), QPoint(50, 150)})
        EXPECT_EQ(screen.pixel(p), Black) << p.x() << "," << p.y();
    EXPECT_EQ(CountOf(screen, White, QRect(51, 21, 298, 259)), 298 * 259);
    const QRgb face = chart.palette().color(QPalette::Button).rgb();
    EXPECT_EQ(screen.pixel(5, 5), face);
    EXPECT_EQ(screen.pixel(360, 300), face);

    // The title ends at the plot's right border, its top 16 pixels above the plot.
    const QRect titleRow(250, 4, 100, 14);
    EXPECT_GT(CountOf(screen, face, titleRow), 0);
    EXPECT_LT(CountOf(screen, face, titleRow), titleRow.width() * titleRow.height());
    EXPECT_EQ(CountOf(screen, face, QRect(351, 0, 18, 20)), 18 * 20);
    EXPECT_EQ(CountOf(screen, face, QRect(50, 0, 300, 4)), 300 * 4);

    // Tick marks below the plot at 0, 500 and 1000, and left of it at 0, 4 and 10.
    for (QPoint p : {QPoint(50, 283), QPoint(200, 283), QPoint(349, 283), QPoint(46, 280),
                     QPoint(46, 176), QPoint(46, 20)})
        EXPECT_EQ(screen.pixel(p), Black) << p.x() << "," << p.y();
    // Labels under the horizontal scale and left of the vertical one.
    EXPECT_LT(CountOf(screen, face, QRect(40, 288, 320, 14)), 320 * 14);
    EXPECT_LT(CountOf(screen, face, QRect(0, 14, 43, 272)), 43 * 272);
}

TEST(ScaleTicksTest, NiceStepsWithAtLeastThreeIntervals)
{
    // Steps of 500 would give only two intervals, so the step is 200, with minor ticks halfway
    // between.
    const ScaleTicks x = ComputeScaleTicks(0, 1000, 3);
    EXPECT_EQ(x.Major, (std::vector<double>{0, 200, 400, 600, 800, 1000}));
    EXPECT_EQ(x.Minor, (std::vector<double>{100, 300, 500, 700, 900}));
    EXPECT_EQ(x.Decimals, 0);
    const ScaleTicks y = ComputeScaleTicks(0, 10, 3);
    EXPECT_EQ(y.Major, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(y.Decimals, 0);
    const ScaleTicks unit = ComputeScaleTicks(0, 1, 3);
    EXPECT_EQ(unit.Major.size(), 6u);
    EXPECT_EQ(unit.Decimals, 1);
    // An empty range has no ticks.
    EXPECT_TRUE(ComputeScaleTicks(5, 5, 3).Major.empty());
}

TEST_F(LineChartTest, FirstStepDrawsOneRedLineFromTheOrigin)
{
    Step(500, 5);  // to column 50 + 149.5, row 280 - 130
    ASSERT_EQ(chart.Drawing().size(), 2u);
    const QImage screen = Screen();
    // Column 125 is 75 of the line's 149.5 columns along, so it has risen 75 / 149.5 × 130 = 65
    // rows above 280.
    EXPECT_EQ(screen.pixel(125, 215), Red);
    EXPECT_EQ(screen.pixel(200, 150), Red);
    EXPECT_EQ(screen.pixel(50, 280), Black);  // the frame is drawn over the line's start
    EXPECT_EQ(CountOf(screen, Red, QRect(201, 21, 148, 259)), 0);
    EXPECT_EQ(CountOf(screen, Red, QRect(51, 151, 70, 129)), 70);  // one pixel a column
}

TEST_F(LineChartTest, LineIsCutAtTheTopBorderAndComesBackBelowTen)
{
    // The value 20 would lie at row -240. The first line passes 10 at x = 100, near column 80, and
    // the last one falls below 10 at x = 533, near column 209.
    Step(200, 20);
    Step(400, 20);
    Step(600, 5);
    const QImage screen = Screen();
    EXPECT_EQ(CountOf(screen, Red, QRect(0, 0, 369, 21)), 0);
    EXPECT_EQ(CountOf(screen, Red, QRect(111, 21, 59, 259)), 0);  // the stretch above 10
    EXPECT_GT(CountOf(screen, Red, QRect(51, 21, 30, 259)), 0);   // the way out
    EXPECT_EQ(screen.pixel(229, 150), Red);                       // (600, 5)
    EXPECT_GT(CountOf(screen, Red, QRect(170, 21, 59, 129)), 0);  // the way back in
}

TEST_F(LineChartTest, HugeAndNonFiniteValuesAreCutOff)
{
    // Pixel rows computed from these values don't fit an int, and the infinite one gives a line no
    // usable slope. The finite point that follows starts from that infinite end.
    Step(1, 1e300);
    Step(2, -1e300);
    Step(3, HUGE_VAL);
    Step(4, 5);
    EXPECT_NO_FATAL_FAILURE(Screen());
    EXPECT_EQ(CountOf(Screen(), Red, QRect(0, 0, 369, 20)), 0);
}

TEST_F(LineChartTest, ClearDrawingLeavesTheScreenUntilShowDrawing)
{
    const int before = chart.Paints;
    Step(500, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.Paints > before; }, SignLimit));
    QTest::qWait(50);  // past the next frame, so nothing is left pending
    const int paints = chart.Paints;
    chart.ClearDrawing();
    chart.MovePenTo(0, 0);
    QTest::qWait(50);
    // Compared before Screen() is called, because grab() also goes through paintEvent and raises
    // the count.
    EXPECT_EQ(chart.Paints, paints);  // nothing asked the screen to change
    ASSERT_EQ(chart.Drawing().size(), 1u);
    EXPECT_EQ(chart.Drawing()[0].Kind, ChartElementKind::Move);
    // A full repaint shows the empty plot.
    EXPECT_EQ(CountOf(Screen(), Red, chart.PlotRect()), 0);
    chart.ShowDrawing();
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart.Paints > paints; }, SignLimit));
}

TEST_F(LineChartTest, DataColorNeverRecoloursOlderLines)
{
    Step(500, 5);
    chart.SetDataColor(0xFF0000);  // blue, for lines added from now on
    chart.DrawLineTo(1000, 0);
    chart.ShowDrawing();
    // Element 0 is the pen move, so the two lines are elements 1 and 2, each keeping the colour
    // set when it was added.
    EXPECT_EQ(chart.Drawing()[1].Color, BgrRed);
    EXPECT_EQ(chart.Drawing()[2].Color, 0xFF0000);
    const QImage screen = Screen();
    EXPECT_EQ(screen.pixel(125, 215), Red);
    // The blue line falls 130 rows over 149.5 columns, which leaves one pixel in each of the 148
    // columns.
    EXPECT_EQ(CountOf(screen, qRgb(0, 0, 255), QRect(201, 151, 148, 129)), 148);
}

}  // namespace
