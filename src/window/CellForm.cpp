/*
 * Builds the window around a cell lattice and lets a timer drive the simulation. The constructor
 * creates the controls first, then FormCreate sizes the lattice, makes its picture and fills the
 * cells. Each tick reads the threshold, steps the lattice, which also paints it, and then updates
 * the step label and the chart. The buttons act by switching the timer or by refilling the cells.
 * The counts, the picture and the window pointer live in the CellForm namespace, so they are
 * shared by all instances of the window.
 */
#include "window/CellForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "window/ModelApplication.h"
#include "window/LineChart.h"
#include "text/InputErrors.h"
#include "text/LocaleReal.h"
#include "text/LocaleNumbers.h"
#include "window/PacedLabel.h"
#include "window/PictureWidget.h"

namespace CellForm {
// The constructor sets Form1, and FormCreate gives the other four their values, so none of them is
// ready before a window has been built.
TForm1* Form1 = nullptr;
PictureWidget* LatticeImage = nullptr;
int ColumnCount = 0;
int RowCount = 0;
std::int64_t StepCount = 0;
}  // namespace CellForm

using namespace CellForm;

namespace {

constexpr int ClientWidth = 800;
constexpr int ClientHeight = 440;
// The frame takes this width on every side, which leaves 404 - 2 × 2 = 400 pixels inside the
// panel.
constexpr int PanelBorder = 2;

// Connects a signal to a handler of the window, dispatched through the application so that
// what the handler raises is reported and the program goes on.
template <typename Sender, typename Signal>
void OnEvent(Sender* sender, Signal signal, TForm1* form, void (TForm1::*handler)())
{
    // The form is the connection's context object, so Qt drops the connection when the form is
    // destroyed and the stored pointer is not used afterwards.
    QObject::connect(sender, signal, form,
                     [form, handler] { ModelApplication::Dispatch([&] { (form->*handler)(); }); });
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    return button;
}

// Placed by the geometry its caption has in the window's own font, then sized to the caption
// in the font at hand.
PacedLabel* MakeLabel(QWidget* parent, const QString& caption, QRect geometry,
                  Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new PacedLabel(QString(), parent, alignment);
    label->setGeometry(geometry);
    label->SetCaption(caption);
    return label;
}

}  // namespace

