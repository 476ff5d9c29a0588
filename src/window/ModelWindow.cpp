/*
 * Builds the main window and runs the simulation from it. A 1 ms timer calls Step, which reads the
 * threshold box, advances the lattice, and passes the cells that turned white to the picture and
 * the largest magnitude to the chart. The constructor's order matters: controls are made before
 * they are connected, the lattice gets its size before its counts are described, and the timer
 * starts last. The timer's and the buttons' slots run through ModelApplication::Dispatch, so an
 * InputError or std::exception raised there is reported and does not reach Qt's event loop.
 */
#include "window/ModelWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "text/InputErrors.h"
#include "text/LocaleNumbers.h"
#include "text/LocaleReal.h"
#include "window/LatticePicture.h"
#include "window/LineChart.h"
#include "window/ModelApplication.h"
#include "window/PacedLabel.h"

namespace {

constexpr int ClientWidth = 800;
constexpr int ClientHeight = 440;
constexpr int PanelBorder = 2;

// Connects a signal to a slot of the window, dispatched through the application so that what
// the slot raises is reported and the program goes on.
template <typename Sender, typename Signal>
void OnEvent(Sender* sender, Signal signal, ModelWindow* window, void (ModelWindow::*slot)())
{
    // The window is the connection's context object, so Qt drops the connection when the window is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(sender, signal, window,
                     [window, slot] { ModelApplication::Dispatch([&] { (window->*slot)(); }); });
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// Placed by the geometry its caption has in the window's own font, then sized to the caption
// in the font at hand.
PacedLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                      Qt::Alignment alignment = Qt::AlignLeft)
{
    // Starts empty because SetCaption ignores a caption equal to the present one; the real caption
    // then counts as a change and requests the fit. The geometry has to be set before that, as the
    // fit keeps its left or right edge.
    auto* label = new PacedLabel(QString(), parent, alignment);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->SetCaption(caption);
    return label;
}

}  // namespace

ModelWindow::ModelWindow(SeedSource seedSource, QWidget* parent)
    : QWidget(parent), Random(std::move(seedSource))
{
    CreateControls();
    ConnectControls();
    CreateLattice();
    DescribeControls();
    // The starting text was set before textChanged was connected, so the first check has to be
    // made by hand.
    CheckThresholdText();
    StepTimer->start();
}

void ModelWindow::CreateControls()
{
    setWindowTitle(QStringLiteral("Orlenda Model"));
    setFont(InterfaceFont(10));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(ClientWidth, ClientHeight);

    LatticePanel = new QFrame(this);
    LatticePanel->setObjectName(QStringLiteral("latticePanel"));
    LatticePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LatticePanel->setLineWidth(PanelBorder);
    // The border takes 2 pixels on each side: 404 - 2 * 2 leaves 400 inside.
    LatticePanel->setGeometry(8, 9, 404, 404);

    StepTimer = new QTimer(this);
    StepTimer->setObjectName(QStringLiteral("stepTimer"));
    StepTimer->setTimerType(Qt::PreciseTimer);
    StepTimer->setInterval(1);

    StepCountLabel = MakeLabel(this, "stepCountLabel", QStringLiteral("lbl_Steps"),
                               QRect(462, 56, 39, 12), Qt::AlignRight);
    NewSetupButton = MakeButton(this, "newSetupButton", QStringLiteral("new setup"),
                                QRect(428, 8, 75, 25));
    StepsCaption = MakeLabel(this, "stepsCaption", QStringLiteral(": timesteps"),
                             QRect(512, 56, 47, 12));
    ThresholdCaption = MakeLabel(this, "thresholdCaption", QStringLiteral(": Schwellenwert"),
                                 QRect(696, 64, 72, 12));
    ThresholdEdit = new QLineEdit(this);
    ThresholdEdit->setObjectName(QStringLiteral("thresholdEdit"));
    ThresholdEdit->setGeometry(644, 56, 41, 20);
    // Put together with the locale's decimal separator, so the box starts with 4,5 where that is a
    // comma and with 4.5 where it is a point.
    ThresholdEdit->setText(QStringLiteral("4") + LocaleNumbers::DecimalSeparator() +
                           QStringLiteral("5"));
    RestartButton = MakeButton(this, "restartButton", QStringLiteral("re-start"),
                               QRect(514, 8, 75, 25));
    StopButton = MakeButton(this, "stopButton", QStringLiteral("stop"), QRect(612, 8, 75, 25));
    Chart = new LineChart(this);
    Chart->setObjectName(QStringLiteral("chart"));
    Chart->setGeometry(416, 112, 369, 320);
    Chart->SetCaption(QStringLiteral("Maximalwert"));
    Chart->XScale.SetRangeLow(0);
    Chart->XScale.SetRangeHigh(1000);
    Chart->YScale.SetRangeLow(0);
    Chart->YScale.SetRangeHigh(10);
    GoOnButton = MakeButton(this, "goOnButton", QStringLiteral("go on"), QRect(692, 8, 75, 25));

    for (QPushButton* button : {NewSetupButton, RestartButton, StopButton, GoOnButton})
        button->setAutoDefault(false);
    LatticePanel->setFocusPolicy(Qt::NoFocus);
    Chart->setFocusPolicy(Qt::NoFocus);
    // Each call places its second widget right after its first, so the calls have to follow the
    // chain from front to back.
    setTabOrder(NewSetupButton, ThresholdEdit);
    setTabOrder(ThresholdEdit, RestartButton);
    setTabOrder(RestartButton, StopButton);
    setTabOrder(StopButton, GoOnButton);
}

