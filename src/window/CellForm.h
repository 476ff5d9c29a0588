#pragma once

#include <QWidget>
#include <cstdint>

#include "model/Lattice.h"
#include "model/RandomSource.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;
class PictureWidget;
class PacedLabel;
class LineChart;

class TForm1;

namespace CellForm {
extern TForm1* Form1;
extern PictureWidget* LatticeImage;
extern int ColumnCount;
extern int RowCount;
// 64 bits: at a thousand steps a second a 32-bit count would wrap within a month.
extern std::int64_t StepCount;
}  // namespace CellForm

// The main window: the lattice picture on its panel, the four buttons, the threshold box,
// the step count, the chart and the timer that drives the simulation.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(SeedSource seedSource = ClockSeed, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, in the window's order.
    QFrame* ZeichenPanel = nullptr;
    QTimer* Timer1 = nullptr;
    PacedLabel* lbl_Steps = nullptr;
    QPushButton* B_setup = nullptr;
    PacedLabel* lbl_timesteps = nullptr;
    PacedLabel* Label2 = nullptr;
    QLineEdit* Edit_thresh = nullptr;
    QPushButton* B_start = nullptr;
    QPushButton* B_stop = nullptr;
    LineChart* RChart1 = nullptr;
    QPushButton* B_go = nullptr;

    // The lattice: the sites and the neighbourhood sums of the current step.
    CellGrid Cells;
    SumGrid Sums;

    // The random source of the setups and the steps.
    RandomSource Random;

    void FormCreate();
    void FormDestroy();
    void SetupLattice();
    void ResetLattice();
    void AddNeighbourhood(int column, int row);

    // Event handlers.
    void Timer1Timer();
    void B_setupClick();
    void B_startClick();
    void B_stopClick();
    void B_goClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    // Names and descriptions for screen readers.
    void DescribeControls();
    void RestartChart();
    void SwitchTimerOn();
    // Marks the threshold box while its text is not a number.
    void CheckThresholdText();

};