TForm1::TForm1(SeedSource seedSource, QWidget* parent)
    : QWidget(parent), Random(std::move(seedSource))
{
    Form1 = this;
    CreateControls();
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    // Another window may have put itself into Form1 since, and its pointer must then survive.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    setWindowTitle(QStringLiteral("Orlenda Model"));
    setFont(InterfaceFont(10));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(ClientWidth, ClientHeight);

    ZeichenPanel = new QFrame(this);
    ZeichenPanel->setObjectName(QStringLiteral("ZeichenPanel"));
    ZeichenPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ZeichenPanel->setLineWidth(PanelBorder);
    ZeichenPanel->setGeometry(8, 9, 404, 404);

    Timer1 = new QTimer(this);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(1);

    lbl_Steps = MakeLabel(this, QStringLiteral("lbl_Steps"), QRect(462, 56, 39, 12),
                          Qt::AlignRight);
    B_setup = MakeButton(this, QStringLiteral("new setup"), QRect(428, 8, 75, 25));
    lbl_timesteps = MakeLabel(this, QStringLiteral(": timesteps"), QRect(512, 56, 47, 12));
    Label2 = MakeLabel(this, QStringLiteral(": Schwellenwert"), QRect(696, 64, 72, 12));
    Edit_thresh = new QLineEdit(this);
    Edit_thresh->setGeometry(644, 56, 41, 20);
    // Built with the current separator, so that ParseLocaleReal can read the initial value 4.5 in
    // any locale.
    Edit_thresh->setText(QStringLiteral("4") + LocaleNumbers::DecimalSeparator() +
                         QStringLiteral("5"));
    B_start = MakeButton(this, QStringLiteral("re-start"), QRect(514, 8, 75, 25));
    B_stop = MakeButton(this, QStringLiteral("stop"), QRect(612, 8, 75, 25));
    RChart1 = new LineChart(this);
    RChart1->setGeometry(416, 112, 369, 320);
    RChart1->SetCaption(QStringLiteral("Maximalwert"));
    B_go = MakeButton(this, QStringLiteral("go on"), QRect(692, 8, 75, 25));

    for (QPushButton* button : {B_setup, B_start, B_stop, B_go})
        button->setAutoDefault(false);
    ZeichenPanel->setFocusPolicy(Qt::NoFocus);
    RChart1->setFocusPolicy(Qt::NoFocus);
    // Each call continues from the widget that ended the previous one, which makes a single chain;
    // keep the pairs in this order.
    setTabOrder(B_setup, Edit_thresh);
    setTabOrder(Edit_thresh, B_start);
    setTabOrder(B_start, B_stop);
    setTabOrder(B_stop, B_go);

    OnEvent(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    OnEvent(B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    OnEvent(B_start, &QPushButton::clicked, this, &TForm1::B_startClick);
    OnEvent(B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    OnEvent(B_go, &QPushButton::clicked, this, &TForm1::B_goClick);
    connect(Edit_thresh, &QLineEdit::textChanged, this, [this] {
        // New text counts as new input for the error report, so the report is told before the text
        // is checked. Without a running ModelApplication only the check is made.
        if (ModelApplication* application = ModelApplication::Instance())
            application->Errors().InputChanged();
        CheckThresholdText();
    });

    // Started before the lattice exists, yet no tick can come early: a timeout is delivered by the
    // event loop, which does not run until the constructor has returned.
    Timer1->start();
}

// Needs LatticeImage and the final counts, so FormCreate calls it only after both are set.
void TForm1::DescribeControls()
{
    ZeichenPanel->setAccessibleName(QStringLiteral("Lattice"));
    LatticeImage->setAccessibleName(QStringLiteral("Lattice picture"));
    LatticeImage->setAccessibleDescription(
        QStringLiteral("%1 by %2 cells; a cell turns white once its magnitude passes the "
                       "threshold")
            .arg(ColumnCount)
            .arg(RowCount));
    lbl_Steps->setAccessibleDescription(QStringLiteral("Steps since the last setup"));
    Edit_thresh->setAccessibleName(QStringLiteral("Schwellenwert"));
    Edit_thresh->setAccessibleDescription(
        QStringLiteral("Threshold: cells whose magnitude exceeds it turn white"));
    RChart1->setAccessibleName(QStringLiteral("Maximalwert"));
    RChart1->setAccessibleDescription(
        QStringLiteral("Chart of each step's largest magnitude against the step number"));
    B_setup->setAccessibleDescription(QStringLiteral("Fresh random values; count back to 0"));
    B_start->setAccessibleDescription(QStringLiteral("Let the simulation run"));
    B_stop->setAccessibleDescription(QStringLiteral("Stop the simulation"));
    B_go->setAccessibleDescription(QStringLiteral("Let the simulation run"));
}

void TForm1::FormCreate()
{
    // On a scaled screen the lattice follows the panel's size in device pixels.
    const qreal ratio = devicePixelRatioF();
    // With a scale ratio of 1.5, the panel's 404 logical pixels count as 606 device pixels here.
    ColumnCount = LatticeCount(static_cast<int>(std::lround(ZeichenPanel->width() * ratio)));
    RowCount = LatticeCount(static_cast<int>(std::lround(ZeichenPanel->height() * ratio)));
    Cells.Resize(ColumnCount, RowCount);
    Sums.Resize(ColumnCount, RowCount);

    // The picture sits at the top-left of the panel's inside; what lies beyond the inside's
    // 400 × 400 pixels is hidden behind the border.
    auto* inside = new QWidget(ZeichenPanel);
    inside->setGeometry(ZeichenPanel->contentsRect());
    LatticeImage = new PictureWidget(inside);
    // The size is that of the whole panel, border included, because the cell counts were taken
    // from the same width and height.
    LatticeImage->setGeometry(0, 0, ZeichenPanel->width(), ZeichenPanel->height());

    // Draws through LatticeImage and clears the chart, so the picture must already have its
    // geometry.
    SetupLattice();
    DescribeControls();
    // Qt paints every widget through an off-screen buffer already, so the panel is drawn in
    // one piece without further ado.
    StepCount = 0;
    // The initial text was set before textChanged was connected, so its first check has to be made
    // here.
    CheckThresholdText();
}

void TForm1::FormDestroy()
{
    // The picture is a grandchild of the panel and would be deleted along with it; removing it
    // first lets the shared pointer be cleared without ever dangling.
    delete LatticeImage;
    LatticeImage = nullptr;
    delete ZeichenPanel;
    ZeichenPanel = nullptr;
}

// The full preparation: unlike ResetLattice it also creates the cells and sets the chart's ranges,
// so it must run once before any reset or step.
void TForm1::SetupLattice()
{
    Random.Reseed();
    CreateCells(Cells);
    RandomiseCells(Cells, Random, LatticeImage->Canvas());
    RChart1->Scale1X.SetRangeLow(0);
    RChart1->Scale1X.SetRangeHigh(1000);
    RChart1->Scale1Y.SetRangeLow(0);
    RChart1->Scale1Y.SetRangeHigh(10);
    RestartChart();
}

// Reuses the existing cells and axis ranges; only the seed, the cell values and the curve start
// afresh.
void TForm1::ResetLattice()
{
    Random.Reseed();
    RandomiseCells(Cells, Random, LatticeImage->Canvas());
    RestartChart();
}

void TForm1::RestartChart()
{
    RChart1->ClearDrawing();
    // Puts the pen at the origin, so the curve's first segment runs from (0, 0) to the value of
    // step 1.
    RChart1->MovePenTo(0.0, 0.0);
}

void TForm1::AddNeighbourhood(int column, int row)
{
    ::AddNeighbourhood(Cells, Sums, column, row);
}

void TForm1::Timer1Timer()
{
    // Read before anything changes: if the text is no number, the exception leaves the cells, the
    // count and the chart as they were. The timer keeps running, so each further tick tries again
    // until the text can be read.
    const double Threshold = ParseLocaleReal(Edit_thresh->text());

    // Sums, new states and, unless every new state is 0, marking and painting.
    const Extended MaxState = StepLattice(Cells, Random, Threshold, LatticeImage->Canvas());
    // The step is not counted or charted in this case, and the simulation rests until a button
    // switches the timer on again.
    if (MaxState == 0) {
        Timer1->stop();
        return;
    }

    ++StepCount;
    lbl_Steps->SetCaption(QString::number(StepCount));

    // The horizontal axis ends at 1000, so step 999 is the last one drawn; the lattice and the
    // label carry on beyond it.
    if (StepCount < 1000) {
        RChart1->SetDataColor(BgrRed);
        RChart1->DrawLineTo(static_cast<double>(StepCount),
                            static_cast<double>(AbsoluteValue(MaxState)));
        RChart1->ShowDrawing();
    }
}

void TForm1::B_setupClick()
{
    // The timer is left as it is: a running simulation goes on with the new values, and a stopped
    // one stays stopped.
    ResetLattice();
    StepCount = 0;
}

void TForm1::B_startClick()
{
    SwitchTimerOn();
}

void TForm1::B_stopClick()
{
    Timer1->stop();
}

void TForm1::B_goClick()
{
    SwitchTimerOn();
}

void TForm1::SwitchTimerOn()
{
    // Starting a running QTimer would restart its interval; switching on is a no-op then.
    if (!Timer1->isActive())
        Timer1->start();
}

// Parses the text only to see whether it is valid and discards the value. Errors are caught here
// and shown as red text with a tooltip, so typing never opens a message box.
void TForm1::CheckThresholdText()
{
    QString problem;
    try {
        ParseLocaleReal(Edit_thresh->text());
    } catch (const InputError& error) {
        problem = error.Message;
    }
    QPalette palette = Edit_thresh->palette();
    // The normal colour comes from the application's palette, because the widget's own may still
    // hold the red of an earlier check.
    palette.setColor(QPalette::Text, problem.isEmpty()
                                         ? QApplication::palette(Edit_thresh).color(QPalette::Text)
                                         : QColor(Qt::red));
    Edit_thresh->setPalette(palette);
    Edit_thresh->setToolTip(problem.isEmpty() ? QString() : ErrorReport::BoxText(problem));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // No tick after the window has been closed.
    Timer1->stop();
    QWidget::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange) {
        // The separator must be renewed before the check. The text itself is not rewritten, so
        // "4,5" can turn invalid when the new locale uses a point.
        LocaleNumbers::Reload();
        CheckThresholdText();
    }
    QWidget::changeEvent(event);
}