void ModelWindow::ConnectControls()
{
    OnEvent(StepTimer, &QTimer::timeout, this, &ModelWindow::Step);
    OnEvent(NewSetupButton, &QPushButton::clicked, this, &ModelWindow::NewSetup);
    // This button and "go on" share one slot: both only switch the timer on, and neither touches
    // the states, the count or the chart.
    OnEvent(RestartButton, &QPushButton::clicked, this, &ModelWindow::Run);
    OnEvent(StopButton, &QPushButton::clicked, this, &ModelWindow::Stop);
    OnEvent(GoOnButton, &QPushButton::clicked, this, &ModelWindow::Run);
    // Every edit tells the error report that the input has changed, which starts its wait for a
    // keyed error afresh, so typing does not raise a box at each stroke. The red marking follows
    // at once. No Dispatch is needed for a bad number, since CheckThresholdText catches InputError
    // itself.
    connect(ThresholdEdit, &QLineEdit::textChanged, this, [this] {
        if (ModelApplication* application = ModelApplication::Instance())
            application->Errors().InputChanged();
        CheckThresholdText();
    });
}

void ModelWindow::CreateLattice()
{
    // On a scaled screen the lattice follows the panel's size in device pixels.
    const qreal ratio = devicePixelRatioF();
    // The product is rounded because the ratio may be fractional: at 1.5 the panel's 404 pixels
    // become 606 device pixels, and LatticeCount turns that length into a number of cells.
    Lattice.Resize(LatticeCount(static_cast<int>(std::lround(LatticePanel->width() * ratio))),
                   LatticeCount(static_cast<int>(std::lround(LatticePanel->height() * ratio))));

    // The picture sits at the top-left of the panel's inside; what lies beyond the inside's
    // 400 × 400 pixels is hidden behind the border.
    auto* inside = new QWidget(LatticePanel);
    inside->setGeometry(LatticePanel->contentsRect());
    Picture = new LatticePicture(inside);
    Picture->setObjectName(QStringLiteral("latticePicture"));
    Picture->setGeometry(0, 0, LatticePanel->width(), LatticePanel->height());

    // Qt paints every widget through an off-screen buffer already, so the panel is drawn in
    // one piece without further ado.
    SetUpLattice();
}

void ModelWindow::DescribeControls()
{
    LatticePanel->setAccessibleName(QStringLiteral("Lattice"));
    Picture->setAccessibleName(QStringLiteral("Lattice picture"));
    Picture->setAccessibleDescription(
        QStringLiteral("%1 by %2 cells; a cell turns white once its magnitude passes the "
                       "threshold")
            .arg(Lattice.ColumnCount())
            .arg(Lattice.RowCount()));
    StepCountLabel->setAccessibleDescription(QStringLiteral("Steps since the last setup"));
    ThresholdEdit->setAccessibleName(QStringLiteral("Schwellenwert"));
    ThresholdEdit->setAccessibleDescription(
        QStringLiteral("Threshold: cells whose magnitude exceeds it turn white"));
    Chart->setAccessibleName(QStringLiteral("Maximalwert"));
    Chart->setAccessibleDescription(
        QStringLiteral("Chart of each step's largest magnitude against the step number"));
    NewSetupButton->setAccessibleDescription(
        QStringLiteral("Fresh random values; count back to 0"));
    RestartButton->setAccessibleDescription(QStringLiteral("Let the simulation run"));
    StopButton->setAccessibleDescription(QStringLiteral("Stop the simulation"));
    GoOnButton->setAccessibleDescription(QStringLiteral("Let the simulation run"));
}

