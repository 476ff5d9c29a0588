#include <pybind11/pybind11.h>

#include "LatticeBinding.h"
#include "MeasuresBinding.h"
#include "MergeBinding.h"
#include "RealTextBinding.h"
#include "RunViewBinding.h"
#include "OptionsBinding.h"
#include "StudyBinding.h"

// The compiled part of the orlenda package; the package's Python files give it its Python face
// (arguments checked, DataFrames, progress, help).
PYBIND11_MODULE(_orlenda, module)
{
    module.doc() = "The Orlenda model and its studies, compiled: used by the orlenda package.";
    BindLattice(module);
    BindRunView(module);
    BindOptions(module);
    BindStudy(module);
    BindMerge(module);
    BindMeasures(module);
    BindRealTexts(module);
}
