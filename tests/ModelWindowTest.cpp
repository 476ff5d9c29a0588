/*
 * Drives the complete main window through ticks, clicks and typed text, and checks lattice,
 * picture, labels, chart, timer and error messages together. Each test gets a new window with a
 * fixed seed, made after the locale is set. Tests that need an exact number of steps call Tick
 * directly, mostly with the timer stopped, while others let the event loop run the timer. Error
 * messages collect in a list, and their timing follows a clock that moves only when a test
 * advances it. The application object must exist before a fixture is made, because the fixture
 * reaches the error report through it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "SignLimit.h"
#include "text/LocaleNumbers.h"
#include "window/LatticePicture.h"
#include "window/LineChart.h"
#include "window/ModelApplication.h"
#include "window/ModelWindow.h"
#include "window/PacedLabel.h"

// The main window with a fixed seed, in a given decimal-separator locale; error boxes are
// recorded instead of shown. Its controls are found by their object names.
struct ModelWindowTest : testing::Test {
    // Order matters here: the number format is reloaded from the new default locale before the
    // window is built, because the threshold box gets its first text then, \"4,5\" for German. The
    // error report belongs to the application and not to the window, so the callbacks set here
    // stay installed until the destructor replaces them.
    explicit ModelWindowTest(QLocale locale = QLocale(QLocale::German, QLocale::Germany))
    {
        // As at start-up: the separator is taken from the locale before the window is made.
        QLocale::setDefault(locale);
        LocaleNumbers::Reload();
        // The constant seed gives the same starting lattice in every run.
        form = std::make_unique<ModelWindow>([] { return std::uint64_t{20261215}; });
        ErrorReport& report = ModelApplication::Instance()->Errors();
        report.SetShowBox([this](const QString&, const QString& text) { boxes << text; });
        report.SetClock([this] { return now; });
    }
    // The report outlives this fixture and its callbacks hold this, so they are replaced before
    // boxes and now are destroyed; otherwise a later error would reach freed members. The members,
    // the window among them, are destroyed only after this body has run, so anything reported
    // during that goes to the empty box function.
    ~ModelWindowTest() override
    {
        ErrorReport& report = ModelApplication::Instance()->Errors();
        report.SetShowBox([](const QString&, const QString&) {});
        report.SetClock([] { return std::chrono::steady_clock::now(); });
        report.InputChanged();
        QLocale::setDefault(QLocale::c());
    }

    // One tick, dispatched as the timer dispatches it.
    void Tick() { ModelApplication::Dispatch([this] { form->Step(); }); }

    template <typename Control>
    Control* Find(const char* name) const
    {
        // findChild searches all descendants by type and object name, so renaming a control or
        // changing its class breaks the lookup. A missing control is recorded as a failure and
        // null is returned. EXPECT is needed because the ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        auto* control = form->findChild<Control*>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QFrame* Panel() const { return Find<QFrame>("latticePanel"); }
    LatticePicture* Picture() const { return Find<LatticePicture>("latticePicture"); }
    QTimer* Timer() const { return Find<QTimer>("stepTimer"); }
    PacedLabel* StepCountLabel() const { return Find<PacedLabel>("stepCountLabel"); }
    PacedLabel* StepsCaption() const { return Find<PacedLabel>("stepsCaption"); }
    PacedLabel* ThresholdCaption() const { return Find<PacedLabel>("thresholdCaption"); }
    QLineEdit* ThresholdEdit() const { return Find<QLineEdit>("thresholdEdit"); }
    QPushButton* NewSetupButton() const { return Find<QPushButton>("newSetupButton"); }
    QPushButton* RestartButton() const { return Find<QPushButton>("restartButton"); }
    QPushButton* StopButton() const { return Find<QPushButton>("stopButton"); }
    QPushButton* GoOnButton() const { return Find<QPushButton>("goOnButton"); }
    LineChart* Chart() const { return Find<LineChart>("chart"); }

    // What the tests set by hand, past what a user can do.
    CellGrid& Cells() { return form->Lattice; }
    // Returned by reference so that a test can set the count as well as read it.
    std::int64_t& StepCount() { return form->Steps; }

    // Reads the picture's own bitmap, so the result doesn't depend on whether the window has been
    // shown or repainted.
    QRgb Pixel(int x, int y) const { return Picture()->Bitmap().pixel(x, y); }

    // Copies the states, so that a test can compare the lattice before and after ticks that should
    // leave it alone.
    std::vector<Extended> States() const
    {
        std::vector<Extended> states;
        for (const Cell& cell : form->Cells())
            states.push_back(cell.State());
        return states;
    }

    std::unique_ptr<ModelWindow> form;
    QStringList boxes;
    // Starts at the clock's epoch and stands still until a test adds to it, which lets seconds of
    // waiting pass without delay.
    std::chrono::steady_clock::time_point now{};
};

namespace {

TEST_F(ModelWindowTest, ControlsStandAtTheirPlacesWithTheirCaptions)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Orlenda Model"));
    EXPECT_EQ(form->size(), QSize(800, 440));
    struct Case { QWidget* control; QRect geometry; QString caption; };
    const std::vector<Case> cases = {
        {Panel(), {8, 9, 404, 404}, {}},
        {NewSetupButton(), {428, 8, 75, 25}, "new setup"},
        {RestartButton(), {514, 8, 75, 25}, "re-start"},
        {StopButton(), {612, 8, 75, 25}, "stop"},
        {GoOnButton(), {692, 8, 75, 25}, "go on"},
        {ThresholdEdit(), {644, 56, 41, 20}, "4,5"},
        {Chart(), {416, 112, 369, 320}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->geometry(), c.geometry) << c.caption.toStdString();
        if (auto* button = qobject_cast<QPushButton*>(c.control)) {
            EXPECT_EQ(button->text(), c.caption);
        }
    }
    EXPECT_EQ(ThresholdEdit()->text(), QStringLiteral("4,5"));
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("lbl_Steps"));
    // QRect's right() is the last column inside the rectangle, so adding 1 gives the edge at 501.
    // The label is fixed by this right edge, and later tests check that it stays put as the number
    // grows.
    EXPECT_EQ(StepCountLabel()->geometry().right() + 1, 501);
    EXPECT_EQ(StepsCaption()->Caption(), QStringLiteral(": timesteps"));
    EXPECT_EQ(StepsCaption()->pos(), QPoint(512, 56));
    EXPECT_EQ(ThresholdCaption()->Caption(), QStringLiteral(": Schwellenwert"));
    EXPECT_EQ(ThresholdCaption()->pos(), QPoint(696, 64));
    EXPECT_EQ(Chart()->Caption(), QStringLiteral("Maximalwert"));

    // Tab order: new setup, threshold, re-start, stop, go on.
    std::vector<QWidget*> tabOrder;
    QWidget* w = NewSetupButton();
    // The focus chain is a ring that also holds widgets the Tab key skips. The walk starts at the
    // first button, keeps the widgets with tab focus and ends when it comes round again.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder.push_back(w);
        w = w->nextInFocusChain();
    } while (w != NewSetupButton());
    EXPECT_EQ(tabOrder, (std::vector<QWidget*>{NewSetupButton(), ThresholdEdit(), RestartButton(),
                                               StopButton(), GoOnButton()}));

    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 1);
}

TEST_F(ModelWindowTest, CreationSetsUpABlackLatticeAndRestartsTheChart)
{
    // Cells are 3 pixels apart and 4 wide. 134 of them would cover 3 × 133 + 4 = 403 pixels of the
    // 404, so one more is needed.
    EXPECT_EQ(form->Cells().ColumnCount(), 135);
    EXPECT_EQ(form->Cells().RowCount(), 135);
    EXPECT_EQ(Cells().Count(), 135u * 135u);
    EXPECT_EQ(StepCount(), 0);
    for (const Cell& cell : Cells()) {
        ASSERT_TRUE(cell.State() == 1 || cell.State() == -1);
        ASSERT_FALSE(cell.IsWhite());
    }
    EXPECT_EQ(Picture()->geometry(), QRect(0, 0, 404, 404));
    // The picture is 404 pixels wide but its parent only 400, so the parent cuts off the last four
    // columns and rows on screen. The bitmap still has them, and they are checked below.
    EXPECT_EQ(Picture()->parentWidget()->geometry(), QRect(2, 2, 400, 400));
    const QImage& bitmap = Picture()->Bitmap();
    ASSERT_EQ(bitmap.size(), QSize(404, 404));
    // Black everywhere also shows that the squares leave no gap, up to the last column and row.
    for (int y = 0; y < 404; ++y)
        for (int x = 0; x < 404; ++x)
            ASSERT_EQ(bitmap.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;

    LineChart& chart = *Chart();
    EXPECT_EQ(chart.XScale.RangeLow(), 0);
    EXPECT_EQ(chart.XScale.RangeHigh(), 1000);
    EXPECT_EQ(chart.YScale.RangeLow(), 0);
    EXPECT_EQ(chart.YScale.RangeHigh(), 10);
    // Only the pen move to the origin is in the list; the first tick adds the first line.
    ASSERT_EQ(chart.Drawing().size(), 1u);
    EXPECT_EQ(chart.Drawing()[0].Kind, ChartElementKind::Move);
    EXPECT_EQ(chart.Drawing()[0].X, 0.0);
    EXPECT_EQ(chart.Drawing()[0].Y, 0.0);
}

TEST_F(ModelWindowTest, ButtonsSwitchTheTimer)
{
    QTest::mouseClick(StopButton(), Qt::LeftButton);
    // The click handler runs inside mouseClick, so the timer's state can be checked at once.
    EXPECT_FALSE(Timer()->isActive());
    QTest::mouseClick(RestartButton(), Qt::LeftButton);
    EXPECT_TRUE(Timer()->isActive());
    QTest::mouseClick(StopButton(), Qt::LeftButton);
    QTest::mouseClick(GoOnButton(), Qt::LeftButton);
    EXPECT_TRUE(Timer()->isActive());
    // Going on while the timer already runs must leave it running and not toggle it.
    QTest::mouseClick(GoOnButton(), Qt::LeftButton);
    EXPECT_TRUE(Timer()->isActive());
}

TEST_F(ModelWindowTest, TicksCountPlotAndKeepTheLabelsRightEdge)
{
    // With the timer off, each call of Tick is exactly one step.
    form->Stop();
    Tick();
    EXPECT_EQ(StepCount(), 1);
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("1"));
    EXPECT_EQ(StepCountLabel()->geometry().right() + 1, 501);
    // Held by reference, so the checks below see the list grow with each tick.
    const auto& drawing = Chart()->Drawing();
    ASSERT_EQ(drawing.size(), 2u);
    EXPECT_EQ(drawing[1].Kind, ChartElementKind::Line);
    EXPECT_EQ(drawing[1].X, 1.0);
    EXPECT_EQ(drawing[1].Color, BgrRed);
    // The maximum is worked out again from the cells after the tick, independently of what the
    // window computed.
    Extended largest = 0;
    for (const Cell& cell : Cells())
        largest = std::max(largest, AbsoluteValue(cell.State()));
    EXPECT_EQ(drawing[1].Y, static_cast<double>(largest));

    // Step 999 is plotted, step 1000 and later are not; the count goes on. Every point is the
    // step's largest magnitude, also when the state of largest magnitude is negative.
    int negativeLargest = 0;
    while (StepCount() < 999) {
        Tick();
        // Keeps the state with its sign, so that steps where a negative state has the largest
        // magnitude can be counted. On a tie the first cell stays.
        Extended largestState = 0;
        for (const Cell& cell : Cells())
            if (AbsoluteValue(cell.State()) > AbsoluteValue(largestState))
                largestState = cell.State();
        negativeLargest += largestState < 0;
        ASSERT_EQ(drawing.back().Y, static_cast<double>(AbsoluteValue(largestState)))
            << "step " << StepCount();
    }
    // Without at least one such step, the loop would not have shown that magnitudes are plotted
    // instead of signed values.
    EXPECT_GT(negativeLargest, 0);
    // One pen move and 999 lines; because the move is element 0, element i holds step i.
    EXPECT_EQ(drawing.size(), 1000u);
    EXPECT_EQ(drawing.back().X, 999.0);
    for (std::size_t i = 1; i < drawing.size(); ++i)
        ASSERT_EQ(drawing[i].X, static_cast<double>(i));
    // Steps 1000 and 1001 raise the count and the label but add no line.
    Tick();
    Tick();
    EXPECT_EQ(StepCount(), 1001);
    EXPECT_EQ(drawing.size(), 1000u);
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("1001"));
    EXPECT_EQ(StepCountLabel()->geometry().right() + 1, 501);
}

// The threshold is compared as the double it was read as, in extended precision: a new state
// between 0.1 and float(0.1) is past "0,1".
TEST_F(ModelWindowTest, TheThresholdIsComparedAtFullPrecision)
{
    form->Stop();
    ThresholdEdit()->setText(QStringLiteral("0,1"));
    // Every sum is 5x, so every new state is ±1 + x: 0.1000000005 or -1.8999999995.
    const Extended x = -ExtendedFromText("0.8999999995");
    for (Cell& cell : Cells())
        cell.SetState(x);
    // These two checks confirm the premise: the new state lies above 0.1 but below 0.1 as a float,
    // which is about 0.1000000015. With a threshold rounded to float, such a cell would stay
    // black.
    ASSERT_GT(ExtendedFromText("0.1000000005"), ExtendedFromText("0.1"));
    ASSERT_LT(ExtendedFromText("0.1000000005"), static_cast<Extended>(0.1f));
    Tick();
    int whiteAtPlusOne = 0;
    for (const Cell& cell : Cells()) {
        ASSERT_TRUE(cell.IsWhite()) << static_cast<double>(cell.State());
        // Cells at -1.8999999995 are past the threshold at either precision. Only the positive
        // ones tell the two apart, so at least one must occur.
        whiteAtPlusOne += cell.State() > 0;
    }
    EXPECT_GT(whiteAtPlusOne, 0);
}

// What a tick plots reaches the screen by itself, with no other repaint to carry it.
TEST_F(ModelWindowTest, ATickBringsItsPointToTheChartOnScreen)
{
    form->Stop();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // PlotRect is relative to the chart, whereas the screenshot is relative to the window, so the
    // rectangle is moved by the chart's position.
    const QRect plot = Chart()->PlotRect().translated(Chart()->pos());
    const auto redOnScreen = [&] {
        // Takes what the screen shows. Rendering the form with grab() would paint the chart anew
        // and hide a missing update request.
        const QImage shot = form->screen()->grabWindow(form->winId()).toImage();
        int red = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                red += (shot.pixel(x, y) & 0xFFFFFFu) == 0xFF0000u;
        return red;
    };
    // Lets the first paints finish, so that red seen later can come only from the ticks.
    QTest::qWait(50);
    ASSERT_EQ(redOnScreen(), 0);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return redOnScreen() > 0; }, SignLimit));
}

TEST_F(ModelWindowTest, TheWindowsTimerDrivesTheSteps)
{
    while (StepCount() < 3)
        ASSERT_TRUE(QTest::qWaitFor([this] { return StepCount() >= 3; }, SignLimit));
    // Three steps give three lines after the pen move; the timer may have added more by the time
    // the wait ends.
    EXPECT_GE(Chart()->Drawing().size(), 4u);
}

TEST_F(ModelWindowTest, NewSetupWhileRunningRestartsFromTheOrigin)
{
    // The timer is on, but the loop doesn't go back to the event loop, so these are the only five
    // steps.
    for (int i = 0; i < 5; ++i)
        Tick();
    QTest::mouseClick(NewSetupButton(), Qt::LeftButton);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_TRUE(Timer()->isActive());
    // A new setup resets the count but not the label, which shows the old number until the next
    // tick writes it.
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("5"));
    for (const Cell& cell : Cells()) {
        ASSERT_TRUE(cell.State() == 1 || cell.State() == -1);
        ASSERT_FALSE(cell.IsWhite());
    }
    ASSERT_EQ(Chart()->Drawing().size(), 1u);
    Tick();
    EXPECT_EQ(StepCount(), 1);
    ASSERT_EQ(Chart()->Drawing().size(), 2u);
    // The first line after the restart ends at x = 1 again, so nothing of the earlier run is
    // carried over.
    EXPECT_EQ(Chart()->Drawing()[1].X, 1.0);
}

TEST_F(ModelWindowTest, NewSetupWithTheTimerOffRepaintsBlackAndLeavesTheTimerOff)
{
    ThresholdEdit()->setText(QStringLiteral("-1"));
    Tick();
    // Column 10 belongs to cell 3 alone, whose square covers 9 to 12, so no neighbour's colour can
    // affect this pixel.
    EXPECT_EQ(Pixel(10, 10), qRgb(255, 255, 255));  // a negative threshold marks every cell
    for (const Cell& cell : Cells())
        ASSERT_TRUE(cell.IsWhite());
    form->Stop();
    form->NewSetup();
    form->Stop();
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("1"));
    // The picture must already be black here, although no tick has followed the new setup.
    EXPECT_EQ(Pixel(10, 10), qRgb(0, 0, 0));
}

TEST_F(ModelWindowTest, ABadThresholdChangesNothingAndIsReportedOnceSettled)
{
    form->Stop();
    Tick();
    // The state after one good tick is the reference that the refused ticks below must leave
    // unchanged.
    const auto states = States();
    const auto drawing = Chart()->Drawing().size();
    ThresholdEdit()->setText(QStringLiteral("4.5"));
    // The box marks the bad text as soon as it changes, before any tick has tried to use it.
    EXPECT_EQ(ThresholdEdit()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(ThresholdEdit()->toolTip(),
              QStringLiteral("'4.5' ist kein gültiger Gleitkommawert."));
    form->Run();
    // 1500 ticks with the clock moved by 1 ms each stand for one and a half seconds of running.
    // Each of them fails on the same text, yet only one box may come.
    for (int i = 0; i < 1500; ++i) {
        Tick();
        now += std::chrono::milliseconds(1);
    }
    EXPECT_EQ(boxes, QStringList{QStringLiteral("'4.5' ist kein gültiger Gleitkommawert.")});
    EXPECT_EQ(States(), states);
    // The refused ticks are not counted: the one step is from before the text was changed.
    EXPECT_EQ(StepCount(), 1);
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("1"));
    EXPECT_EQ(Chart()->Drawing().size(), drawing);
    EXPECT_TRUE(Timer()->isActive());

    // This number is too large for a double, so it gives the overflow message, which doesn't quote
    // the text.
    ThresholdEdit()->setText(QStringLiteral("1e400"));
    Tick();
    // The first tick meets the error and the second finds it still there two seconds later, by
    // which time it is shown.
    now += std::chrono::seconds(2);
    Tick();
    EXPECT_EQ(boxes.back(), QStringLiteral("Gleitkommaüberlauf."));

    ThresholdEdit()->setText(QStringLiteral("4,5"));
    EXPECT_TRUE(ThresholdEdit()->toolTip().isEmpty());
    EXPECT_NE(ThresholdEdit()->palette().color(QPalette::Text), QColor(Qt::red));
    Tick();
    // The next good tick continues from 1, as if the refused ones had not happened.
    EXPECT_EQ(StepCount(), 2);
}

TEST_F(ModelWindowTest, ALatticeWithoutCellsStopsTheTimerWithoutCounting)
{
    // An empty lattice has no largest state to plot, so the tick must end before it counts or
    // draws.
    Cells().Resize(0, 0);
    Tick();
    // The timer had been running since the window was made, so it was this tick that stopped it.
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(Chart()->Drawing().size(), 1u);
    QTest::mouseClick(RestartButton(), Qt::LeftButton);  // re-start resumes
    EXPECT_TRUE(Timer()->isActive());
}

TEST_F(ModelWindowTest, ClosingWhileRunningStopsTheTicks)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return StepCount() >= 1; }, SignLimit));
    form->close();
    // The count is read after close(), because steps may still have run while the test waited for
    // the first one.
    const auto steps = StepCount();
    EXPECT_FALSE(Timer()->isActive());
    // Twenty intervals of the 1 ms timer, enough for a tick to show up if it were still running.
    QTest::qWait(20);
    EXPECT_EQ(StepCount(), steps);
    // Destroys the closed window inside the test. The fixture's destructor doesn't use form, so
    // the null pointer left behind does no harm there.
    form.reset();
}

// Where the user's decimal separator is a point, the box starts with "4.5".
struct PointLocaleModelWindowTest : ModelWindowTest {
    PointLocaleModelWindowTest() : ModelWindowTest(QLocale(QLocale::English, QLocale::UnitedStates)) {}
};

TEST_F(PointLocaleModelWindowTest, ThresholdStartsWithTheUsersSeparator)
{
    EXPECT_EQ(ThresholdEdit()->text(), QStringLiteral("4.5"));
    form->Stop();
    Tick();
    EXPECT_EQ(StepCount(), 1);
    EXPECT_TRUE(boxes.isEmpty());

    // A locale change takes effect at the next tick.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers the change before it returns, so the text can be checked on the next
    // line. \"4.5\" is now invalid, because the separator has become a comma.
    QApplication::sendEvent(form.get(), &change);
    EXPECT_EQ(ThresholdEdit()->palette().color(QPalette::Text), QColor(Qt::red));
    Tick();
    // The tick refused the text under the new locale, so the count stays at the single step made
    // before.
    EXPECT_EQ(StepCount(), 1);
}

}  // namespace

namespace {

// Texts a user may type, in both separator locales: each is either read (a step is counted and
// no box comes) or refused with its exact message in one box; the program goes on either way.
struct ThresholdText {
    // The text as it is set; the box may hold a shorter one, so refusals are matched against what
    // it shows.
    QString text;
    QString commaError;  // empty: accepted where the separator is a comma
    QString pointError;  // empty: accepted where it is a point
};

QString NotANumber(const QString& text)
{
    // The final full stop belongs to the message shown to the user; the parser's own error text
    // ends without it.
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert.").arg(text);
}

std::vector<ThresholdText> ThresholdTexts()
{
    const QString overflow = QStringLiteral("Gleitkommaüberlauf.");
    // These helpers are named for where things apply: both means refused in both locales, while
    // commaOnly and pointOnly name the one locale that accepts the text. An empty message stands
    // for acceptance.
    auto both = [](const QString& text) { return ThresholdText{text, NotANumber(text), NotANumber(text)}; };
    auto commaOnly = [](const QString& text) { return ThresholdText{text, {}, NotANumber(text)}; };
    auto pointOnly = [](const QString& text) { return ThresholdText{text, NotANumber(text), {}}; };
    QString control = QStringLiteral("4");
    // Puts a control character between two digits, to check that it is neither skipped nor taken
    // for a separator.
    control += QChar(u'\u0001');
    control += QStringLiteral("5");
    return {
        both(""), both(" "), commaOnly("4,5"), commaOnly(" 4,5 "), pointOnly("4.5"),
        commaOnly("+4,5"), {"-0", {}, {}}, commaOnly("4,5e1"), commaOnly("4,5E-1"),
        both("4,5e"), both("e5"), commaOnly(",5"), commaOnly("5,"), both("1.000,5"),
        both("1,000.5"), {"1e400", overflow, overflow}, {"-1e400", overflow, overflow},
        {"1e-400", {}, {}}, both("inf"), both("nan"), both("0x10"),
        both(QString::fromUtf8("\u22124")),          // a Unicode minus sign
        both(QString::fromUtf8("\u0664\u066B\u0665")),  // Arabic-Indic digits
        both(QString(100000, u'x')), both(control), both(QStringLiteral("4\t")),
    };
}

// The parameter picks the window's locale and, in TryAll, the matching column of expected
// messages.
template <bool Comma>
struct ThresholdTextTest : ModelWindowTest {
    ThresholdTextTest()
        : ModelWindowTest(Comma ? QLocale(QLocale::German, QLocale::Germany)
                         : QLocale(QLocale::English, QLocale::UnitedStates))
    {
    }

    // Runs all the texts through one window, so a refusal that left something behind would disturb
    // the texts after it. Each text gets two ticks with two seconds of test time between them: an
    // accepted one adds two steps and no box, a refused one adds no step and exactly one box.
    void TryAll()
    {
        form->Stop();
        form->Run();
        for (const ThresholdText& t : ThresholdTexts()) {
            const QString& expected = Comma ? t.commaError : t.pointError;
            // The box holds at most 32767 characters; what it holds is what counts.
            ThresholdEdit()->setText(t.text);
            // The message quotes what the box holds: of the 100000 letters only the first 32767
            // are kept, so the expected text is built from this string.
            const QString shown = ThresholdEdit()->text();
            const auto steps = StepCount();
            // Drops the box of the previous text, so that the list compared below belongs to this
            // one.
            boxes.clear();
            Tick();
            now += std::chrono::seconds(2);
            Tick();
            // Shortened, so that a failure with the longest text stays readable.
            const QString where = QStringLiteral("'%1'").arg(t.text.left(20));
            if (expected.isEmpty()) {
                EXPECT_EQ(StepCount(), steps + 2) << where.toStdString();
                EXPECT_TRUE(boxes.isEmpty()) << where.toStdString();
            } else {
                EXPECT_EQ(StepCount(), steps) << where.toStdString();
                // The overflow message is fixed, while the other one is rebuilt around the text
                // actually shown.
                const QString message = expected == QStringLiteral("Gleitkommaüberlauf.")
                                            ? expected
                                            : NotANumber(shown);
                EXPECT_EQ(boxes, QStringList{message}) << where.toStdString();
            }
            EXPECT_TRUE(Timer()->isActive()) << where.toStdString();
        }
        // Still working: a good text steps again.
        ThresholdEdit()->setText(Comma ? QStringLiteral("4,5") : QStringLiteral("4.5"));
        const auto steps = StepCount();
        Tick();
        EXPECT_EQ(StepCount(), steps + 1);
    }
};

using CommaThresholdTest = ThresholdTextTest<true>;
using PointThresholdTest = ThresholdTextTest<false>;

// TEST_F forms a class name from its first argument, so it cannot take a template with its
// arguments; the aliases supply plain names.
TEST_F(CommaThresholdTest, EveryTextIsReadOrRefusedExactly) { TryAll(); }
TEST_F(PointThresholdTest, EveryTextIsReadOrRefusedExactly) { TryAll(); }

// Clicks in quick succession while the timer runs, then "new setup" right after a tick: the
// window ends in a consistent state.
TEST_F(ModelWindowTest, RapidClicksLeaveAConsistentState)
{
    form->show();
    QPushButton* buttons[] = {NewSetupButton(), RestartButton(), StopButton(), GoOnButton()};
    // The buttons are pressed in turn, and events are processed after every seventh click. As 7
    // and 4 share no factor, that point falls on each button in its turn, and timer ticks can come
    // between different pairs of clicks.
    for (int i = 0; i < 400; ++i) {
        QTest::mouseClick(buttons[i % 4], Qt::LeftButton);
        if (i % 7 == 0)
            QApplication::processEvents();
    }
    form->Run();
    ASSERT_TRUE(QTest::qWaitFor([this] { return StepCount() >= 2; }, SignLimit));
    // This tick comes directly before the click, so the new setup has to discard a step that has
    // only just been drawn.
    Tick();
    QTest::mouseClick(NewSetupButton(), Qt::LeftButton);
    EXPECT_EQ(StepCount(), 0);
    for (const Cell& cell : Cells()) {
        ASSERT_TRUE(cell.State() == 1 || cell.State() == -1);
        ASSERT_FALSE(cell.IsWhite());
    }
    ASSERT_EQ(Chart()->Drawing().size(), 1u);
    EXPECT_EQ(Chart()->Drawing()[0].Kind, ChartElementKind::Move);
    EXPECT_TRUE(Timer()->isActive());
}

}  // namespace

namespace {

TEST_F(ModelWindowTest, EveryControlHasANameAScreenReaderCanSay)
{
    const std::vector<QWidget*> controls = {
        Panel(), Picture(),      StepCountLabel(), NewSetupButton(),
        StepsCaption(), ThresholdCaption(),     ThresholdEdit(), RestartButton(),
        StopButton(),        Chart(),    GoOnButton()};
    for (QWidget* control : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        // ASSERT, because the next check uses the pointer.
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << control->metaObject()->className();
    }
    // Buttons keep their captions; labels say theirs, as it changes.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(GoOnButton())->text(QAccessible::Name),
              QStringLiteral("go on"));
    form->Stop();
    Tick();
    // The name must follow the caption, which the tick has just changed; a name set once when the
    // label was made would be out of date.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(StepCountLabel())->text(QAccessible::Name),
              QStringLiteral("1"));
}

}  // namespace

namespace {

// On a scaled screen the lattice follows the panel's size in device pixels and the picture
// is a bitmap of that many pixels, drawn pixel for pixel. Run with QT_SCALE_FACTOR=2 and
// ORLENDA_EXPECT_RATIO=2 by CTest; at ratio 1 it checks the plain case.
TEST_F(ModelWindowTest, ScaledScreenUsesDevicePixels)
{
    const qreal ratio = form->devicePixelRatioF();
    // When the variable is set, the test insists on that ratio, so a scaled run cannot pass by
    // checking the plain case. Without it, any ratio is accepted.
    if (const char* expected = std::getenv("ORLENDA_EXPECT_RATIO")) {
        ASSERT_EQ(ratio, std::atof(expected));
    }
    // The panel is 404 logical pixels wide; at ratio 2 that makes 808 device pixels, and a
    // fractional ratio is rounded to the nearest pixel.
    const int devicePixels = static_cast<int>(std::lround(404 * ratio));
    const int columns = form->Cells().ColumnCount();
    EXPECT_EQ(columns, LatticeCount(devicePixels));
    EXPECT_EQ(form->Cells().RowCount(), LatticeCount(devicePixels));
    EXPECT_EQ(Picture()->Bitmap().size(), QSize(devicePixels, devicePixels));
    EXPECT_EQ(Picture()->Bitmap().devicePixelRatio(), ratio);
    // The last cell's square reaches the bitmap's right edge, as at 96 dpi.
    EXPECT_GE(LatticePicture::CellPitch * (columns - 1) + LatticePicture::SquareWidth,
              devicePixels);
}

}  // namespace

namespace {

// About 25 days at a thousand steps a second: the count goes past 2^31 - 1 without wrapping,
// and the chart stays as it was.
TEST_F(ModelWindowTest, StepCountGoesOnPastThirtyTwoBits)
{
    form->Stop();
    // The largest signed 32-bit value is set directly; a 32-bit count would overflow at the next
    // tick.
    StepCount() = 2147483647;
    Tick();
    EXPECT_EQ(StepCount(), 2147483648LL);
    EXPECT_EQ(StepCountLabel()->Caption(), QStringLiteral("2147483648"));
    // Only the pen move is in the list, since the chart takes no points from step 1000 on.
    EXPECT_EQ(Chart()->Drawing().size(), 1u);
}

}  // namespace