void ModelWindow::SetUpLattice()
{
    // Reseeding comes before the cells are filled, so the new states are drawn after it. Step then
    // hands the same source on to StepLattice.
    Random.Reseed();
    RandomiseCells(Lattice, Random);
    Picture->ShowCells(Lattice);
    RestartChart();
    Steps = 0;
}

void ModelWindow::RestartChart()
{
    Chart->ClearDrawing();
    // The first DrawLineTo after a setup starts from here, so the line runs from the origin to
    // step 1.
    Chart->MovePenTo(0.0, 0.0);
}

void ModelWindow::Step()
{
    // Parsed before anything is changed: if the text is no number, the InputError leaves the
    // lattice, count, picture and chart as they were. The timer keeps running, so each tick tries
    // again and the simulation resumes once the text can be read.
    const double threshold = ParseLocaleReal(ThresholdEdit->text());

    TurnedThisStep.clear();
    const Extended maxState = StepLattice(Lattice, Random, threshold, &TurnedThisStep);
    // A largest magnitude of exactly 0 ends the run. This step is neither counted nor drawn, and
    // the timer stays off until Run is called.
    if (maxState == 0) {
        StepTimer->stop();
        return;
    }
    Picture->ShowTurnedWhite(Lattice, TurnedThisStep);

    // Counted before drawing, so the first step is plotted at 1 and not at 0.
    ++Steps;
    StepCountLabel->SetCaption(QString::number(Steps));

    // The chart's axis ends at 1000. Steps 1 to 999 add a point; from step 1000 on the lattice and
    // the count go on while the line stays as it is until the next setup.
    if (Steps < 1000) {
        Chart->SetDataColor(BgrRed);
        Chart->DrawLineTo(static_cast<double>(Steps),
                          static_cast<double>(AbsoluteValue(maxState)));
        Chart->ShowDrawing();
    }
}

void ModelWindow::NewSetup()
{
    // The timer is left alone: a running simulation goes on with the new states, a stopped one
    // stays stopped.
    SetUpLattice();
}

void ModelWindow::Run()
{
    // Starting a running QTimer would restart its interval; switching on is a no-op then.
    if (!StepTimer->isActive())
        StepTimer->start();
}

void ModelWindow::Stop()
{
    StepTimer->stop();
}

void ModelWindow::CheckThresholdText()
{
    // Stays empty when the text parses. The parsed value is dropped, as Step reads the box again
    // at each tick.
    QString problem;
    try {
        ParseLocaleReal(ThresholdEdit->text());
    } catch (const InputError& error) {
        problem = error.Message;
    }
    // Only the text colour is replaced in the box's own palette. The normal colour is looked up in
    // the application's palette each time, because the box's own may still hold the red of an
    // earlier check.
    QPalette palette = ThresholdEdit->palette();
    palette.setColor(QPalette::Text,
                     problem.isEmpty() ? QApplication::palette(ThresholdEdit).color(QPalette::Text)
                                       : QColor(Qt::red));
    ThresholdEdit->setPalette(palette);
    // BoxText gives the tip the wording of the error box, for instance "Gleitkommaüberlauf." with
    // its full stop added.
    ThresholdEdit->setToolTip(problem.isEmpty() ? QString() : ErrorReport::BoxText(problem));
}

// Closing a widget hides it without destroying it unless WA_DeleteOnClose is set, so a running
// timer would go on stepping the hidden lattice.
void ModelWindow::closeEvent(QCloseEvent* event)
{
    // No tick after the window has been closed.
    StepTimer->stop();
    QWidget::closeEvent(event);
}

void ModelWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        // Reloaded before the check, which has to judge the text by the new locale. The text
        // itself is not rewritten, so a number typed under the old separator may turn red.
        LocaleNumbers::Reload();
        CheckThresholdText();
    }
    QWidget::changeEvent(event);
}
