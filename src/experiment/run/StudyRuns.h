#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "experiment/formats/TotalsFile.h"
#include "experiment/run/Ensemble.h"
#include "experiment/study/StudyPlan.h"

// What a front end sees of a study while it runs in this process alone.
struct StudyWatch {
    // Every run of every size, in order of size and then of run number, on one of the runs'
    // threads (never two at once).
    std::function<void(std::size_t size, std::uint64_t run, const RunTrace& trace)> Run;
    // Where the study stands, on the calling thread every Ensemble::ProgressInterval and once
    // at the end of each size: the size's index, the runs of it done and the part of the whole
    // study's work (runs × cells) done, from 0 to 1. Returns false to stop the study.
    std::function<bool(std::size_t size, const Ensemble::Progress& progress, double done)>
        Progress;
    // Every run's lattice at its setup and every Every steps, on the runs' threads (several at
    // once): the size's index, the run, the step and the lattice. Returns false to stop the
    // study (as Progress does, at its next call).
    std::uint64_t Every = 1;
    std::function<bool(std::size_t size, std::uint64_t run, std::uint64_t step,
                       const LatticeView& lattice)>
        Look;
};

// Runs a study's runs in this process on the plan's threads, size after size, and returns their
// exact totals, with `version` as the program's; those of `resumed` (totals of the same study)
// are added and their runs not made again. Throws StudyStopped when Progress asked to stop;
// what a run throws (no memory, say) comes through.
StudyTotals RunStudyAlone(const StudyPlan& plan, const std::string& version,
                          const StudyWatch& watch, const StudyTotals* resumed = nullptr);

struct StudyStopped : std::exception {
    const char* what() const noexcept override { return "the study was stopped"; }
};
