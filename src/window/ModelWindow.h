#pragma once

#include <QWidget>
#include <cstdint>

#include "model/Lattice.h"
#include "model/RandomSource.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;
class LatticePicture;
class LineChart;
class PacedLabel;

// The main window: the lattice's picture on its panel, the four buttons, the threshold box,
// the step count, the chart of each step's largest magnitude, and the timer that steps the
// lattice. Its controls carry object names (see the user guide's page on watching the model),
// by which tests and assistive tools find them.
class ModelWindow : public QWidget {
    Q_OBJECT
public:
    explicit ModelWindow(SeedSource seedSource = ClockSeed, QWidget* parent = nullptr);

    const CellGrid& Cells() const { return Lattice; }
    // Steps since the last setup.
    std::int64_t StepCount() const { return Steps; }

public slots:
    // One tick of the timer: a step of the lattice, then the count, the picture and the chart.
    void Step();
    // Fresh random states, no cell white, the chart cleared and the count back to 0.
    void NewSetup();
    // Switches the timer on; a running one runs on undisturbed.
    void Run();
    void Stop();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The tests set states and counts no user can reach.
    friend struct ModelWindowTest;

    void CreateControls();
    void ConnectControls();
    void CreateLattice();
    // Names and descriptions for screen readers.
    void DescribeControls();
    void SetUpLattice();
    void RestartChart();
    // Marks the threshold box while its text is not a number.
    void CheckThresholdText();

    QFrame* LatticePanel = nullptr;
    LatticePicture* Picture = nullptr;
    QTimer* StepTimer = nullptr;
    PacedLabel* StepCountLabel = nullptr;
    PacedLabel* StepsCaption = nullptr;
    PacedLabel* ThresholdCaption = nullptr;
    QLineEdit* ThresholdEdit = nullptr;
    QPushButton* NewSetupButton = nullptr;
    QPushButton* RestartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* GoOnButton = nullptr;
    LineChart* Chart = nullptr;

    CellGrid Lattice;
    RandomSource Random;
    // The cells the last step turned white, kept so that a tick allocates nothing.
    TurnedWhite TurnedThisStep;
    // 64 bits: at a thousand steps a second a 32-bit count would wrap within a month.
    std::int64_t Steps = 0;
};
