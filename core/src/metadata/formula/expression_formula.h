#pragma once
// placeholder until the evaluator lands
#include <memory>
#include "metadata/formula/formula.h"
namespace quillmere::core::metadata::formula {
Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const OptionValues& options);
}
